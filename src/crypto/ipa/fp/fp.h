// The Bandersnatch base field, which is the BLS12-381 scalar field, with the
// tables of its square-root algorithm. The compiler computes the tables; Init
// runs their two self-checks at start-up.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "crypto/ipa/field/field.h"
#include "errors/error.h"

namespace zelo::fp {

using Element = field::Limbs;  // Montgomery form

inline constexpr field::Modulus Modulus{
    "52435875175126190479447740508185965837690552500527637822603658699938581184513"};
// A primitive 2^32-th root of unity.
inline constexpr std::string_view primitiveRootText =
    "10238227357739495823651030575849232062558860180284477541189508159991286009131";
inline constexpr int BaseField2Adicity = 32;
inline constexpr int sqrtParam_BlockSize = 8;
inline constexpr int sqrtParam_Blocks = 4;

struct SqrtTables {
  // Entry k is the primitive root raised to 2^k.
  std::array<Element, BaseField2Adicity + 1> sqrtPrecomp_PrimitiveDyadicRoots{};
  // Entry 24, a primitive 256th root of unity.
  Element sqrtPrecomp_ReconstructionDyadicRoot{};
  // Block i: the powers 0 to 255 of entry 8 * i.
  std::array<std::array<Element, 256>, sqrtParam_Blocks> sqrtPrecomp_PrecomputedBlocks{};
  // (low 16 bits of the first limb of ReconstructionDyadicRoot^i, (-i) mod 256)
  // for i = 0..255, sorted by key: the discrete-logarithm lookup table.
  std::array<std::pair<std::uint16_t, std::uint8_t>, 256> sqrtPrecomp_dlogLUT{};

  // The logarithm stored under key; none when the key is absent.
  std::optional<std::uint8_t> Dlog(std::uint16_t key) const;
};

constexpr Element Mul(const Element& a, const Element& b) { return field::MontMul(a, b, Modulus); }

// The tables of a primitive 2^32-th root of unity (Montgomery form).
constexpr SqrtTables ComputeSqrtTables(const Element& root) {
  SqrtTables t;
  auto& roots = t.sqrtPrecomp_PrimitiveDyadicRoots;
  roots[0] = root;
  for (int k = 1; k <= BaseField2Adicity; ++k) roots[k] = Mul(roots[k - 1], roots[k - 1]);
  t.sqrtPrecomp_ReconstructionDyadicRoot = roots[24];
  for (int i = 0; i < sqrtParam_Blocks; ++i) {
    auto& block = t.sqrtPrecomp_PrecomputedBlocks[i];
    block[0] = field::ToMont(Element{1, 0, 0, 0}, Modulus);
    for (int j = 1; j < 256; ++j) block[j] = Mul(block[j - 1], roots[sqrtParam_BlockSize * i]);
  }
  // Block 3 holds the powers of entry 24, the reconstruction root.
  for (int i = 0; i < 256; ++i) {
    t.sqrtPrecomp_dlogLUT[i] = {static_cast<std::uint16_t>(t.sqrtPrecomp_PrecomputedBlocks[3][i][0]),
                                static_cast<std::uint8_t>((256 - i) % 256)};
  }
  std::sort(t.sqrtPrecomp_dlogLUT.begin(), t.sqrtPrecomp_dlogLUT.end());
  return t;
}

// The self-checks: entry 31 must be -1 ("something is wrong with the dyadic
// roots of unity") and the lookup table's 256 keys must differ ("failed to store
// all appropriate roots of unity in a map").
Error CheckSqrtTables(const SqrtTables& t);

// The tables of the primitive root above.
const SqrtTables& Tables();

// Conversions through big::Int.
inline Element FromBig(const big::Int& x) { return field::ToMont(x, Modulus); }
inline big::Int ToBig(const Element& a) { return field::FromMont(a, Modulus); }

// Start-up: the self-checks of the tables; a failure ends the program with its
// message (status 2).
void Init();

}  // namespace zelo::fp
