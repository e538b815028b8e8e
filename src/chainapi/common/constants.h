// Start-up constants of the package that the types do not need: small big
// integers and the duration pattern. Kept apart so that the users of Address and
// Hash do not pull in GMP, Boost.Multiprecision and <regex>.
#pragma once

#include <regex>

#include "math/big/big.h"
#include "math/big/uint256.h"

namespace zelo::common {

const big::Int& Big0();
const big::Int& Big1();
const big::Int& Big2();
const big::Int& Big3();
const big::Int& Big32();
const big::Int& Big256();
const big::Int& Big257();
inline const big::Uint256 U2560 = 0;
// A decimal point followed by four or more digits.
const std::regex& prettyDurationRe();

}  // namespace zelo::common
