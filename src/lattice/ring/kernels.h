// The coefficient kernels behind every ring operation: n words (a multiple of 8),
// eight per step. Inputs and outputs may be the same row: word j of the output
// depends on word j of the inputs only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "math/ntt/subring/subring.h"

namespace zelo::ring::kernels {

using subring::BRedConstant;

// Word j is stored after both inputs at j are read, so p3 may be exactly p1 or p2; rows
// overlapping at an offset could read overwritten words.
template <class F>
inline void Map2(const std::uint64_t* p1, const std::uint64_t* p2, std::uint64_t* p3, std::size_t n, F f) {
#pragma GCC unroll 8
  for (std::size_t j = 0; j < n; ++j) p3[j] = f(p1[j], p2[j]);
}

template <class F>
inline void Map1(const std::uint64_t* p1, std::uint64_t* p2, std::size_t n, F f) {
#pragma GCC unroll 8
  for (std::size_t j = 0; j < n; ++j) p2[j] = f(p1[j]);
}

// With both inputs below q the sum is below 2q, so at most one q has to go: for q = 17, 9 + 12 =
// 21 becomes 4.
inline void addvec(const std::uint64_t* p1, const std::uint64_t* p2, std::uint64_t* p3, std::size_t n,
                   std::uint64_t q) {
  Map2(p1, p2, p3, n, [q](std::uint64_t a, std::uint64_t b) { return subring::CRed(a + b, q); });
}

// Adding q first keeps the unsigned difference from wrapping when b is larger: for q = 17, 3 + 17
// - 5 = 15, while 5 + 17 - 3 = 19 becomes 2.
inline void subvec(const std::uint64_t* p1, const std::uint64_t* p2, std::uint64_t* p3, std::size_t n,
                   std::uint64_t q) {
  Map2(p1, p2, p3, n, [q](std::uint64_t a, std::uint64_t b) { return subring::CRed(a + q - b, q); });
}

inline void reducevec(const std::uint64_t* p1, std::uint64_t* p2, std::size_t n, std::uint64_t q,
                      const BRedConstant& u) {
  Map1(p1, p2, n, [q, &u](std::uint64_t a) { return subring::BRedAdd(a, q, u); });
}

// Montgomery multiplication divides the product by 2^64 modulo q: with one factor in Montgomery
// form the result is ordinary, with both it stays in Montgomery form.
inline void mulcoeffsmontgomeryvec(const std::uint64_t* p1, const std::uint64_t* p2, std::uint64_t* p3,
                                   std::size_t n, std::uint64_t q, std::uint64_t qInv) {
  Map2(p1, p2, p3, n, [q, qInv](std::uint64_t a, std::uint64_t b) { return subring::MRed(a, b, q, qInv); });
}

// Reads p3 as a third input, which Map2 does not pass to f; p3 must start below q so that the sum
// stays below 2q.
inline void mulcoeffsmontgomerythenaddvec(const std::uint64_t* p1, const std::uint64_t* p2, std::uint64_t* p3,
                                          std::size_t n, std::uint64_t q, std::uint64_t qInv) {
#pragma GCC unroll 8
  for (std::size_t j = 0; j < n; ++j) p3[j] = subring::CRed(p3[j] + subring::MRed(p1[j], p2[j], q, qInv), q);
}

inline void mulscalarmontgomeryvec(const std::uint64_t* p1, std::uint64_t scalarMont, std::uint64_t* p2,
                                   std::size_t n, std::uint64_t q, std::uint64_t qInv) {
  Map1(p1, p2, n, [=](std::uint64_t a) { return subring::MRed(a, scalarMont, q, qInv); });
}

// Multiplies by 2^64 modulo q, the factor that imformvec takes out again.
inline void mformvec(const std::uint64_t* p1, std::uint64_t* p2, std::size_t n, std::uint64_t q,
                     const BRedConstant& u) {
  Map1(p1, p2, n, [q, &u](std::uint64_t a) { return subring::MForm(a, q, u); });
}

inline void imformvec(const std::uint64_t* p1, std::uint64_t* p2, std::size_t n, std::uint64_t q,
                      std::uint64_t qInv) {
  Map1(p1, p2, n, [q, qInv](std::uint64_t a) { return subring::IMForm(a, q, qInv); });
}

}  // namespace zelo::ring::kernels
