#include "platform/keccak/keccak.h"

#include <bit>
#include <cstring>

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

// Rotation of lane (x, y), indexed x + 5y.
constexpr int kRho[25] = {
    0,  1,  62, 28, 27,  //
    36, 44, 6,  55, 20,  //
    3,  10, 43, 25, 39,  //
    41, 45, 15, 21, 8,   //
    18, 2,  61, 56, 14,
};

// Lane (x, y) moves to (y, 2x + 3y) under pi; kPiSource[i] is the lane that lands on i.
constexpr auto kPiSource = [] {
  std::array<int, 25> src{};
  for (int x = 0; x < 5; ++x)
    for (int y = 0; y < 5; ++y) src[y + 5 * ((2 * x + 3 * y) % 5)] = x + 5 * y;
  return src;
}();

}  // namespace

void Permute(std::uint64_t a[25]) {
  // Everything below unrolls to straight-line code with the 25 lanes in registers.
  std::uint64_t s[25];
  std::memcpy(s, a, sizeof s);
  for (int round = 0; round < 24; ++round) {
    std::uint64_t c[5], d[5], b[25];
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) c[x] = s[x] ^ s[x + 5] ^ s[x + 10] ^ s[x + 15] ^ s[x + 20];
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) d[x] = c[(x + 4) % 5] ^ std::rotl(c[(x + 1) % 5], 1);
#pragma GCC unroll 25
    for (int i = 0; i < 25; ++i) {
      int src = kPiSource[i];
      b[i] = std::rotl(s[src] ^ d[src % 5], kRho[src]);
    }
#pragma GCC unroll 25
    for (int i = 0; i < 25; ++i) {
      int x = i % 5, row = i - x;
      s[i] = b[i] ^ (~b[row + (x + 1) % 5] & b[row + (x + 2) % 5]);
    }
    s[0] ^= kRoundConstants[round];
  }
  std::memcpy(a, s, sizeof s);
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
