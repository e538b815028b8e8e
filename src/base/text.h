// Text forms shared by the programs' output formats.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace zelo::base {

// A double-quoted string with escapes: \a \b \f \n \r \t \v \\ \", other control
// characters and bytes that are not valid UTF-8 as \xNN, non-printing runes as
// \uNNNN; printable UTF-8 is kept as it stands.
std::string Quote(std::string_view s);

// Decodes the UTF-8 sequence at s[i] into rune: its length (1 for ASCII), or 0 when
// the bytes there are not valid UTF-8 (overlong forms, surrogates and values above
// U+10FFFF are not).
std::size_t DecodeRune(std::string_view s, std::size_t i, char32_t& rune);

// False for the C0 and C1 controls, DEL, the soft hyphen, the line and paragraph
// separators, the byte-order mark and noncharacters.
bool Printable(char32_t r);

// A list as its elements separated by single spaces inside square brackets: [a b c].
template <class Range>
std::string List(const Range& items) {
  std::string out = "[";
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ' ';
    first = false;
    out += fmt::format("{}", item);
  }
  out += ']';
  return out;
}

}  // namespace zelo::base
