#include "platform/keccak/keccak.h"

#include <bit>
#include <algorithm>
#include <cstring>
#include <vector>

// The vector helpers below never cross a call boundary (they are always inlined),
// so GCC's note on the ABI of vector arguments without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zelo::keccak {

namespace {

constexpr std::uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

// The round function on any lane type that has the bitwise operators: one
// 64-bit word for one state, or a vector of words for several states in
// parallel. Lane x + 5 y of the state is the FIPS 202 lane (x, y). Rotations
// are by 1 to 63 bits.
//
// Vector shifts have fewer execution ports than the other operations, so with
// byte shuffles at hand (AVX2) the rotations avoid them where they can: by 1
// with an addition, by whole bytes with a shuffle.
using Bytes32 = std::uint8_t __attribute__((vector_size(32)));

template <bool kShuffles, class Lane>
[[gnu::always_inline]] inline Lane Rotl(const Lane& x, int n) {
  if constexpr (kShuffles) {
    // Byte i of a word rotated by 8 is byte i - 1 of the word; by 56, byte i + 1.
    constexpr Bytes32 kBy8 = {7,  0,  1,  2,  3,  4,  5,  6,  15, 8,  9,  10, 11, 12, 13, 14,
                              23, 16, 17, 18, 19, 20, 21, 22, 31, 24, 25, 26, 27, 28, 29, 30};
    constexpr Bytes32 kBy56 = {1,  2,  3,  4,  5,  6,  7,  0,  9,  10, 11, 12, 13, 14, 15, 8,
                               17, 18, 19, 20, 21, 22, 23, 16, 25, 26, 27, 28, 29, 30, 31, 24};
    if (n == 1) return (x + x) | (x >> 63);
    if (n == 8) return reinterpret_cast<Lane>(__builtin_shuffle(reinterpret_cast<Bytes32>(x), kBy8));
    if (n == 56) return reinterpret_cast<Lane>(__builtin_shuffle(reinterpret_cast<Bytes32>(x), kBy56));
  }
  return (x << n) | (x >> (64 - n));
}

// One round from the 25 lanes a to the 25 lanes e. Only the column sums' five
// corrections D and one output row's five lanes B are live at a time, so they
// stay in registers; the state itself is read from and written to memory once
// per round, which is cheaper than the spills of a state kept in named
// variables.
template <bool kShuffles, class Lane>
[[gnu::always_inline]] inline void Round(const Lane* a, Lane* e, std::uint64_t round_constant) {
  // theta
  const Lane Ca = a[0] ^ a[5] ^ a[10] ^ a[15] ^ a[20], Ce = a[1] ^ a[6] ^ a[11] ^ a[16] ^ a[21];
  const Lane Ci = a[2] ^ a[7] ^ a[12] ^ a[17] ^ a[22], Co = a[3] ^ a[8] ^ a[13] ^ a[18] ^ a[23];
  const Lane Cu = a[4] ^ a[9] ^ a[14] ^ a[19] ^ a[24];
  const Lane Da = Cu ^ Rotl<kShuffles>(Ce, 1), De = Ca ^ Rotl<kShuffles>(Ci, 1), Di = Ce ^ Rotl<kShuffles>(Co, 1);
  const Lane Do = Ci ^ Rotl<kShuffles>(Cu, 1), Du = Co ^ Rotl<kShuffles>(Ca, 1);
  // rho and pi gather each output row's five lanes; chi combines them.
  auto row = [](Lane* out, Lane B0, Lane B1, Lane B2, Lane B3, Lane B4) __attribute__((always_inline)) {
    out[0] = B0 ^ (~B1 & B2);
    out[1] = B1 ^ (~B2 & B3);
    out[2] = B2 ^ (~B3 & B4);
    out[3] = B3 ^ (~B4 & B0);
    out[4] = B4 ^ (~B0 & B1);
  };
  row(e, a[0] ^ Da, Rotl<kShuffles>(a[6] ^ De, 44), Rotl<kShuffles>(a[12] ^ Di, 43), Rotl<kShuffles>(a[18] ^ Do, 21),
      Rotl<kShuffles>(a[24] ^ Du, 14));
  e[0] = e[0] ^ round_constant;  // iota
  row(e + 5, Rotl<kShuffles>(a[3] ^ Do, 28), Rotl<kShuffles>(a[9] ^ Du, 20), Rotl<kShuffles>(a[10] ^ Da, 3),
      Rotl<kShuffles>(a[16] ^ De, 45), Rotl<kShuffles>(a[22] ^ Di, 61));
  row(e + 10, Rotl<kShuffles>(a[1] ^ De, 1), Rotl<kShuffles>(a[7] ^ Di, 6), Rotl<kShuffles>(a[13] ^ Do, 25),
      Rotl<kShuffles>(a[19] ^ Du, 8), Rotl<kShuffles>(a[20] ^ Da, 18));
  row(e + 15, Rotl<kShuffles>(a[4] ^ Du, 27), Rotl<kShuffles>(a[5] ^ Da, 36), Rotl<kShuffles>(a[11] ^ De, 10),
      Rotl<kShuffles>(a[17] ^ Di, 15), Rotl<kShuffles>(a[23] ^ Do, 56));
  row(e + 20, Rotl<kShuffles>(a[2] ^ Di, 62), Rotl<kShuffles>(a[8] ^ Do, 55), Rotl<kShuffles>(a[14] ^ Du, 39),
      Rotl<kShuffles>(a[15] ^ Da, 41), Rotl<kShuffles>(a[21] ^ De, 2));
}

// The 24 rounds, alternating between the state and a scratch copy.
template <class Lane, bool kShuffles = false>
[[gnu::always_inline]] inline void Rounds(Lane* s) {
  Lane t[25];
  for (int round = 0; round < 24; round += 2) {
    Round<kShuffles>(s, t, kRoundConstants[round]);
    Round<kShuffles>(t, s, kRoundConstants[round + 1]);
  }
}

// Four words in one vector register (AVX2), or in two SSE2 registers elsewhere;
// read and written in place, where the words need only their own alignment.
using Lanes4 = std::uint64_t __attribute__((vector_size(32), aligned(8), may_alias));
}  // namespace

