// The 256-bit unsigned integer type. Apart from big.h because Boost.Multiprecision
// is costly to compile: only code that holds or computes with one includes it.
#pragma once

#include <boost/multiprecision/cpp_int.hpp>

namespace zelo::big {

// 256-bit unsigned integer, arithmetic modulo 2^256.
using Uint256 = boost::multiprecision::uint256_t;

}  // namespace zelo::big
