// The "0x" form of a 256-bit unsigned integer. Apart from hexutil.h so that the
// users of the other forms do not compile Boost.Multiprecision.
#pragma once

#include <string>
#include <string_view>

#include "errors/error.h"
#include "math/big/uint256.h"

namespace zelo::hexutil {

// A 256-bit unsigned integer in "0x" form.
struct U256 {
  big::Uint256 value;

  std::string String() const;
  std::string MarshalText() const { return String(); }
  Error UnmarshalText(std::string_view text);
  // The empty JSON string is zero.
  Error UnmarshalJSON(std::string_view json);
};

}  // namespace zelo::hexutil
