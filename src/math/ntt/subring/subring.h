// Word arithmetic modulo a word-size modulus q: Barrett and Montgomery reductions,
// strict and lazy, and modular exponentiation. Every coefficient of the lattice
// library goes through these; the results are fixed to the bit, since hash
// transcripts and signatures contain them.
//
// Notation: hi(a*b) and lo(a*b) are the two halves of the 128-bit product of two
// words; all other arithmetic is modulo 2^64.
#pragma once

#include <array>
#include <cstdint>

namespace zelo::subring {

using u128 = unsigned __int128;

// floor(2^128 / q) as {high word, low word}: the Barrett constant of q.
using BRedConstant = std::array<std::uint64_t, 2>;

inline std::uint64_t MulHi(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::uint64_t>((static_cast<u128>(a) * b) >> 64);
}

// floor(2^128 / q) for q >= 1 (q = 1 wraps to {0, 0}, as its quotient has 129 bits).
// q = 0 has no constant and gives {0, 0}.
BRedConstant GenBRedConstant(std::uint64_t q);

// q^-1 mod 2^64 for odd q: q^(2^63 - 1) by 63 square-and-multiply rounds.
constexpr std::uint64_t GenMRedConstant(std::uint64_t q) {
  std::uint64_t c = 1, x = q;
  for (int i = 0; i < 63; ++i) {
    c *= x;
    x *= x;
  }
  return c;
}

// x - q if x >= q, else x; for x < 2q.
inline std::uint64_t CRed(std::uint64_t x, std::uint64_t q) { return x >= q ? x - q : x; }

// x*y mod q in [0, q), for x*y < 2^128.
inline std::uint64_t BRed(std::uint64_t x, std::uint64_t y, std::uint64_t q, const BRedConstant& u) {
  u128 a = static_cast<u128>(x) * y;
  std::uint64_t ahi = static_cast<std::uint64_t>(a >> 64), alo = static_cast<std::uint64_t>(a);
  // s = ahi*uhi + floor((ahi*ulo + alo*uhi + hi(alo*ulo)) / 2^64), the inner sum exact.
  u128 m1 = static_cast<u128>(ahi) * u[1];
  u128 m2 = static_cast<u128>(alo) * u[0];
  std::uint64_t lhi = MulHi(alo, u[1]);
  std::uint64_t l1 = static_cast<std::uint64_t>(m1), l2 = static_cast<std::uint64_t>(m2);
  std::uint64_t t = l1 + l2;
  std::uint64_t carry = t < l1;
  std::uint64_t t2 = t + lhi;
  carry += t2 < t;
  std::uint64_t s = ahi * u[0] + static_cast<std::uint64_t>(m1 >> 64) + static_cast<std::uint64_t>(m2 >> 64) + carry;
  std::uint64_t r = alo - s * q;
  return r >= q ? r - q : r;
}

// x mod q in [0, q) for any word x; only the high constant word is used.
inline std::uint64_t BRedAdd(std::uint64_t x, std::uint64_t q, const BRedConstant& u) {
  std::uint64_t r = x - q * MulHi(x, u[0]);
  return r >= q ? r - q : r;
}

// x*2^64 mod q in [0, q) for any word x, by a Barrett step (no Montgomery constant
// needed, so it serves every modulus).
inline std::uint64_t MForm(std::uint64_t x, std::uint64_t q, const BRedConstant& u) {
  std::uint64_t r = -(q * (x * u[0] + MulHi(x, u[1])));
  return r >= q ? r - q : r;
}

// x*y*2^-64 mod q in [0, q), for x*y < q*2^64.
inline std::uint64_t MRed(std::uint64_t x, std::uint64_t y, std::uint64_t q, std::uint64_t qInv) {
  u128 a = static_cast<u128>(x) * y;
  std::uint64_t h = static_cast<std::uint64_t>(a >> 64);
  std::uint64_t m = static_cast<std::uint64_t>(a) * qInv;
  std::uint64_t mq = MulHi(m, q);
  std::uint64_t r = h - mq;
  return h < mq ? r + q : r;
}

// A value congruent to x*y*2^-64 in [0, 2q), for x*y < q*2^64; no comparison.
inline std::uint64_t MRedLazy(std::uint64_t x, std::uint64_t y, std::uint64_t q, std::uint64_t qInv) {
  u128 a = static_cast<u128>(x) * y;
  std::uint64_t h = static_cast<std::uint64_t>(a >> 64);
  std::uint64_t m = static_cast<std::uint64_t>(a) * qInv;
  return h - MulHi(m, q) + q;
}

// x*2^-64 mod q in [0, q) for any word x: MRed of x and 1.
inline std::uint64_t IMForm(std::uint64_t x, std::uint64_t q, std::uint64_t qInv) {
  std::uint64_t h = MulHi(x * qInv, q);
  return h == 0 ? 0 : q - h;
}

// x^e mod p, for x*x < 2^128; ModExp(x, 0, p) = 1.
std::uint64_t ModExp(std::uint64_t x, std::uint64_t e, std::uint64_t p);

}  // namespace zelo::subring
