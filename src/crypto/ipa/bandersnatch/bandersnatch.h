// The Bandersnatch twisted Edwards curve a x^2 + y^2 = 1 + d x^2 y^2 over the
// BLS12-381 scalar field: its parameters and the identity point, computed by the
// compiler.
#pragma once

#include "crypto/ipa/fp/fp.h"

namespace zelo::bandersnatch {

struct PointAffine {
  fp::Element X, Y;
};
struct PointProj {
  fp::Element X, Y, Z;
  bool operator==(const PointProj&) const = default;
};
struct PointExtended {
  fp::Element X, Y, Z, T;
  bool operator==(const PointExtended&) const = default;
};

struct CurveParamsT {
  fp::Element A, D;       // Montgomery form
  std::uint64_t Cofactor;
  field::Limbs Order;     // plain value: the order of the prime subgroup
  PointAffine Base;
};

inline constexpr CurveParamsT CurveParams{
    field::FromDecimal("52435875175126190479447740508185965837690552500527637822603658699938581184508",
                       fp::Modulus),  // -5
    field::FromDecimal("45022363124591815672509500913686876175488063829319466900776701791074614335719", fp::Modulus),
    4,
    field::ParseDecimal("13108968793781547619861935127046491459309155893440570251786403306729687672801"),
    {field::FromDecimal("18886178867200960497001835917649091219057080094937609519140440539760939937304", fp::Modulus),
     field::FromDecimal("19188667384257783945677642223292697773471335439753913231509108946878080696678", fp::Modulus)},
};

inline constexpr fp::Element kOne = field::ToMont(field::Limbs{1, 0, 0, 0}, fp::Modulus);
inline constexpr PointProj Identity{{}, kOne, kOne};
inline constexpr PointExtended IdentityExt{{}, kOne, kOne, {}};  // T = X * Y / Z = 0

// X, Y and Z unchanged, T = X * Y / Z (Z != 0).
PointExtended PointExtendedFromProj(const PointProj& p);

}  // namespace zelo::bandersnatch
