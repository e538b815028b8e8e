// Arithmetic in R_q = Z_q[X]/(X^256 + 1), q = 8380417: Montgomery reduction on
// int32 coefficients, the negacyclic number-theoretic transform, the rounding
// functions of ML-DSA (Power2Round, Decompose, hints), and the whole-polynomial
// steps of its algorithms (rejection sampling, the sparse challenge product, the
// signing loop's checks). Those with an AVX2 form (ring_avx2.cpp) choose it at
// run time where the CPU has AVX2; both forms give the same results.
//
// Coefficients are int32 and, unless a function says otherwise, any representative
// of their class: callers track bounds. Montgomery form uses R = 2^32.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zelo::fips204 {

inline constexpr int kN = 256;
inline constexpr std::int32_t kQ = 8380417;
inline constexpr int kD = 13;  // dropped bits of t

struct alignas(32) Poly : std::array<std::int32_t, kN> {};

namespace ring {

// q^-1 mod 2^32.
inline constexpr std::uint32_t kQInv = [] {
  std::uint32_t x = 1;  // Newton's iteration doubles the correct low bits each step
  for (int i = 0; i < 5; ++i) x *= 2 - static_cast<std::uint32_t>(kQ) * x;
  return x;
}();
static_assert(static_cast<std::uint32_t>(kQ) * kQInv == 1);

// a * 2^-32 mod q for |a| < 2^31 q; the result lies in (-q, q).
inline std::int32_t MontReduce(std::int64_t a) {
  auto t = static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * kQInv);
  return static_cast<std::int32_t>((a - static_cast<std::int64_t>(t) * kQ) >> 32);
}

// A representative of a mod q in [-6283009, 6283007], for a <= 2^31 - 2^22 - 1.
// Small values (|a mod± q| < 2^22 - 2^13) come back centred.
inline std::int32_t Reduce32(std::int32_t a) {
  std::int32_t t = (a + (1 << 22)) >> 23;
  return a - t * kQ;
}

// Adds q to a negative coefficient: (-q, q) -> [0, q).
inline std::int32_t AddQIfNegative(std::int32_t a) { return a + ((a >> 31) & kQ); }

// The representative in [0, q).
inline std::int32_t Freeze(std::int32_t a) { return AddQIfNegative(Reduce32(a)); }

// In-place forward NTT (bit-reversed output order). Input |a| < q gives |output| < 9q.
void Ntt(Poly& a);

// In-place inverse NTT, multiplied by 2^32: the inverse of Ntt applied after a
// Montgomery product. Input |a| < q; output in (-q, q).
void InvNttToMont(Poly& a);

// c = a * b * 2^-32 coefficient-wise, for |a * b| < 2^31 q.
void PointwiseMont(Poly& c, const Poly& a, const Poly& b);

// out = sum_j a[j] * b[j] * 2^-32 over n <= 7 terms, each |a[j] * b[j]| < 9 q^2;
// the result lies in (-q, q).
void DotMont(Poly& out, const Poly* a, const Poly* b, int n);

// The portable and the AVX2 code of the four above (AVX2 only where the CPU has
// it); both give the same results.
namespace internal {
void NttPortable(Poly& a);
void InvNttToMontPortable(Poly& a);
void PointwiseMontPortable(Poly& c, const Poly& a, const Poly& b);
void DotMontPortable(Poly& out, const Poly* a, const Poly* b, int n);
void NttAvx2(Poly& a);
void InvNttToMontAvx2(Poly& a);
void PointwiseMontAvx2(Poly& c, const Poly& a, const Poly& b);
void DotMontAvx2(Poly& out, const Poly* a, const Poly* b, int n);
}  // namespace internal

