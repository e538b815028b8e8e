// The error values of the RLP codec and the kinds of encoded values.
#pragma once

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "errors/error.h"

namespace zelo::rlp {

// Stream errors. Fixed values, compared with errors::Is.
inline const Error EOL = errors::New("rlp: end of list");
inline const Error ErrExpectedString = errors::New("rlp: expected String or Byte");
inline const Error ErrExpectedList = errors::New("rlp: expected List");
inline const Error ErrCanonInt = errors::New("rlp: non-canonical integer format");
inline const Error ErrCanonSize = errors::New("rlp: non-canonical size information");
inline const Error ErrElemTooLarge = errors::New("rlp: element is larger than containing list");
inline const Error ErrValueTooLarge = errors::New("rlp: value size exceeds available input length");
inline const Error ErrMoreThanOneValue = errors::New("rlp: input contains more than one value");
inline const Error errNotInList = errors::New("rlp: call of ListEnd outside of any list");
inline const Error errNotAtEOL = errors::New("rlp: call of ListEnd not positioned at EOL");
inline const Error errUintOverflow = errors::New("rlp: uint overflow");
// Kept for completeness: Decode takes a typed pointer, so a non-pointer target
// is refused by the compiler instead.
inline const Error errNoPointer = errors::New("rlp: interface given to Decode must be a pointer");
inline const Error errDecodeIntoNil = errors::New("rlp: pointer given to Decode must not be nil");
inline const Error errUint256Large = errors::New("rlp: value too large for uint256");

// Typed decoding refuses lists nested deeper than maxDecodeDepth (each level is a
// recursive call): hostile input must not exhaust the stack.
inline constexpr std::size_t maxDecodeDepth = 1024;
inline const Error ErrTooDeep = errors::New("rlp: input nested too deeply");

// A source that ends inside a value (the end of input where one is expected is
// errors::ErrEOF, "EOF").
inline const Error ErrUnexpectedEOF = errors::New("unexpected EOF");

// Encoder errors.
inline const Error ErrNegativeBigInt = errors::New("rlp: cannot encode negative big.Int");
// Typed encoding refuses values whose lists nest deeper than maxDecodeDepth (what
// decoding would refuse, and each level is a recursive call): a record that refers
// to itself, built by a caller, must not exhaust the stack.
inline const Error ErrEncodeTooDeep = errors::New("rlp: value nested too deeply");

// The kind of an encoded value.
enum class Kind : std::int8_t { Byte = 0, String = 1, List = 2 };

// "Byte", "String", "List", or "Unknown(<n>)".
std::string KindString(Kind k);

}  // namespace zelo::rlp

template <>
struct fmt::formatter<zelo::rlp::Kind> : fmt::formatter<std::string> {
  auto format(zelo::rlp::Kind k, fmt::format_context& ctx) const {
    return fmt::formatter<std::string>::format(zelo::rlp::KindString(k), ctx);
  }
};
