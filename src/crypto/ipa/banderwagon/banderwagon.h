// The Banderwagon group (Bandersnatch points modulo the two-torsion): its
// generator and identity.
#pragma once

#include "crypto/ipa/bandersnatch/bandersnatch.h"

namespace zelo::banderwagon {

inline constexpr int CompressedSize = 32;
inline constexpr int UncompressedSize = 64;

// The Bandersnatch base point with Z = 1, and (0, 1, 1).
inline constexpr bandersnatch::PointProj Generator{bandersnatch::CurveParams.Base.X, bandersnatch::CurveParams.Base.Y,
                                                   bandersnatch::kOne};
inline constexpr bandersnatch::PointProj Identity{{}, bandersnatch::kOne, bandersnatch::kOne};

}  // namespace zelo::banderwagon
