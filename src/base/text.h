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
