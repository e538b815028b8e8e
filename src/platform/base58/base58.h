// Base58 with the Bitcoin alphabet: the bytes read as one big-endian number in
// base 58, each leading zero byte written as '1'.
#pragma once

#include <string>

#include "base/bytes.h"

namespace zelo::base58 {

inline constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

std::string Encode(ByteView bytes);

}  // namespace zelo::base58
