/*
 * Converts between UTF-8 and code points, decodes JSON escapes and writes strings with their
 * unprintable parts escaped. Quote and EscapeNonPrinting both run AppendEscaped, which walks the
 * input with DecodeRune and asks Printable which characters may stand as they are. Malformed input
 * shows as a zero length, or as escaped bytes in the output, and nothing is kept between calls.
 */
#include "base/text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace zelo::base {

// The caller must keep i below s.size(), since the first byte is read before any length check. On
// failure rune may already hold a partial value.
std::size_t DecodeRune(std::string_view s, std::size_t i, char32_t& rune) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t b0 = byte(i);
  std::size_t len;
  char32_t min;
  if (b0 < 0x80) {
    rune = b0;
    return 1;
  } else if ((b0 & 0xe0) == 0xc0) {
    // min is the smallest value that needs this many bytes. The pair c0 80 decodes to 0, below
    // 0x80, and is refused at the end as overlong.
    len = 2, rune = b0 & 0x1f, min = 0x80;
  } else if ((b0 & 0xf0) == 0xe0) {
    len = 3, rune = b0 & 0x0f, min = 0x800;
  } else if ((b0 & 0xf8) == 0xf0) {
    len = 4, rune = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte with no lead byte, or f8 and above, starts no sequence.
    return 0;
  }
  // Has to come before the loop, which reads up to len - 1 further bytes.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
    // Each continuation byte adds six bits: e2 82 ac goes from 0x2 to 0x82 to 0x20ac.
    rune = rune << 6 | (byte(i + k) & 0x3f);
  }
  if (rune < min || rune > 0x10ffff || (rune >= 0xd800 && rune <= 0xdfff)) return 0;
  return len;
}

void AppendRune(std::string& out, char32_t rune) {
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    out += static_cast<char>(0xc0 | rune >> 6);
    out += static_cast<char>(0x80 | (rune & 0x3f));
  } else if (rune < 0x10000) {
    out += static_cast<char>(0xe0 | rune >> 12);
    out += static_cast<char>(0x80 | (rune >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (rune & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | rune >> 18);
    out += static_cast<char>(0x80 | (rune >> 12 & 0x3f));
    out += static_cast<char>(0x80 | (rune >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (rune & 0x3f));
  }
}

namespace {

// The four hexadecimal digits of a \u escape at s[at]: their value, or the offset
// of the first byte that is not a digit (s.size() when s ends first).
bool Hex4(std::string_view s, std::size_t at, char32_t& value, std::size_t& bad) {
  value = 0;
  for (std::size_t k = at; k < at + 4; ++k) {
    // A position past the end reads as NUL, which is no digit, so a text cut short fails with bad
    // at s.size().
    const char c = k < s.size() ? s[k] : '\0';
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) {
      bad = std::min(k, s.size());
      return false;
    }
    value = value << 4 | static_cast<char32_t>(d);
  }
  return true;
}

}  // namespace

JSONEscape DecodeJSONEscape(std::string_view s) {
  if (s.empty()) return {};
  switch (s[0]) {
    case '"': case '\\': case '/': return {1, static_cast<char32_t>(s[0])};
    case 'b': return {1, '\b'};
    case 'f': return {1, '\f'};
    case 'n': return {1, '\n'};
    case 'r': return {1, '\r'};
    case 't': return {1, '\t'};
    case 'u': break;
    default: return {};
  }
  JSONEscape e{5};
  // The offset counts from the letter u at 0, so a wrong first digit gives 1.
  if (!Hex4(s, 1, e.rune, e.bad)) return {0, 0, e.bad};
  if (e.rune >= 0xdc00 && e.rune < 0xe000) {
    e.rune = ReplacementRune;
  } else if (e.rune >= 0xd800 && e.rune < 0xdc00) {
    // A high surrogate counts only when an escaped low one follows at once;
    // otherwise what follows is read on its own.
    char32_t low = 0;
    // A failed second half is no error for the first: its offset is dropped and length stays 5, so
    // the caller meets the next escape by itself.
    std::size_t unused = 0;
    if (s.size() >= 11 && s[5] == '\\' && s[6] == 'u' && Hex4(s, 7, low, unused) && low >= 0xdc00 && low < 0xe000) {
      // Each half carries ten bits: d83d and de00 give 0x10000 + 0xf400 + 0x200 = 0x1f600.
      e.rune = 0x10000 + ((e.rune - 0xd800) << 10) + (low - 0xdc00);
      e.length = 11;
    } else {
      e.rune = ReplacementRune;
    }
  }
  return e;
}

namespace {

struct Range {
  char32_t lo, hi;
};

// Printable does a binary search here, so the ranges must be in ascending order and must not
// overlap.
constexpr Range kPrintable[] = {
#include "base/printable_ranges.inc"
};

}  // namespace

// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool Printable(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7f;
  // Finds the first range that starts after r, so only the one before it can contain r. Getting
  // the first range back means r lies below the whole table.
  auto it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), r,
                             [](char32_t x, const Range& range) { return x < range.lo; });
  return it != std::begin(kPrintable) && r <= (it - 1)->hi;
}

namespace {

// Appends s to out with the non-printing characters escaped; with quoting, also
// the double quote and the backslash.
void AppendEscaped(std::string& out, std::string_view s, bool quoting) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t rune;
    std::size_t len = DecodeRune(s, i, rune);
    if (len == 0) {
      out += fmt::format("\\x{:02x}", static_cast<std::uint8_t>(s[i]));
      // Skips one byte only, so a valid character right after a bad byte is still read.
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