// With BMI1 and BMI2, and-nots and rotations are one non-destructive instruction each.
[[gnu::target_clones("arch=x86-64-v3", "default")]] void Permute(std::uint64_t a[25]) { Rounds(a); }

namespace {

[[gnu::target("avx2")]] void Permute4Avx2(std::uint64_t lanes[25][4]) {
  Rounds<Lanes4, true>(reinterpret_cast<Lanes4*>(lanes));
}

// With AVX-512VL every rotation is one instruction (vprolq) and the and-not with
// its exclusive or one more (vpternlogq).
[[gnu::target("avx512f,avx512vl")]] void Permute4Avx512(std::uint64_t lanes[25][4]) {
  Rounds<Lanes4, false>(reinterpret_cast<Lanes4*>(lanes));
}

void Permute4Portable(std::uint64_t lanes[25][4]) { Rounds(reinterpret_cast<Lanes4*>(lanes)); }

}  // namespace

std::vector<detail::Permute4Kernel> detail::Permute4Kernels() {
  std::vector<Permute4Kernel> out = {{"portable", Permute4Portable}};
  if (__builtin_cpu_supports("avx2")) out.push_back({"avx2", Permute4Avx2});
  if (__builtin_cpu_supports("avx512vl")) out.push_back({"avx512", Permute4Avx512});
  return out;
}

void Permute4(std::uint64_t lanes[25][4]) {
  static const auto kernel = __builtin_cpu_supports("avx512vl")   ? Permute4Avx512
                             : __builtin_cpu_supports("avx2") ? Permute4Avx2
                                                              : Permute4Portable;
  kernel(lanes);
}

namespace {

inline void XorBytes(std::uint64_t* state, std::size_t offset, const std::uint8_t* data, std::size_t n) {
  // The state's lanes are little-endian: byte k of the state is byte k%8 of lane k/8.
  auto* bytes = reinterpret_cast<std::uint8_t*>(state);
  static_assert(std::endian::native == std::endian::little);
  for (std::size_t i = 0; i < n; ++i) bytes[offset + i] ^= data[i];
}

inline void AbsorbBlock(std::uint64_t* state, const std::uint8_t* block, std::size_t rate) {
  for (std::size_t i = 0; i < rate / 8; ++i) {
    std::uint64_t lane;
    std::memcpy(&lane, block + 8 * i, 8);
    state[i] ^= lane;
  }
  Permute(state);
}

}  // namespace

void Sponge::Reset() {
  std::memset(state_, 0, sizeof state_);
  pos_ = 0;
  squeezing_ = false;
}

void Sponge::Absorb(ByteView data) {
  const std::uint8_t* p = data.data();
  std::size_t n = data.size();
  if (pos_ != 0) {
    std::size_t take = std::min(n, rate_ - pos_);
    XorBytes(state_, pos_, p, take);
    pos_ += take, p += take, n -= take;
    if (pos_ < rate_) return;
    Permute(state_);
    pos_ = 0;
  }
  for (; n >= rate_; p += rate_, n -= rate_) AbsorbBlock(state_, p, rate_);
  XorBytes(state_, 0, p, n);
  pos_ = n;
}

void Sponge::Finalize() {
  auto* bytes = reinterpret_cast<std::uint8_t*>(state_);
  bytes[pos_] ^= domain_;
  bytes[rate_ - 1] ^= 0x80;
  Permute(state_);
  pos_ = 0;
  squeezing_ = true;
}

void Sponge::Squeeze(std::span<std::uint8_t> out) {
  if (!squeezing_) Finalize();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(state_);
  std::size_t done = 0;
  while (done < out.size()) {
    if (pos_ == rate_) {
      Permute(state_);
      pos_ = 0;
    }
    std::size_t take = std::min(out.size() - done, rate_ - pos_);
    std::memcpy(out.data() + done, bytes + pos_, take);
    pos_ += take, done += take;
  }
}

