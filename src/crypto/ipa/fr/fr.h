// The Bandersnatch scalar field: constants and Montgomery multiplication, all
// computed by the compiler.
#pragma once

#include "crypto/ipa/field/field.h"

namespace zelo::fr {

using Element = field::Limbs;  // Montgomery form

inline constexpr int Limbs = 4;
inline constexpr int Bits = 253;
inline constexpr int Bytes = 32;
// No ADX code in this build.
inline constexpr bool supportAdx = false;

// The modulus with its Montgomery constants (rSquare = 2^512 mod q).
inline constexpr field::Modulus _modulus{
    "13108968793781547619861935127046491459309155893440570251786403306729687672801"};
inline constexpr Element rSquare = _modulus.rSquare;
// (q - 1) / 2, and (t - 1) / 2 where q - 1 = 2^5 * t (t odd), as plain values.
inline constexpr Element _bLegendreExponentElement = field::ShiftRight(field::QMinusOne(_modulus), 1);
inline constexpr Element _bSqrtExponentElement = field::ShiftRight(field::QMinusOne(_modulus), 6);

// Montgomery multiplication of two elements.
constexpr Element _mulGeneric(const Element& a, const Element& b) { return field::MontMul(a, b, _modulus); }

// The Montgomery form of a small integer.
constexpr Element FromUint64(std::uint64_t v) { return _mulGeneric({v, 0, 0, 0}, rSquare); }

}  // namespace zelo::fr
