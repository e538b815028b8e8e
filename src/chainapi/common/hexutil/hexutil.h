// The "0x" hexadecimal text and JSON forms of byte strings and quantities used on
// the JSON-RPC wire and in JSON records. Quantities are written without leading
// zeros, byte strings with two digits per byte; letters are written lowercase and
// read in either case.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "errors/error.h"
#include "math/big/big.h"

namespace zelo::hexutil {

inline const Error ErrEmptyString = errors::New("empty hex string");
inline const Error ErrSyntax = errors::New("invalid hex string");
inline const Error ErrMissingPrefix = errors::New("hex string without 0x prefix");
inline const Error ErrOddLength = errors::New("hex string of odd length");
inline const Error ErrEmptyNumber = errors::New("hex string \"0x\"");
inline const Error ErrLeadingZero = errors::New("hex number with leading zero digits");
inline const Error ErrUint64Range = errors::New("hex number > 64 bits");
inline const Error ErrUintRange = errors::Errorf("hex number > {} bits", 64);
inline const Error ErrBig256Range = errors::New("hex number > 256 bits");

// True for the package's own errors above (the JSON forms wrap only these).
bool IsDecError(const Error& err);

// The JSON facility's type-mismatch error: "json: cannot unmarshal <value> into
// value of type <type>". When value is one of this package's errors it is kept as
// the cause.
Error JSONTypeError(std::string_view value, std::string_view type_name, const Error& cause = {});

std::string Encode(ByteView bytes);
std::string EncodeUint64(std::uint64_t v);
std::string EncodeBig(const big::Int& v);
Result<std::uint64_t> DecodeUint64(std::string_view text);

// A byte string in "0x" form.
struct Bytes {
  base::Bytes value;

  std::string String() const { return Encode(value); }
  std::string MarshalText() const { return Encode(value); }
  Error UnmarshalText(std::string_view text);
  Error UnmarshalJSON(std::string_view json);
};

// A non-negative integer of at most 256 bits in "0x" form (EncodeBig when written).
struct Big {
  big::Int value;

  std::string String() const { return EncodeBig(value); }
  std::string MarshalText() const { return EncodeBig(value); }
  Error UnmarshalText(std::string_view text);
  Error UnmarshalJSON(std::string_view json);
};

// U256, the 256-bit unsigned integer in "0x" form, is in u256.h.

struct Uint64 {
  std::uint64_t value = 0;

  std::string String() const { return EncodeUint64(value); }
  std::string MarshalText() const { return EncodeUint64(value); }
  Error UnmarshalText(std::string_view text);
  Error UnmarshalJSON(std::string_view json);
};

// A machine-word quantity: as Uint64, with ErrUintRange as its range error.
struct Uint {
  std::uint64_t value = 0;

  std::string String() const { return EncodeUint64(value); }
  std::string MarshalText() const { return EncodeUint64(value); }
  Error UnmarshalText(std::string_view text);
  Error UnmarshalJSON(std::string_view json);
};

// Parses exactly out.size() bytes of "0x" text into out; type_name names the type
// in the length error. out is written only on success.
Error UnmarshalFixedText(std::string_view type_name, std::string_view text, std::span<std::uint8_t> out);
// The JSON string form of the same; type_name is the qualified name (common.Address).
Error UnmarshalFixedJSON(std::string_view type_name, std::string_view json, std::span<std::uint8_t> out);

}  // namespace zelo::hexutil
