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
// Decodes the UTF-8 sequence at s[i] into rune: its length (1 for ASCII), or 0 when
// the bytes there are not valid UTF-8 (overlong forms, surrogates and values above
// U+10FFFF are not).
std::size_t DecodeRune(std::string_view s, std::size_t i, char32_t& rune);

// The character that stands for text that does not decode.
inline constexpr char32_t ReplacementRune = 0xfffd;

// Appends rune (a Unicode scalar value) to out as UTF-8.
void AppendRune(std::string& out, char32_t rune);

// A JSON string escape decoded: the bytes it takes after the backslash and the
// character it stands for.
struct JSONEscape {
  std::size_t length = 0;  // 0: no escape; see bad
  char32_t rune = 0;
  std::size_t bad = 0;  // with length 0, the offset of the first wrong byte (the size when cut short)
};

// Decodes the escape at the front of s, the text after a backslash: one of
// " \ / b f n r t (length 1) or \u with four hexadecimal digits (length 5). A high
// surrogate followed at once by an escaped low one is the pair's character (length
// 11); a lone surrogate stands for ReplacementRune. bad is 0 for a wrong letter, 1
// to 4 for a wrong digit. Reads at most 11 bytes of s.
JSONEscape DecodeJSONEscape(std::string_view s);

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
