// Start-up constants of the math package.
#pragma once

#include "math/big/big.h"

namespace zelo::math {

// A copy of 2^256 - 1 taken from the big package.
const big::Int& MaxBig256();
// The natural logarithm of 2.
inline constexpr double convertEToBase2 = 0.6931471805599453;

}  // namespace zelo::math
