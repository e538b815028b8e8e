#include "platform/keccak/keccak.h"

#include <bit>
#include <cstring>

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
// parallel. The 25 lanes are named variables, Axy with x in b, g, k, m, s and y
// in a, e, i, o, u (row by row), so that the compiler keeps them in registers.
// Rotations are by 1 to 63 bits.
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

template <class Lane, bool kShuffles = false>
[[gnu::always_inline]] inline void Rounds(Lane* s) {
  Lane Aba = s[0], Abe = s[1], Abi = s[2], Abo = s[3], Abu = s[4];
  Lane Aga = s[5], Age = s[6], Agi = s[7], Ago = s[8], Agu = s[9];
  Lane Aka = s[10], Ake = s[11], Aki = s[12], Ako = s[13], Aku = s[14];
  Lane Ama = s[15], Ame = s[16], Ami = s[17], Amo = s[18], Amu = s[19];
  Lane Asa = s[20], Ase = s[21], Asi = s[22], Aso = s[23], Asu = s[24];
  for (int round = 0; round < 24; ++round) {
    // theta
    Lane Ca = Aba ^ Aga ^ Aka ^ Ama ^ Asa, Ce = Abe ^ Age ^ Ake ^ Ame ^ Ase, Ci = Abi ^ Agi ^ Aki ^ Ami ^ Asi;
    Lane Co = Abo ^ Ago ^ Ako ^ Amo ^ Aso, Cu = Abu ^ Agu ^ Aku ^ Amu ^ Asu;
    Lane Da = Cu ^ Rotl<kShuffles>(Ce, 1), De = Ca ^ Rotl<kShuffles>(Ci, 1), Di = Ce ^ Rotl<kShuffles>(Co, 1), Do = Ci ^ Rotl<kShuffles>(Cu, 1);
    Lane Du = Co ^ Rotl<kShuffles>(Ca, 1);
    // rho and pi gather each output row's five lanes; chi combines them; iota.
    Lane B0 = Aba ^ Da, B1 = Rotl<kShuffles>(Age ^ De, 44), B2 = Rotl<kShuffles>(Aki ^ Di, 43), B3 = Rotl<kShuffles>(Amo ^ Do, 21);
    Lane B4 = Rotl<kShuffles>(Asu ^ Du, 14);
    Lane Eba = B0 ^ (~B1 & B2) ^ kRoundConstants[round], Ebe = B1 ^ (~B2 & B3), Ebi = B2 ^ (~B3 & B4);
    Lane Ebo = B3 ^ (~B4 & B0), Ebu = B4 ^ (~B0 & B1);
    B0 = Rotl<kShuffles>(Abo ^ Do, 28), B1 = Rotl<kShuffles>(Agu ^ Du, 20), B2 = Rotl<kShuffles>(Aka ^ Da, 3), B3 = Rotl<kShuffles>(Ame ^ De, 45);
    B4 = Rotl<kShuffles>(Asi ^ Di, 61);
    Lane Ega = B0 ^ (~B1 & B2), Ege = B1 ^ (~B2 & B3), Egi = B2 ^ (~B3 & B4), Ego = B3 ^ (~B4 & B0);
    Lane Egu = B4 ^ (~B0 & B1);
    B0 = Rotl<kShuffles>(Abe ^ De, 1), B1 = Rotl<kShuffles>(Agi ^ Di, 6), B2 = Rotl<kShuffles>(Ako ^ Do, 25), B3 = Rotl<kShuffles>(Amu ^ Du, 8);
    B4 = Rotl<kShuffles>(Asa ^ Da, 18);
    Lane Eka = B0 ^ (~B1 & B2), Eke = B1 ^ (~B2 & B3), Eki = B2 ^ (~B3 & B4), Eko = B3 ^ (~B4 & B0);
    Lane Eku = B4 ^ (~B0 & B1);
    B0 = Rotl<kShuffles>(Abu ^ Du, 27), B1 = Rotl<kShuffles>(Aga ^ Da, 36), B2 = Rotl<kShuffles>(Ake ^ De, 10), B3 = Rotl<kShuffles>(Ami ^ Di, 15);
    B4 = Rotl<kShuffles>(Aso ^ Do, 56);
    Lane Ema = B0 ^ (~B1 & B2), Eme = B1 ^ (~B2 & B3), Emi = B2 ^ (~B3 & B4), Emo = B3 ^ (~B4 & B0);
    Lane Emu = B4 ^ (~B0 & B1);
    B0 = Rotl<kShuffles>(Abi ^ Di, 62), B1 = Rotl<kShuffles>(Ago ^ Do, 55), B2 = Rotl<kShuffles>(Aku ^ Du, 39), B3 = Rotl<kShuffles>(Ama ^ Da, 41);
    B4 = Rotl<kShuffles>(Ase ^ De, 2);
    Lane Esa = B0 ^ (~B1 & B2), Ese = B1 ^ (~B2 & B3), Esi = B2 ^ (~B3 & B4), Eso = B3 ^ (~B4 & B0);
    Lane Esu = B4 ^ (~B0 & B1);
    Aba = Eba, Abe = Ebe, Abi = Ebi, Abo = Ebo, Abu = Ebu;
    Aga = Ega, Age = Ege, Agi = Egi, Ago = Ego, Agu = Egu;
    Aka = Eka, Ake = Eke, Aki = Eki, Ako = Eko, Aku = Eku;
    Ama = Ema, Ame = Eme, Ami = Emi, Amo = Emo, Amu = Emu;
    Asa = Esa, Ase = Ese, Asi = Esi, Aso = Eso, Asu = Esu;
  }
  s[0] = Aba, s[1] = Abe, s[2] = Abi, s[3] = Abo, s[4] = Abu;
  s[5] = Aga, s[6] = Age, s[7] = Agi, s[8] = Ago, s[9] = Agu;
  s[10] = Aka, s[11] = Ake, s[12] = Aki, s[13] = Ako, s[14] = Aku;
  s[15] = Ama, s[16] = Ame, s[17] = Ami, s[18] = Amo, s[19] = Amu;
  s[20] = Asa, s[21] = Ase, s[22] = Asi, s[23] = Aso, s[24] = Asu;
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

void Permute4Portable(std::uint64_t lanes[25][4]) { Rounds(reinterpret_cast<Lanes4*>(lanes)); }

}  // namespace

void Permute4(std::uint64_t lanes[25][4]) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  avx2 ? Permute4Avx2(lanes) : Permute4Portable(lanes);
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
