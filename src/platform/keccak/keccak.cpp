#include "platform/keccak/keccak.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "base/cpu.h"
#include "platform/keccak/keccak_avx2.h"
#include "platform/keccak/keccak_rounds.h"

namespace zelo::keccak {

namespace {

void PermutePortable(std::uint64_t a[25]) { Rounds(a); }
void Permute4Portable(std::uint64_t lanes[25][4]) { Rounds(reinterpret_cast<Lanes4*>(lanes)); }

}  // namespace

std::vector<detail::Permute4Kernel> detail::Permute4Kernels() {
  std::vector<Permute4Kernel> out = {{"portable", Permute4Portable}};
  if (base::HasAvx2()) out.push_back({"avx2", internal::Permute4Avx2});
  if (base::HasAvx512vl()) out.push_back({"avx512", internal::Permute4Avx512});
  return out;
}

void Permute(std::uint64_t a[25]) { base::Avx2Or<internal::PermuteAvx2, PermutePortable>()(a); }

// With AVX-512VL every rotation is one instruction (vprolq) and the and-not with
// its exclusive or one more (vpternlogq): faster than the AVX2 form.
void Permute4(std::uint64_t lanes[25][4]) {
  static const auto kernel = base::HasAvx512vl() ? internal::Permute4Avx512
                             : base::HasAvx2()   ? internal::Permute4Avx2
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
  static const std::size_t kMinBusy = base::HasAvx512vl() ? 1 : 2;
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