// The per-coefficient steps of the signing loop, on whole polynomials (AVX2
// where the CPU has it). Gamma2 is (q-1)/88 or (q-1)/32.
//
// w (in (-q, q)) to [0, q) in place, and w1 = HighBits(w).
template <std::int32_t Gamma2>
void HighBitsOf(Poly& w1, Poly& w);
// z = y + cs1 with cs1 the centred representative of a small value given in
// (-q, q); returns the largest |z|.
std::int32_t AddCentred(Poly& z, const Poly& y, const Poly& cs1);
// w = w - cs2 mod q in [0, q) for w in [0, q) and cs2 as above, high = its
// HighBits; returns the largest |LowBits|.
template <std::int32_t Gamma2>
std::int32_t SubtractDecompose(Poly& w, Poly& high, const Poly& cs2);
// Verification's step: w1 = UseHint(h, w) with w in (-q, q) taken mod q.
template <std::int32_t Gamma2>
void UseHints(Poly& w1, const Poly& h, const Poly& w);
// Signing's hints for one row, from ct0, a representative in (-q, q) of c t0:
// hint[i] is 1 where adding ct0 to w (in [0, q)) changes the high bits,
// HighBits(w + ct0) != w1, else 0. Returns -1 when the centred ct0 reaches
// gamma2 in absolute value, otherwise the number of ones. Neither branches nor
// indexes memory by the values (they are secret until the signing loop accepts).
template <std::int32_t Gamma2>
int ChallengeHints(std::uint8_t hint[kN], const Poly& w, const Poly& w1, const Poly& ct0);
// Key generation's step: t = t + s2 mod q (t in (-q, q), |s2| small), split by
// Power2Round into t1 and t0.
void Power2RoundOf(Poly& t1, Poly& t0, const Poly& t, const Poly& s2);
namespace internal {
template <std::int32_t Gamma2>
void UseHintsPortable(Poly& w1, const Poly& h, const Poly& w);
template <std::int32_t Gamma2>
void UseHintsAvx2(Poly& w1, const Poly& h, const Poly& w);
template <std::int32_t Gamma2>
int ChallengeHintsPortable(std::uint8_t hint[kN], const Poly& w, const Poly& w1, const Poly& ct0);
template <std::int32_t Gamma2>
int ChallengeHintsAvx2(std::uint8_t hint[kN], const Poly& w, const Poly& w1, const Poly& ct0);
void Power2RoundOfPortable(Poly& t1, Poly& t0, const Poly& t, const Poly& s2);
void Power2RoundOfAvx2(Poly& t1, Poly& t0, const Poly& t, const Poly& s2);
template <std::int32_t Gamma2>
void HighBitsOfPortable(Poly& w1, Poly& w);
template <std::int32_t Gamma2>
void HighBitsOfAvx2(Poly& w1, Poly& w);
std::int32_t AddCentredPortable(Poly& z, const Poly& y, const Poly& cs1);
std::int32_t AddCentredAvx2(Poly& z, const Poly& y, const Poly& cs1);
template <std::int32_t Gamma2>
std::int32_t SubtractDecomposePortable(Poly& w, Poly& high, const Poly& cs2);
template <std::int32_t Gamma2>
std::int32_t SubtractDecomposeAvx2(Poly& w, Poly& high, const Poly& cs2);
}  // namespace internal

// A polynomial whose coefficients are all 0 or +-1, few of them non-zero (the
// challenge c): the positions of its +1 and of its -1 coefficients.
struct Ternary {
  int plus_count = 0, minus_count = 0;
  std::uint8_t plus[kN + 8], minus[kN + 8];  // 8 bytes of room for whole-word writes
};
Ternary TernaryOf(const Poly& c);
namespace internal {
Ternary TernaryOfPortable(const Poly& c);
Ternary TernaryOfAvx2(const Poly& c);
}  // namespace internal

// out = c * s in Z[X]/(X^256 + 1), exactly, for products whose partial sums stay
// within 16 bits (|s| <= eta with at most 60 non-zero terms in c: |c s| <= 240).
void TernaryTimesShort(Poly& out, const Ternary& c, const Poly& s);
namespace internal {
void TernaryTimesShortPortable(Poly& out, const Ternary& c, const Poly& s);
void TernaryTimesShortAvx2(Poly& out, const Ternary& c, const Poly& s);
}  // namespace internal

