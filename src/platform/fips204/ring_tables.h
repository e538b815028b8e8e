// Twiddle factors of the transform, shared by the portable and the AVX2 code.
// Internal to the fips204 package.
#pragma once

#include <array>
#include <cstdint>

#include "platform/fips204/ring.h"

namespace zelo::fips204::ring::internal {

inline constexpr std::int64_t kZeta = 1753;  // a primitive 512th root of unity mod q

constexpr std::int64_t PowMod(std::int64_t base, std::int64_t exp) {
  std::int64_t result = 1;
  base %= kQ;
  for (; exp > 0; exp >>= 1) {
    if (exp & 1) result = result * base % kQ;
    base = base * base % kQ;
  }
  return result;
}
static_assert(PowMod(kZeta, 256) == kQ - 1, "zeta is a primitive 512th root of unity");

constexpr int BitReverse8(int x) {
  int r = 0;
  for (int i = 0; i < 8; ++i) r |= ((x >> i) & 1) << (7 - i);
  return r;
}

// The centred representative of x mod q, for |x| < 2^63 / 2^32.
constexpr std::int32_t Centred(std::int64_t x) {
  std::int64_t m = x % kQ;
  if (m < 0) m += kQ;
  if (m > kQ / 2) m -= kQ;
  return static_cast<std::int32_t>(m);
}

// The centred representative of x * 2^32 mod q.
constexpr std::int32_t ToMontCentred(std::int64_t x) { return Centred(x % kQ * ((std::int64_t{1} << 32) % kQ)); }

// zeta^brv8(k) in Montgomery form; entry 0 is unused. Forward layer of length len
// uses entry 128/len + j/(2 len) for coefficient j; the inverse uses the negated
// entry 256/len - 1 - j/(2 len).
inline constexpr auto kZetas = [] {
  std::array<std::int32_t, kN> z{};
  for (int i = 0; i < kN; ++i) z[i] = ToMontCentred(PowMod(kZeta, BitReverse8(i)));
  return z;
}();

// 2^64 / 256 mod q: undoes the factor 256 of the inverse transform, leaves 2^32.
inline constexpr std::int32_t kInvNttScale =
    ToMontCentred(PowMod(256, kQ - 2) * ((std::int64_t{1} << 32) % kQ) % kQ);

// The inverse's last twiddle (the negated entry 1) times the scale, in Montgomery
// form: its last layer multiplies the differences by this and the sums by the
// scale alone.
inline constexpr std::int32_t kInvNttScaledZeta =
    Centred(std::int64_t{-kZetas[1]} * kInvNttScale % kQ * PowMod(PowMod(2, 32), kQ - 2));

constexpr std::int32_t TimesQInv(std::int32_t z) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(z) * kQInv);
}

inline constexpr int ForwardZetaIndex(int len, int j) { return 128 / len + j / (2 * len); }
inline constexpr int InverseZetaIndex(int len, int j) { return 256 / len - 1 - j / (2 * len); }

}  // namespace zelo::fips204::ring::internal
