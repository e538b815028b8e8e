#include "platform/keccak/keccak.h"

#include <bit>
#include <cstring>

#include "base/cpu.h"
#include "platform/keccak/keccak_avx2.h"
#include "platform/keccak/keccak_rounds.h"

namespace zelo::keccak {

namespace {

void PermutePortable(std::uint64_t a[25]) { Rounds(a); }
void Permute4Portable(std::uint64_t lanes[25][4]) { Rounds(reinterpret_cast<Lanes4*>(lanes)); }

}  // namespace

void Permute(std::uint64_t a[25]) { base::Avx2Or<internal::PermuteAvx2, PermutePortable>()(a); }

void Permute4(std::uint64_t lanes[25][4]) { base::Avx2Or<internal::Permute4Avx2, Permute4Portable>()(lanes); }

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