// RejNTTPoly's acceptance: each three bytes of buf give a 23-bit candidate, kept
// when below q. Appends to a from index n while a has room and returns the new
// count.
int AcceptUniform(Poly& a, int n, const std::uint8_t* buf, std::size_t len);
namespace internal {
int AcceptUniformPortable(Poly& a, int n, const std::uint8_t* buf, std::size_t len);
int AcceptUniformAvx2(Poly& a, int n, const std::uint8_t* buf, std::size_t len);
}  // namespace internal

// RejBoundedPoly's acceptance for eta 2 or 4: each byte of buf gives two
// candidates, its low half first; CoeffFromHalfByte keeps those below 15 (as
// 2 - b mod 5) or below 9 (as 4 - b). Appends to a from index n while a has room
// and returns the new count.
template <int Eta>
int AcceptBounded(Poly& a, int n, const std::uint8_t* buf, std::size_t len);
namespace internal {
template <int Eta>
int AcceptBoundedPortable(Poly& a, int n, const std::uint8_t* buf, std::size_t len);
template <int Eta>
int AcceptBoundedAvx2(Poly& a, int n, const std::uint8_t* buf, std::size_t len);

// CoeffFromHalfByte as a table: -100 (never a valid output) for a rejected b.
template <int Eta>
constexpr auto kHalfByte = [] {
  std::array<std::int8_t, 16> t{};
  for (int b = 0; b < 16; ++b) {
    if (Eta == 2) t[b] = static_cast<std::int8_t>(b < 15 ? 2 - b % 5 : -100);
    if (Eta == 4) t[b] = static_cast<std::int8_t>(b < 9 ? 4 - b : -100);
  }
  return t;
}();
}  // namespace internal

// Decompose of FIPS 204 for r in [0, q): r = r1 * 2 gamma2 + r0 with r0 in
// (-gamma2, gamma2], except at the top where r1 wraps to 0 and r0 is one less.
// Branch-free: r1 is r / (2 gamma2) rounded, by a multiply and shift that are
// exact on [0, q) (the tests check every r), folded to 0 at the top.
struct Decomposed {
  std::int32_t high;
  std::int32_t low;
};
template <std::int32_t Gamma2>
inline Decomposed Decompose(std::int32_t r) {
  static_assert(Gamma2 == (kQ - 1) / 32 || Gamma2 == (kQ - 1) / 88);
  std::int32_t r1 = (r + 127) >> 7;  // r / 2^7, and 2 gamma2 / 2^7 is 4092 or 1488
  if constexpr (Gamma2 == (kQ - 1) / 32) {
    r1 = ((r1 * 1025 + (1 << 21)) >> 22) & 15;  // 1025 / 2^22 ~ 1 / 4092
  } else {
    r1 = (r1 * 11275 + (1 << 23)) >> 24;  // 11275 / 2^24 ~ 1 / 1488
    r1 ^= ((43 - r1) >> 31) & r1;         // 44 -> 0
  }
  std::int32_t r0 = r - r1 * 2 * Gamma2;
  r0 -= (((kQ - 1) / 2 - r0) >> 31) & kQ;  // the top: r0 - q = (r mod+- 2 gamma2) - 1
  return {r1, r0};
}

template <std::int32_t Gamma2>
inline std::int32_t HighBits(std::int32_t r) {
  return Decompose<Gamma2>(r).high;
}

// UseHint of FIPS 204 for r in [0, q) and a hint bit h.
template <std::int32_t Gamma2>
inline std::int32_t UseHint(bool h, std::int32_t r) {
  constexpr std::int32_t m = (kQ - 1) / (2 * Gamma2);
  Decomposed d = Decompose<Gamma2>(r);
  if (!h) return d.high;
  return d.low > 0 ? (d.high + 1) % m : (d.high - 1 + m) % m;
}

// Power2Round of FIPS 204 for r in [0, q): r = r1 * 2^13 + r0, r0 in (-2^12, 2^12].
inline Decomposed Power2Round(std::int32_t r) {
  std::int32_t r0 = r & ((1 << kD) - 1);
  if (r0 > (1 << (kD - 1))) r0 -= 1 << kD;
  return {(r - r0) >> kD, r0};
}

}  // namespace ring
}  // namespace zelo::fips204