namespace {

// Reads a list of pieces front to back.
class Pieces {
 public:
  explicit Pieces(std::span<const ByteView> pieces) : pieces_(pieces) {
    for (ByteView p : pieces) left_ += p.size();
  }
  std::size_t Left() const { return left_; }
  // Copies the next n <= Left() bytes to out.
  void Take(std::uint8_t* out, std::size_t n) {
    left_ -= n;
    while (n > 0) {
      ByteView p = pieces_[index_];
      std::size_t take = std::min(n, p.size() - offset_);
      std::memcpy(out, p.data() + offset_, take);
      out += take, n -= take, offset_ += take;
      if (offset_ == p.size()) ++index_, offset_ = 0;
    }
  }
  // The next n <= Left() bytes where they lie in one piece (then taken), else null.
  const std::uint8_t* Next(std::size_t n) {
    ByteView p = pieces_[index_];
    if (p.size() - offset_ < n) return nullptr;
    const std::uint8_t* at = p.data() + offset_;
    left_ -= n, offset_ += n;
    if (offset_ == p.size()) ++index_, offset_ = 0;
    return at;
  }
  // Absorbs the rest into s without copying.
  void AbsorbRest(Sponge& s) {
    for (; index_ < pieces_.size(); ++index_, offset_ = 0) s.Absorb(pieces_[index_].subspan(offset_));
    left_ = 0;
  }

 private:
  std::span<const ByteView> pieces_;
  std::size_t index_ = 0, offset_ = 0, left_ = 0;
};

}  // namespace

void Sponge::AbsorbTogether(std::span<Sponge* const> sponges, std::span<const std::span<const ByteView>> inputs) {
  const std::size_t count = std::min<std::size_t>({sponges.size(), inputs.size(), 4});
  std::vector<Pieces> in(inputs.begin(), inputs.begin() + static_cast<std::ptrdiff_t>(count));
  alignas(32) std::uint64_t lanes[25][4] = {};
  std::uint8_t block[kRate256 > kRate128 ? kRate256 : kRate128];
  const std::size_t rate = count ? sponges[0]->rate_ : 0;
  // Each sponge first completes its open block, so that every lane starts on a block.
  bool active[4] = {};
  std::size_t busy = 0;
  for (std::size_t k = 0; k < count; ++k) {
    Sponge& s = *sponges[k];
    if (s.pos_ != 0) {
      std::size_t take = std::min(in[k].Left(), rate - s.pos_);
      in[k].Take(block, take);
      s.Absorb({block, take});
    }
    if (in[k].Left() >= rate) {
      active[k] = true;
      ++busy;
      for (int w = 0; w < 25; ++w) lanes[w][k] = s.state_[w];
    }
  }
  // Where Permute4 costs less than one single permutation (AVX-512), a lane runs on
  // in it even alone.
  static const std::size_t kMinBusy = __builtin_cpu_supports("avx512vl") ? 1 : 2;
  while (busy >= kMinBusy) {
    for (std::size_t k = 0; k < count; ++k) {
      if (!active[k]) continue;
      const std::uint8_t* from = in[k].Next(rate);
      if (!from) {
        in[k].Take(block, rate);
        from = block;
      }
      for (std::size_t w = 0; w < rate / 8; ++w) {
        std::uint64_t word;
        std::memcpy(&word, from + 8 * w, 8);
        lanes[w][k] ^= word;
      }
    }
    Permute4(lanes);
    for (std::size_t k = 0; k < count; ++k) {
      if (!active[k] || in[k].Left() >= rate) continue;
      for (int w = 0; w < 25; ++w) sponges[k]->state_[w] = lanes[w][k];
      active[k] = false;
      --busy;
    }
  }
  // A lane left alone with whole blocks goes on in Permute, as do all partial blocks.
  for (std::size_t k = 0; k < count; ++k) {
    if (active[k])
      for (int w = 0; w < 25; ++w) sponges[k]->state_[w] = lanes[w][k];
    in[k].AbsorbRest(*sponges[k]);
  }
  base::Wipe(lanes, sizeof lanes);
  base::Wipe(block, sizeof block);
}

namespace {
Digest256 Fixed256(std::uint8_t domain, ByteView data) {
  Sponge sponge(kRate256, domain);
  sponge.Absorb(data);
  Digest256 out;
  sponge.Squeeze(out);
  return out;
}
}  // namespace

Digest256 Keccak256(ByteView data) { return Fixed256(0x01, data); }
Digest256 Sha3_256(ByteView data) { return Fixed256(0x06, data); }

void Shake128(ByteView data, std::span<std::uint8_t> out) {
  Sponge sponge = NewShake128();
  sponge.Absorb(data);
  sponge.Squeeze(out);
}

void Shake256(ByteView data, std::span<std::uint8_t> out) {
  Sponge sponge = NewShake256();
  sponge.Absorb(data);
  sponge.Squeeze(out);
}

}  // namespace zelo::keccak
