// Inner-product-argument constants over the Bandersnatch scalar field.
#pragma once

#include "crypto/ipa/fr/fr.h"

namespace zelo::ipa {

inline constexpr int DomainSize = 256;

// 255 as an fr element (Montgomery form).
inline constexpr fr::Element maxEvalPointInsideDomain = fr::_mulGeneric({DomainSize - 1, 0, 0, 0}, fr::rSquare);

}  // namespace zelo::ipa
