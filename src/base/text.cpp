#include "base/text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace zelo::base {

namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when invalid.
std::size_t DecodeRune(std::string_view s, std::size_t i, char32_t& rune) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t b0 = byte(i);
  std::size_t len;
  char32_t min;
  if (b0 < 0x80) {
    rune = b0;
    return 1;
  } else if ((b0 & 0xe0) == 0xc0) {
    len = 2, rune = b0 & 0x1f, min = 0x80;
  } else if ((b0 & 0xf0) == 0xe0) {
    len = 3, rune = b0 & 0x0f, min = 0x800;
  } else if ((b0 & 0xf8) == 0xf0) {
    len = 4, rune = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
    rune = rune << 6 | (byte(i + k) & 0x3f);
  }
  if (rune < min || rune > 0x10ffff || (rune >= 0xd800 && rune <= 0xdfff)) return 0;
  return len;
}

struct Range {
  char32_t lo, hi;
};

constexpr Range kPrintable[] = {
#include "base/printable_ranges.inc"
};

// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool Printable(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7f;
  auto it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), r,
                             [](char32_t x, const Range& range) { return x < range.lo; });
  return it != std::begin(kPrintable) && r <= (it - 1)->hi;
}

// Appends s to out with the non-printing characters escaped; with quoting, also
// the double quote and the backslash.
void AppendEscaped(std::string& out, std::string_view s, bool quoting) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t rune;
    std::size_t len = DecodeRune(s, i, rune);
    if (len == 0) {
      out += fmt::format("\\x{:02x}", static_cast<std::uint8_t>(s[i]));
      ++i;
      continue;
    }
    if (quoting && (rune == '\\' || rune == '"')) {
      out += '\\';
      out += static_cast<char>(rune);
    } else if (Printable(rune)) {
      out.append(s.substr(i, len));
    } else {
      switch (rune) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (rune < 0x80) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned>(rune));
          } else if (rune < 0x10000) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(rune));
          } else {
            out += fmt::format("\\U{:08x}", static_cast<unsigned>(rune));
          }
      }
    }
    i += len;
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  AppendEscaped(out, s, /*quoting=*/true);
  out += '"';
  return out;
}

std::string EscapeNonPrinting(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendEscaped(out, s, /*quoting=*/false);
  return out;
}

}  // namespace zelo::base
