// The JSON reader and writer under the JSON-RPC messages: a scanner that finds one
// complete value in a text and hands it back as raw text, string decoding, string
// writing with HTML-sensitive characters escaped, compaction of raw values, and the
// generic value form (nlohmann::json) as a node's error data is read and written.
//
// Reading follows the usual JSON reader's rules: invalid UTF-8 and lone surrogate
// escapes in strings become U+FFFD, numbers of the generic form are floating point,
// duplicate object keys keep the last value, nesting deeper than 10,000 is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "errors/error.h"

namespace zelo::rpc {

// Every syntax error of the reader wraps this one; its own text names the offending
// byte and where it was met ("invalid character 'x' looking for beginning of value").
inline const Error ErrJSONSyntax = errors::New("invalid JSON");
// The text ended inside a value.
inline const Error ErrUnexpectedEOF = errors::New("unexpected EOF");

inline constexpr int maxJSONDepth = 10000;
// Generic values (a node's error data) nest at most this deep: their copies and
// their writing recurse.
inline constexpr int maxGenericDepth = 1000;

// Finds the first JSON value in text after white space. On success returns the raw
// value (no surrounding white space) and sets *end just past it; what follows is
// not looked at. A text of white space only gives errors::ErrEOF, a text that ends
// inside the value ErrUnexpectedEOF, anything else that is not JSON a syntax error.
Result<std::string_view> ScanValue(std::string_view text, std::size_t* end = nullptr);

// Scans one JSON value that arrives in pieces, keeping its place between them, with
// the rules and the errors of ScanValue. It is fed the value's bytes from its first
// one on, each byte once.
class valueScanner {
 public:
  // Takes bytes up to the end of the value and returns how many it took: all of
  // them while the value goes on. A number ends at the first byte that cannot
  // continue it, which it does not take; any other value ends with its last byte.
  // After a syntax error err() holds it and nothing more is taken.
  std::size_t Feed(std::string_view bytes);
  // The value is complete.
  bool done() const { return st_ == St::done; }
  const Error& err() const { return err_; }
  // The input ended after what was fed: a number is complete there; any other
  // unfinished value fails with ErrUnexpectedEOF.
  Error End();

 private:
  enum class St : unsigned char {
    value, arrayFirst, objectFirst, key, colon, after, str, esc, hex, literal,
    minus, zero, integer, dot, fraction, exp, expSign, expDigits, done, failed,
  };
  bool Step(unsigned char c);  // false: c is not taken (a number ended at it, or an error)
  bool BeginValue(unsigned char c);
  bool Fail(unsigned char c, std::string_view where);
  void EndValue() { st_ = stack_.empty() ? St::done : St::after; }

  St st_ = St::value;
  bool key_ = false;            // the string is an object key
  std::uint8_t n_ = 0;          // hex digits left, or the place in the literal
  const char* word_ = nullptr;  // the literal
  std::vector<char> stack_;     // the open containers: '{' or '['
  Error err_;
};

// True for JSON white space (space, tab, carriage return, line feed).
inline bool IsJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The contents of a JSON string literal (quotes included in raw, already scanned).
std::string DecodeString(std::string_view raw);

// Appends s as a JSON string literal: quotes, backslash and control characters
// escaped, '<', '>', '&', U+2028 and U+2029 written as \u escapes, invalid UTF-8
// written as \ufffd.
void AppendString(std::string& out, std::string_view s);

// Appends a scanned raw value without insignificant white space and with '<', '>',
// '&', U+2028 and U+2029 inside its strings written as \u escapes.
void AppendCompact(std::string& out, std::string_view raw);

// A scanned raw value in the generic form: objects, arrays, strings, booleans,
// null, and every number as a double. A number beyond the double range is refused
// with the type-mismatch error, nesting deeper than maxGenericDepth with
// "json: value nested deeper than 1000 levels".
Result<nlohmann::json> DecodeGeneric(std::string_view raw);

// Appends a generic value as compact JSON: object keys in byte order, strings as
// AppendString, floating-point numbers in their shortest form ("1", "0.5", "1e+21",
// "1e-7"). NaN and infinities are refused.
Error AppendGeneric(std::string& out, const nlohmann::json& value);

// The name of a raw value's kind as type-mismatch errors print it: "object",
// "array", "string", "number", "bool", "null" (the number's text for numbers when
// with_number_text is set: "number 1.5").
std::string KindOf(std::string_view raw, bool with_number_text = false);

}  // namespace zelo::rpc
