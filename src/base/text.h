// Text forms shared by the programs' output formats.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace zelo::base {

// A double-quoted string with escapes: \a \b \f \n \r \t \v \\ \", other control
// characters and bytes that are not valid UTF-8 as \xNN, every other character that
// is not printable as \uNNNN or \UNNNNNNNN. Printable are letters, marks, numbers,
// punctuation, symbols and the ASCII space only (U+00A0, U+200B and the other
// spaces and format characters are escaped); printable UTF-8 is kept as it stands.
std::string Quote(std::string_view s);

// s without quotes, its non-printing characters and invalid bytes escaped as Quote
// escapes them; printable characters, the double quote and the backslash included,
// are kept as they stand. For echoing outside names on a line of their own.
std::string EscapeNonPrinting(std::string_view s);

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
