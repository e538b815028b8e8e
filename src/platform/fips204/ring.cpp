#include "platform/fips204/ring.h"

namespace zelo::fips204::ring {

namespace {

constexpr std::int64_t kZeta = 1753;  // a primitive 512th root of unity mod q

constexpr std::int64_t PowMod(std::int64_t base, std::int64_t exp) {
  std::int64_t result = 1;
  base %= kQ;
  for (; exp > 0; exp >>= 1) {
    if (exp & 1) result = result * base % kQ;
    base = base * base % kQ;
  }
  return result;
}

constexpr int BitReverse8(int x) {
  int r = 0;
  for (int i = 0; i < 8; ++i) r |= ((x >> i) & 1) << (7 - i);
  return r;
}

// The centred representative of x * 2^32 mod q.
constexpr std::int32_t ToMontCentred(std::int64_t x) {
  std::int64_t m = x * (std::int64_t{1} << 32) % kQ;
  if (m < 0) m += kQ;
  if (m > kQ / 2) m -= kQ;
  return static_cast<std::int32_t>(m);
}

// zeta^brv8(i) in Montgomery form; entry 0 is unused.
constexpr auto kZetas = [] {
  std::array<std::int32_t, kN> z{};
  for (int i = 0; i < kN; ++i) z[i] = ToMontCentred(PowMod(kZeta, BitReverse8(i)));
  return z;
}();

// 2^64 / 256 mod q: undoes the factor 256 of the inverse transform, leaves 2^32.
constexpr std::int32_t kInvNttScale = ToMontCentred(PowMod(256, kQ - 2) * ((std::int64_t{1} << 32) % kQ) % kQ);

static_assert(PowMod(kZeta, 256) == kQ - 1, "zeta is a primitive 512th root of unity");

}  // namespace

void Ntt(Poly& a) {
  int k = 0;
  for (int len = 128; len > 0; len >>= 1) {
    for (int start = 0; start < kN; start += 2 * len) {
      const std::int64_t zeta = kZetas[++k];
      for (int j = start; j < start + len; ++j) {
        std::int32_t t = MontReduce(zeta * a[j + len]);
        a[j + len] = a[j] - t;
        a[j] = a[j] + t;
      }
    }
  }
}

void InvNttToMont(Poly& a) {
  // Left halves double per layer: |a| < 2^8 q < 2^31 after the last one.
  int k = kN;
  for (int len = 1; len < kN; len <<= 1) {
    for (int start = 0; start < kN; start += 2 * len) {
      const std::int64_t zeta = -kZetas[--k];
      for (int j = start; j < start + len; ++j) {
        std::int32_t t = a[j];
        a[j] = t + a[j + len];
        a[j + len] = MontReduce(zeta * (t - a[j + len]));
      }
    }
  }
  for (auto& x : a) x = MontReduce(std::int64_t{kInvNttScale} * x);
}

void PointwiseMont(Poly& c, const Poly& a, const Poly& b) {
  for (int i = 0; i < kN; ++i) c[i] = MontReduce(std::int64_t{a[i]} * b[i]);
}

}  // namespace zelo::fips204::ring
