/*
 * Reads and writes 0x-prefixed hexadecimal for byte strings, fixed-size arrays and numbers. The
 * text parsers check the shape with CheckText or CheckNumberText, then convert the digits, and
 * write to their target only once the whole text has passed, so a failure leaves the old value.
 * The JSON forms take off the quotes and run the text parser, through FromJSON except in U256,
 * which treats empty text in its own way.
 */
#include "chainapi/common/hexutil/hexutil.h"
#include "chainapi/common/hexutil/u256.h"

#include <fmt/format.h>

namespace zelo::hexutil {

namespace {

bool HasPrefix(std::string_view s) { return s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'); }

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Byte-string rules: empty text is an empty string; otherwise "0x" and an even
// number of digits. Returns the digits.
Result<std::string_view> CheckText(std::string_view text) {
  if (text.empty()) return text;
  if (!HasPrefix(text)) return std::unexpected(ErrMissingPrefix);
  text.remove_prefix(2);
  if (text.size() % 2 != 0) return std::unexpected(ErrOddLength);
  return text;
}

// Number rules: empty text is zero (an empty digit string); otherwise "0x", at
// least one digit and no leading zero.
Result<std::string_view> CheckNumberText(std::string_view text) {
  if (text.empty()) return text;
  if (!HasPrefix(text)) return std::unexpected(ErrMissingPrefix);
  text.remove_prefix(2);
  if (text.empty()) return std::unexpected(ErrEmptyNumber);
  // A single 0 is the one number that may start with a zero: 0x0 passes, 0x00 and 0x01 do not.
  if (text.size() > 1 && text[0] == '0') return std::unexpected(ErrLeadingZero);
  return text;
}

// The size test keeps a lone quote from counting as both the opening and the closing one.
bool IsString(std::string_view json) { return json.size() >= 2 && json.front() == '"' && json.back() == '"'; }

// Runs a text parser on the bytes between a JSON string's quotes, turning this
// package's errors into the JSON facility's type-mismatch error.
template <class Parse>
Error FromJSON(std::string_view json, std::string_view type_name, Parse parse) {
  if (!IsString(json)) return JSONTypeError("non-string", type_name);
  Error err = parse(json.substr(1, json.size() - 2));
  // Other errors, such as the length mismatch from UnmarshalFixedText, pass through unchanged.
  if (err && IsDecError(err)) return JSONTypeError(err.Message(), type_name, err);
  return err;
}

Result<std::uint64_t> ParseUint64Digits(std::string_view digits) {
  // Sixteen digits of four bits fill 64 bits exactly, so the shifts below lose nothing. The length
  // is tested first: 17 characters give the range error even if some are not digits.
  if (digits.size() > 16) return std::unexpected(ErrUint64Range);
  std::uint64_t v = 0;
  for (char c : digits) {
    int d = Digit(c);
    if (d < 0) return std::unexpected(ErrSyntax);
    v = v << 4 | static_cast<std::uint64_t>(d);
  }
  return v;
}

Result<big::Int> ParseBigDigits(std::string_view digits) {
  if (digits.size() > 64) return std::unexpected(ErrBig256Range);
  for (char c : digits)
    if (Digit(c) < 0) return std::unexpected(ErrSyntax);
  big::Int v;
  // An empty string is not a number to GMP, so v keeps its initial zero. GMP would also skip white
  // space, which the loop above has already refused. The copy supplies the terminating NUL that a
  // view lacks.
  if (!digits.empty()) mpz_set_str(v.get_mpz_t(), std::string(digits).c_str(), 16);
  return v;
}

}  // namespace

bool IsDecError(const Error& err) {
  // An error that FromJSON is to turn into a type mismatch must be in this list.
  for (const Error* e : {&ErrEmptyString, &ErrSyntax, &ErrMissingPrefix, &ErrOddLength, &ErrEmptyNumber,
                         &ErrLeadingZero, &ErrUint64Range, &ErrUintRange, &ErrBig256Range}) {
    if (err == *e) return true;
  }
  return false;
}

Error JSONTypeError(std::string_view value, std::string_view type_name, const Error& cause) {
  std::string message = fmt::format("json: cannot unmarshal {} into value of type {}", value, type_name);
  return cause ? errors::Wrap(cause, std::move(message)) : errors::New(std::move(message));
}

std::string Encode(ByteView bytes) { return "0x" + base::Hex(bytes); }

std::string EncodeUint64(std::uint64_t v) { return fmt::format("0x{:x}", v); }

std::string EncodeBig(const big::Int& v) {
  if (v == 0) return "0x0";
  // The sign goes before the prefix, so the magnitude is printed apart: -255 becomes -0xff. The
  // parsers here do not take that form back.
  big::Int mag = abs(v);
  return (v < 0 ? "-0x" : "0x") + mag.get_str(16);
}

Result<std::uint64_t> DecodeUint64(std::string_view text) {
  // CheckNumberText would let empty text through as zero, so it is refused beforehand.
  if (text.empty()) return std::unexpected(ErrEmptyString);
  auto digits = CheckNumberText(text);
  if (!digits) return std::unexpected(digits.error());
  return ParseUint64Digits(*digits);
}

Error Bytes::UnmarshalText(std::string_view text) {
  // Empty text and a bare 0x both come out as an empty byte string.
  auto digits = CheckText(text);
  if (!digits) return digits.error();
  base::Bytes out;
  if (!base::DecodeHex(*digits, out)) return ErrSyntax;
  value = std::move(out);
  return {};
}

Error Bytes::UnmarshalJSON(std::string_view json) {
  return FromJSON(json, "hexutil.Bytes", [this](std::string_view t) { return UnmarshalText(t); });
}

Error Big::UnmarshalText(std::string_view text) {
  auto digits = CheckNumberText(text);
  if (!digits) return digits.error();
  auto v = ParseBigDigits(*digits);
  if (!v) return v.error();
  value = std::move(*v);
  return {};
}

Error Big::UnmarshalJSON(std::string_view json) {
  return FromJSON(json, "*hexutil.Big", [this](std::string_view t) { return UnmarshalText(t); });
}

std::string U256::String() const {
  std::string digits = value.str(0, std::ios_base::hex);
  for (char& c : digits) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "0x" + digits;
}

Error U256::UnmarshalText(std::string_view text) {
  if (text.empty()) return ErrEmptyString;
  auto digits = CheckNumberText(text);
  if (!digits) return digits.error();
  // Called for its checks: with at most 64 valid digits, the loop below neither shifts bits off
  // the top nor gets -1 from Digit.
  auto v = ParseBigDigits(*digits);
  if (!v) return v.error();
  big::Uint256 out = 0;
  for (char c : *digits) out = out << 4 | static_cast<unsigned>(Digit(c));
  value = out;
  return {};
}

Error U256::UnmarshalJSON(std::string_view json) {
  if (!IsString(json)) return JSONTypeError("non-string", "*hexutil.U256");
  // Two bytes are just the quotes. An empty JSON string means zero here, while UnmarshalText
  // refuses empty text.
  if (json.size() == 2) {
    value = 0;
    return {};
  }
  Error err = UnmarshalText(json.substr(1, json.size() - 2));
  return err ? JSONTypeError(err.Message(), "*hexutil.U256", err) : Error();
}

Error Uint64::UnmarshalText(std::string_view text) {
  auto digits = CheckNumberText(text);
  if (!digits) return digits.error();
  auto v = ParseUint64Digits(*digits);
  if (!v) return v.error();
  value = *v;
  return {};
}

Error Uint64::UnmarshalJSON(std::string_view json) {
  return FromJSON(json, "hexutil.Uint64", [this](std::string_view t) { return UnmarshalText(t); });
}

Error Uint::UnmarshalText(std::string_view text) {
  Uint64 v;
  Error err = v.UnmarshalText(text);
  // Uint has the range of Uint64 and borrows its parser; only the range error is exchanged for the
  // one that belongs to this type.
  if (err == ErrUint64Range) return ErrUintRange;
  if (err) return err;
  value = v.value;
  return {};
}

Error Uint::UnmarshalJSON(std::string_view json) {
  return FromJSON(json, "hexutil.Uint", [this](std::string_view t) { return UnmarshalText(t); });
}

Error UnmarshalFixedText(std::string_view type_name, std::string_view text, std::span<std::uint8_t> out) {
  auto digits = CheckText(text);
  if (!digits) return digits.error();
  // Counted in digits: a 20-byte target wants 40. Empty text has none, so it passes only for an
  // empty target.
  if (digits->size() != 2 * out.size()) {
    return errors::Errorf("hex string has length {}, want {} for {}", digits->size(), 2 * out.size(), type_name);
  }
  // Checks every digit before the first write, so that a bad one late in the text leaves out
  // untouched.
  for (char c : *digits)
    if (Digit(c) < 0) return ErrSyntax;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The first digit of a pair is the high half: a5 gives 10 << 4 | 5 = 165.
    out[i] = static_cast<std::uint8_t>(Digit((*digits)[2 * i]) << 4 | Digit((*digits)[2 * i + 1]));
  }
  return {};
}

Error UnmarshalFixedJSON(std::string_view type_name, std::string_view json, std::span<std::uint8_t> out) {
  return FromJSON(json, type_name, [&](std::string_view t) { return UnmarshalFixedText(type_name, t, out); });
}

}  // namespace zelo::hexutil
