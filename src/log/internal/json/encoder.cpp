/*
 * Turns log field values into JSON text, appended to a buffer that the caller owns and that the
 * append calls hand back for chaining. A field is written as a key followed by one value: the key
 * writer settles the comma by looking at the last byte of the buffer, and the scalar writers add
 * no separator. Arrays go through one shared template that places brackets and commas and calls
 * the scalar writer for the elements. Strings take a quick path that tests eight bytes at a time
 * and drop to a byte-by-byte escaper only from the first suspicious spot. State kept between calls
 * is the replaceable marshal function and a zone offset cached per thread.
 */
#include "log/internal/json/encoder.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <type_traits>

namespace zelo::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// AppendEscaped tests this table before its UTF-8 branch, so a byte from 0x80 on gets validated
// only if its entry is false.
constexpr const std::array<bool, 256>& kNoEscape = noEscapeTable;

// Length of the valid UTF-8 sequence at s[i] (i points at a byte >= 0x80), or 0
// when the byte does not start one: overlong forms, surrogates, code points past
// U+10FFFF and cut sequences are all invalid.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = at(i);
  const std::size_t left = s.size() - i;
  // The test k < left comes first, so a sequence cut off by the end of s is rejected without
  // reading past it.
  auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return k < left && at(i + k) >= lo && at(i + k) <= hi;
  };
  // 0xC0 and 0xC1 could only start overlong forms of ASCII, so two-byte leads begin at 0xC2.
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    // Only the second byte needs a narrower range. After 0xE0 it starts at 0xA0, since lower
    // values would encode something below U+0800; after 0xED it stops at 0x9F, since 0xA0 would
    // begin the surrogates at U+D800.
    unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    // After 0xF0 the second byte starts at 0x90, which gives U+10000, and after 0xF4 it stops at
    // 0x8F, which gives U+10FFFF.
    unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// True when the eight bytes of x hold a control byte, '"', '\\', 0x7F or a byte
// from 0x80 on.
inline bool NeedsCare(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  // A byte below 0x20 wraps and sets its high bit, while ~x drops bytes that had it set already. A
  // borrow can spoil the next byte's result, but it starts only at a byte that is itself flagged,
  // so the answer for the whole word stays exact. The position of a flagged byte is not reliable,
  // which is why only a bool is returned.
  const std::uint64_t below_space = (x - kOnes * 0x20) & ~x;
  // The xor turns a matching byte into zero, and zero minus one is 0xFF with the high bit set. The
  // backslash test works the same way.
  const std::uint64_t quote = ((x ^ (kOnes * '"')) - kOnes) & ~(x ^ (kOnes * '"'));
  const std::uint64_t backslash = ((x ^ (kOnes * '\\')) - kOnes) & ~(x ^ (kOnes * '\\'));
  const std::uint64_t del_or_high = (x + kOnes) | x;  // 0x7F carries into the high bit
  return ((below_space | quote | backslash | del_or_high) & kHigh) != 0;
}

// The length of a prefix of s that needs no escaping, found eight bytes at a time
// (the last word overlapping the one before it, or padded with spaces when s is
// shorter than a word); s.size() when no byte needs care.
std::size_t PlainPrefix(std::string_view s) {
  const std::size_t n = s.size();
  std::uint64_t x;
  if (n < 8) {
    // Spaces need no care, so the unused bytes of the padded word cannot cause a false hit.
    x = 0x2020202020202020ULL;
    for (std::size_t k = 0; k < n; ++k) {
      x = (x & ~(std::uint64_t{0xFF} << (8 * k))) | std::uint64_t{static_cast<unsigned char>(s[k])} << (8 * k);
    }
    // The word test does not tell which byte failed, so 0 makes the caller scan a short string
    // from its start.
    return NeedsCare(x) ? 0 : n;
  }
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::memcpy(&x, s.data() + i, 8);
    if (NeedsCare(x)) return i;
  }
  // At least eight bytes exist here, so the last word can be read ending exactly at n. With n = 13
  // the loop checks bytes 0 to 7 and this reads bytes 5 to 12. The overlap has already passed, so
  // a hit lies in the tail and i = 8 is still a correct plain prefix.
  if (i < n) {
    std::memcpy(&x, s.data() + n - 8, 8);
    if (NeedsCare(x)) return i;
  }
  return n;
}

// Copies s in runs: plain bytes and valid UTF-8 only move i forward, and the run from start to i
// is flushed when something must be replaced. Bytes before first are copied unexamined, so the
// caller must already know that they need no escaping.
void AppendEscaped(std::string& dst, std::string_view s, std::size_t first) {
  std::size_t start = 0;  // start of the pending run of plain bytes
  std::size_t i = first;
  const std::size_t n = s.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (kNoEscape[c]) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      if (std::size_t len = Utf8Length(s, i); len != 0) {
        i += len;
        continue;
      }
      dst.append(s.data() + start, i - start);
      dst.append("\\ufffd", 6);
      start = ++i;
      continue;
    }
    dst.append(s.data() + start, i - start);
    switch (c) {
      case '"': dst.append("\\\"", 2); break;
      case '\\': dst.append("\\\\", 2); break;
      case '\b': dst.append("\\b", 2); break;
      case '\t': dst.append("\\t", 2); break;
      case '\n': dst.append("\\n", 2); break;
      case '\f': dst.append("\\f", 2); break;
      case '\r': dst.append("\\r", 2); break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        dst.append(esc, 6);
      }
    }
    start = ++i;
  }
  // Flushes the run that reaches the end of s; without it, text after the last escape would be
  // lost.
  dst.append(s.data() + start, n - start);
}

// The callback one must append exactly one value to the same dst, with no comma of its own. An
// empty list gives [].
template <class T, class F>
std::string& AppendList(std::string& dst, std::span<const T> list, F&& one) {
  dst.push_back('[');
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i != 0) dst.push_back(',');
    one(list[i]);
  }
  dst.push_back(']');
  return dst;
}

// Widens by signedness before formatting, so 8-bit elements come out as numbers and not as
// characters.
template <class T>
std::string& AppendIntegers(std::string& dst, std::span<const T> list) {
  return AppendList(dst, list, [&](T v) {
    if constexpr (std::is_signed_v<T>) {
      Encoder::AppendInt64(dst, v);
    } else {
      Encoder::AppendUint64(dst, v);
    }
  });
}

// The shortest digits that read back to v, laid out in fixed notation: zeros
// up to the decimal point, or "0." and zeros before them. From 2^53 on (2^24 for
// floats) std::to_chars in fixed notation would give texts of the same length
// but prefer the exact binary digits (2^60 as 1152921504606846976, not
// 1152921504606847000); its scientific form gives the shortest digits, which
// are placed here. Below that the spacing of values is at most 1, the integer
// digits are all needed, and the fixed form is already the shortest.
template <class F>
std::string& AppendShortestFixed(std::string& dst, F v) {
  // v must be finite: the parsing below relies on the scientific form with its 'e', exponent sign
  // and exponent digits.
  char sci[48];
  const char* const sci_end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
  const char* p = sci;
  // At most 309 integer digits, or "0." and 323 zeros and 17 digits below one.
  char text[360];
  char* out = text;
  if (*p == '-') *out++ = *p++;
  char digits[24];  // d[.ddd] without the point
  int n = 0;
  // For 2^60 the scientific text is 1.152921504606847e+18, which leaves 16 digits in digits and 18
  // in exp.
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  ++p;
  const bool negative_exp = *p++ == '-';
  int exp = 0;
  for (; p < sci_end; ++p) exp = exp * 10 + (*p - '0');
  // An exponent of -7 puts six zeros after the point, so the digit 1 becomes 0.0000001.
  if (negative_exp) {
    *out++ = '0';
    *out++ = '.';
    std::memset(out, '0', static_cast<std::size_t>(exp - 1));
    out += exp - 1;
    std::memcpy(out, digits, static_cast<std::size_t>(n));
    out += n;
  } else if (exp + 1 >= n) {
    // The digits end at or before the decimal point, so zeros fill the gap. For 2^60, exp + 1 - n
    // is 19 - 16, and three zeros give 1152921504606847000.
    std::memcpy(out, digits, static_cast<std::size_t>(n));
    out += n;
    std::memset(out, '0', static_cast<std::size_t>(exp + 1 - n));
    out += exp + 1 - n;
  } else {
    // The point falls inside the digits: 125 with an exponent of 1 becomes 12.5.
    std::memcpy(out, digits, static_cast<std::size_t>(exp + 1));
    out += exp + 1;
    *out++ = '.';
    std::memcpy(out, digits + exp + 1, static_cast<std::size_t>(n - exp - 1));
    out += n - exp - 1;
  }
  return dst.append(text, out);
}

// A precision of -1 means shortest digits with an exponent for very small or large values, any
// other negative precision means shortest digits in fixed notation, and zero or more means that
// many decimals.
template <class F>
std::string& AppendFloat(std::string& dst, F v, int precision) {
  // JSON has no number for NaN or the infinities, so they are written as quoted strings.
  if (std::isnan(v)) return dst.append("\"NaN\"", 5);
  if (std::isinf(v)) return v > 0 ? dst.append("\"+Inf\"", 6) : dst.append("\"-Inf\"", 6);
  std::chars_format fmt = std::chars_format::fixed;
  if (precision == -1) {
    const F a = std::abs(v);
    // Zero is excluded because it is below 1e-6 too and would otherwise be printed with an
    // exponent.
    if (a != 0 && (a < F(1e-6) || a >= F(1e21))) fmt = std::chars_format::scientific;
  }
  constexpr F kExactBelow = std::is_same_v<F, float> ? F(16777216.0f) : F(9007199254740992.0);
  if (precision < 0 && fmt == std::chars_format::fixed && std::abs(v) >= kExactBelow) {
    return AppendShortestFixed(dst, v);
  }
  char small[64];
  char* end;
  std::string big;
  // On a full buffer std::to_chars reports an error instead of cutting the text, and the branches
  // below choose a roomier way.
  auto res = precision < 0 ? std::to_chars(small, small + sizeof small, v, fmt)
                           : std::to_chars(small, small + sizeof small, v, fmt, precision);
  char* begin = small;
  if (res.ec == std::errc()) {
    end = res.ptr;
  } else if (precision < 0) {  // the shortest form of a tiny value, with a precision below -1
    return AppendShortestFixed(dst, v);
  } else {  // a long fixed text: up to 309 integer digits and the precision
    // Precision is zero or more here, so the cast cannot wrap. The 400 bytes cover the sign, the
    // integer digits and the point, and the decimals are added on top.
    big.resize(400 + static_cast<std::size_t>(precision));
    res = std::to_chars(big.data(), big.data() + big.size(), v, fmt, precision);
    begin = big.data();
    end = res.ptr;
  }
  // 1e-07 becomes 1e-7; a positive exponent keeps its form.
  if (fmt == std::chars_format::scientific && end - begin >= 4 &&
      end[-4] == 'e' && end[-3] == '-' && end[-2] == '0') {
    end[-2] = end[-1];
    --end;
  }
  return dst.append(begin, end);
}

// v must be below 100, or the first character would not be a digit.
void AppendDec2(std::string& dst, unsigned v) {
  dst.push_back(static_cast<char>('0' + v / 10));
  dst.push_back(static_cast<char>('0' + v % 10));
}

// width is a minimum: year 987 with width 4 gives 0987, while 12345 keeps its five digits. The
// digits are collected in reverse, and width must not exceed the 24 bytes of tmp.
void AppendDecWidth(std::string& dst, std::uint64_t v, int width) {
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 || n < width);
  while (n > 0) dst.push_back(tmp[--n]);
}

void AppendOffset(std::string& dst, std::int32_t offset, bool colon) {
  dst.push_back(offset < 0 ? '-' : '+');
  // Negating as unsigned keeps the most negative offset from overflowing.
  std::uint32_t a = offset < 0 ? -static_cast<std::uint32_t>(offset) : offset;
  // An offset of -19800 gives 5 hours and 30 minutes, so -0530 or -05:30. Leftover seconds are
  // dropped.
  AppendDec2(dst, a / 3600 % 100);
  if (colon) dst.push_back(':');
  AppendDec2(dst, a / 60 % 60);
}

void AppendLayout(std::string& dst, const Time& t, std::string_view layout) {
  using namespace std::chrono;
  // Adding the offset first lets the calendar arithmetic below treat local time as if it were UTC.
  const auto local = t.utc + seconds(t.offset);
  // Rounding down keeps in_day from going negative before 1970: one nanosecond before the epoch is
  // 1969-12-31 23:59:59 with a fraction of 999999999.
  const auto day = floor<days>(local);
  const year_month_day ymd(day);
  const auto in_day = local - day;  // nanoseconds since local midnight
  const auto ns = in_day.count();
  const unsigned hour = static_cast<unsigned>(ns / 3'600'000'000'000);
  const unsigned minute = static_cast<unsigned>(ns / 60'000'000'000 % 60);
  const unsigned second = static_cast<unsigned>(ns / 1'000'000'000 % 60);
  const std::uint64_t frac = static_cast<std::uint64_t>(ns % 1'000'000'000);
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const char c = layout[i];
    // A lone '%' at the end has no specifier to read, so it is copied like ordinary text.
    if (c != '%' || i + 1 == layout.size()) {
      dst.push_back(c);
      continue;
    }
    switch (layout[++i]) {
      case 'Y': {
        int y = static_cast<int>(ymd.year());
        // AppendDecWidth takes an unsigned value, so the sign is written separately and is not
        // counted in the four digits.
        if (y < 0) dst.push_back('-'), y = -y;
        AppendDecWidth(dst, static_cast<std::uint64_t>(y), 4);
        break;
      }
      case 'm': AppendDec2(dst, static_cast<unsigned>(ymd.month())); break;
      case 'd': AppendDec2(dst, static_cast<unsigned>(ymd.day())); break;
      case 'H': AppendDec2(dst, hour); break;
      case 'M': AppendDec2(dst, minute); break;
      case 'S': AppendDec2(dst, second); break;
      // The three fraction specifiers cut and do not round: 123456789 gives 123, 123456 or
      // 123456789.
      case 'L': AppendDecWidth(dst, frac / 1'000'000, 3); break;
      case 'f': AppendDecWidth(dst, frac / 1'000, 6); break;
      case 'N': AppendDecWidth(dst, frac, 9); break;
      case 'z': AppendOffset(dst, t.offset, false); break;
      case 'Z':
        if (t.offset == 0) dst.push_back('Z');
        else AppendOffset(dst, t.offset, true);
        break;
      case '%': dst.push_back('%'); break;
      // An unknown specifier is kept as written, percent sign included.
      default: dst.push_back('%'), dst.push_back(layout[i]);
    }
  }
}

enum class TimeMode { kLayout, kUnix, kMs, kMicro, kNano };

// An empty layout selects whole Unix seconds, and text that matches none of the special names is
// used as a layout pattern.
TimeMode ModeOf(std::string_view layout) {
  if (layout.empty()) return TimeMode::kUnix;
  if (layout == kTimeFormatUnixMs) return TimeMode::kMs;
  if (layout == kTimeFormatUnixMicro) return TimeMode::kMicro;
  if (layout == kTimeFormatUnixNano) return TimeMode::kNano;
  return TimeMode::kLayout;
}

void AppendTimeIn(std::string& dst, const Time& t, std::string_view layout, TimeMode mode) {
  const std::int64_t ns = t.UnixNano();
  switch (mode) {
    case TimeMode::kUnix: {
      std::int64_t s = ns / 1'000'000'000;
      // Integer division rounds toward zero, so -1 ns would give second 0; the negative remainder
      // moves it to -1.
      if (ns % 1'000'000'000 < 0) --s;  // rounded down
      Encoder::AppendInt64(dst, s);
      return;
    }
    case TimeMode::kMs: Encoder::AppendInt64(dst, ns / 1'000'000); return;
    case TimeMode::kMicro: Encoder::AppendInt64(dst, ns / 1'000); return;
    case TimeMode::kNano: Encoder::AppendInt64(dst, ns); return;
    case TimeMode::kLayout:
      dst.push_back('"');
      AppendLayout(dst, t, layout);
      dst.push_back('"');
      return;
  }
}

// Digits of v written backwards ending at end; returns the new start.
char* FormatIntBack(char* end, std::uint64_t v) {
  // The loop below writes nothing for zero, so the single digit is written here.
  if (v == 0) {
    *--end = '0';
    return end;
  }
  while (v > 0) *--end = static_cast<char>('0' + v % 10), v /= 10;
  return end;
}

// The fraction of v with prec digits, trailing zeros dropped; returns the new start
// and leaves the integer part in v.
char* FormatFracBack(char* end, std::uint64_t& v, int prec) {
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    const auto digit = v % 10;
    // Printing starts at the first non-zero digit from the right, which drops trailing zeros. With
    // v = 1500000 and prec = 6 the result is .5 and v ends as 1.
    print = print || digit != 0;
    if (print) *--end = static_cast<char>('0' + digit);
    // Runs for skipped digits too, otherwise v would not be reduced to its integer part.
    v /= 10;
  }
  if (print) *--end = '.';
  return end;
}

// Fills buf from its end backwards and returns the length n, so the text starts at buf + sizeof
// buf - n and has no terminator. Units are therefore written before their numbers, and seconds
// before minutes and hours.
std::size_t FormatDuration(char (&buf)[40], std::int64_t d) {
  char* const end = buf + sizeof buf;
  char* w = end;
  std::uint64_t u = static_cast<std::uint64_t>(d);
  const bool neg = d < 0;
  // Negating the unsigned copy gives the right magnitude even for the smallest int64 value, which
  // has no positive counterpart.
  if (neg) u = -u;
  // Below one second a single unit is used, chosen so that the integer part is not zero: 1500 ns
  // becomes 1.5µs.
  if (u < 1'000'000'000) {
    int prec = 0;
    *--w = 's';
    if (u == 0) {
      *--w = '0';
      return static_cast<std::size_t>(end - w);
    }
    if (u < 1'000) {
      *--w = 'n';
    } else if (u < 1'000'000) {
      // The micro sign takes two UTF-8 bytes, and writing backwards means its second byte goes in
      // first.
      prec = 3;
      *--w = '\xB5';  // U+00B5, the micro sign
      *--w = '\xC2';
    } else {
      prec = 6;
      *--w = 'm';
    }
    w = FormatFracBack(w, u, prec);
    w = FormatIntBack(w, u);
  } else {
    *--w = 's';
    // Leaves whole seconds in u. For 5430.5 s the fraction is .5 and u is 5430, then 30 seconds,
    // 30 minutes and 1 hour follow, giving 1h30m30.5s.
    w = FormatFracBack(w, u, 9);
    w = FormatIntBack(w, u % 60);
    u /= 60;
    if (u > 0) {
      *--w = 'm';
      w = FormatIntBack(w, u % 60);
      u /= 60;
      if (u > 0) {
        *--w = 'h';
        w = FormatIntBack(w, u);
      }
    }
  }
  if (neg) *--w = '-';
  return static_cast<std::size_t>(end - w);
}

// An address of 16 bytes whose first 12 are ::ffff: is IPv4-mapped.
bool IsMapped(std::span<const std::uint8_t> ip) {
  static constexpr std::uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return ip.size() == 16 && std::memcmp(ip.data(), kPrefix, 12) == 0;
}

void AppendDotted(std::string& dst, const std::uint8_t* b) {
  for (int i = 0; i < 4; ++i) {
    if (i != 0) dst.push_back('.');
    Encoder::AppendUint64(dst, b[i]);
  }
}

void AppendHexBytes(std::string& dst, std::span<const std::uint8_t> b) {
  for (std::uint8_t x : b) dst.push_back(kHex[x >> 4]), dst.push_back(kHex[x & 0xF]);
}

// Writes the text without quotes. A length other than 0, 4 or 16 gives '?' and the raw bytes in
// hexadecimal, so a malformed address still shows up in the log.
void AppendIPText(std::string& dst, std::span<const std::uint8_t> ip) {
  if (ip.empty()) {
    dst.append("<nil>");
    return;
  }
  if (ip.size() == 4) return AppendDotted(dst, ip.data());
  if (IsMapped(ip)) return AppendDotted(dst, ip.data() + 12);
  if (ip.size() != 16) {
    dst.push_back('?');
    AppendHexBytes(dst, ip);
    return;
  }
  // RFC 5952: the longest run of two or more zero groups (the first of equal runs)
  // becomes "::"; groups in lowercase hexadecimal without leading zeros.
  unsigned group[8];
  // Address bytes are in network order, so 0x20 and 0x01 form the group 0x2001.
  for (int i = 0; i < 8; ++i) group[i] = unsigned{ip[2 * i]} << 8 | ip[2 * i + 1];
  // Starting at length 1 with a strict comparison keeps a single zero group from being shortened
  // and lets the first of two equal runs win.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (group[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && group[j] == 0) ++j;
    if (j - i > best_len) best = i, best_len = j - i;
    i = j;
  }
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      dst.append("::");
      // Goes to the last group of the run, and the loop's own increment then steps past it.
      i += best_len - 1;
      continue;
    }
    // The "::" already separates the group after it. For 2001:db8::1 best is 2 and best_len is 5,
    // so group 7 gets no extra colon. With no run, best + best_len is 0, a position that gets no
    // colon anyway.
    if (i != 0 && i != best + best_len) dst.push_back(':');
    char tmp[4];
    auto res = std::to_chars(tmp, tmp + 4, group[i], 16);
    dst.append(tmp, res.ptr);
  }
}

// The length of a mask that is a run of ones followed by zeros, or -1.
int PrefixLength(std::span<const std::uint8_t> mask) {
  int n = 0;
  std::size_t i = 0;
  for (; i < mask.size() && mask[i] == 0xff; ++i) n += 8;
  if (i < mask.size()) {
    std::uint8_t b = mask[i];
    while (b & 0x80) ++n, b = static_cast<std::uint8_t>(b << 1);
    // A bit left after the leading ones are shifted out means the ones are not contiguous, as with
    // 0xF1.
    if (b != 0) return -1;
    for (++i; i < mask.size(); ++i)
      if (mask[i] != 0) return -1;
  }
  return n;
}

void AppendPrefixText(std::string& dst, const IPPrefix& pfx) {
  std::span<const std::uint8_t> ip = pfx.ip, mask = pfx.mask;
  if (IsMapped(ip)) ip = ip.subspan(12);
  // An IPv4 address may come with a mask in 16-byte form, whose last four bytes are the ones that
  // apply.
  if (ip.size() == 4 && mask.size() == 16) mask = mask.subspan(12);
  // This check also bounds the loop below, since net has room for 16 bytes and mask is indexed by
  // the length of ip.
  if ((ip.size() != 4 && ip.size() != 16) || mask.size() != ip.size()) {
    dst.append("<nil>");
    return;
  }
  std::uint8_t net[16];
  for (std::size_t i = 0; i < ip.size(); ++i) net[i] = ip[i] & mask[i];
  AppendIPText(dst, {net, ip.size()});
  dst.push_back('/');
  if (int len = PrefixLength(mask); len >= 0) {
    Encoder::AppendInt64(dst, len);
  } else {
    AppendHexBytes(dst, mask);
  }
}

}  // namespace


// Standard exceptions, from the value's own conversion or from dump meeting invalid UTF-8, become
// an error result, so they do not escape into the logging call.
Result<std::string> DefaultMarshal(const Any& v) {
  try {
    nlohmann::json j;
    v.to_json(v.ptr, j);
    return j.dump();
  } catch (const std::exception& e) {
    return std::unexpected(errors::New(e.what()));
  }
}

// AppendInterface reads this on each call without a lock, so replace it before other threads start
// encoding.
MarshalFunc JSONMarshalFunc = &DefaultMarshal;

Time Time::Local(std::chrono::sys_time<std::chrono::nanoseconds> t) {
  // Rounding down, not toward zero, picks the right second for times before 1970.
  const std::time_t secs = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
  std::tm tm{};
  Time out{t, 0};
  // If the conversion fails, the offset stays 0 and the time is shown as UTC.
  if (localtime_r(&secs, &tm) != nullptr) out.offset = static_cast<std::int32_t>(tm.tm_gmtoff);
  return out;
}

Time Time::Now() {
  using namespace std::chrono;
  const auto now = time_point_cast<nanoseconds>(system_clock::now());
  // Zone offsets change on whole minutes: each thread asks the zone rules (which
  // glibc serves under a lock) once per minute.
  thread_local std::int64_t cached_minute = std::numeric_limits<std::int64_t>::min();
  thread_local std::int32_t cached_offset = 0;
  const std::int64_t minute = floor<minutes>(now).time_since_epoch().count();
  // Testing for inequality also refreshes the offset when the system clock is set back.
  if (minute != cached_minute) {
    cached_offset = Local(now).offset;
    cached_minute = minute;
  }
  return Time{now, cached_offset};
}

// Only a '{' as the last byte suppresses the comma, so an empty buffer gets one too. The caller
// must append exactly one value next.
Encoder::Buf& Encoder::AppendKey(Buf& dst, std::string_view key) {
  if (dst.empty() || dst.back() != '{') dst.push_back(',');
  AppendString(dst, key);
  dst.push_back(':');
  return dst;
}

Encoder::Buf& Encoder::AppendString(Buf& dst, std::string_view s) {
  dst.push_back('"');
  const std::size_t n = s.size();
  // The word test is cautious and may stop early, so the loop below advances byte by byte with the
  // table, which has the final say on what is plain.
  std::size_t i = PlainPrefix(s);
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  while (i < n && kNoEscape[p[i]]) ++i;
  if (i == n) {
    dst.append(s.data(), n);
  } else {
    AppendEscaped(dst, s, i);
  }
  dst.push_back('"');
  return dst;
}

Encoder::Buf& Encoder::AppendStrings(Buf& dst, std::span<const std::string> list) {
  return AppendList(dst, list, [&](const std::string& s) { AppendString(dst, s); });
}
Encoder::Buf& Encoder::AppendStrings(Buf& dst, std::span<const std::string_view> list) {
  return AppendList(dst, list, [&](std::string_view s) { AppendString(dst, s); });
}

Encoder::Buf& Encoder::AppendBytes(Buf& dst, std::span<const std::uint8_t> b) {
  return AppendString(dst, {reinterpret_cast<const char*>(b.data()), b.size()});
}

Encoder::Buf& Encoder::AppendBool(Buf& dst, bool b) {
  return b ? dst.append("true", 4) : dst.append("false", 5);
}
Encoder::Buf& Encoder::AppendBools(Buf& dst, std::span<const bool> list) {
  return AppendList(dst, list, [&](bool b) { AppendBool(dst, b); });
}

Encoder::Buf& Encoder::AppendInt64(Buf& dst, std::int64_t v) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room.
  char tmp[24];
  auto res = std::to_chars(tmp, tmp + sizeof tmp, v);
  return dst.append(tmp, res.ptr);
}
Encoder::Buf& Encoder::AppendUint64(Buf& dst, std::uint64_t v) {
  char tmp[24];
  auto res = std::to_chars(tmp, tmp + sizeof tmp, v);
  return dst.append(tmp, res.ptr);
}

Encoder::Buf& Encoder::AppendInts(Buf& dst, std::span<const long long> list) { return AppendIntegers(dst, list); }
Encoder::Buf& Encoder::AppendInts8(Buf& dst, std::span<const std::int8_t> list) { return AppendIntegers(dst, list); }
Encoder::Buf& Encoder::AppendInts16(Buf& dst, std::span<const std::int16_t> list) { return AppendIntegers(dst, list); }
Encoder::Buf& Encoder::AppendInts32(Buf& dst, std::span<const std::int32_t> list) { return AppendIntegers(dst, list); }
Encoder::Buf& Encoder::AppendInts64(Buf& dst, std::span<const std::int64_t> list) { return AppendIntegers(dst, list); }
Encoder::Buf& Encoder::AppendUints(Buf& dst, std::span<const unsigned long long> list) { return AppendIntegers(dst, list); }
Encoder::Buf& Encoder::AppendUints16(Buf& dst, std::span<const std::uint16_t> list) { return AppendIntegers(dst, list); }
Encoder::Buf& Encoder::AppendUints32(Buf& dst, std::span<const std::uint32_t> list) { return AppendIntegers(dst, list); }
Encoder::Buf& Encoder::AppendUints64(Buf& dst, std::span<const std::uint64_t> list) { return AppendIntegers(dst, list); }

// The value stays a float so that its own shortest digits are found: 0.1f gives 0.1, whereas
// widened to double it would give 0.10000000149011612.
Encoder::Buf& Encoder::AppendFloat32(Buf& dst, float v, int precision) { return AppendFloat(dst, v, precision); }
Encoder::Buf& Encoder::AppendFloat64(Buf& dst, double v, int precision) { return AppendFloat(dst, v, precision); }
Encoder::Buf& Encoder::AppendFloats32(Buf& dst, std::span<const float> list, int precision) {
  return AppendList(dst, list, [&](float v) { AppendFloat(dst, v, precision); });
}
Encoder::Buf& Encoder::AppendFloats64(Buf& dst, std::span<const double> list, int precision) {
  return AppendList(dst, list, [&](double v) { AppendFloat(dst, v, precision); });
}

Encoder::Buf& Encoder::AppendTime(Buf& dst, const Time& t, std::string_view layout) {
  AppendTimeIn(dst, t, layout, ModeOf(layout));
  return dst;
}
Encoder::Buf& Encoder::AppendTimes(Buf& dst, std::span<const Time> list, std::string_view layout) {
  // Resolved once, so the layout is not compared with the special names again for each element.
  const TimeMode mode = ModeOf(layout);
  return AppendList(dst, list, [&](const Time& t) { AppendTimeIn(dst, t, layout, mode); });
}

// use_int takes precedence over format, and a format other than "int" or "string" gives a
// floating-point number. With a unit of one millisecond, 1500 microseconds become 1 as an integer
// and 1.5 otherwise. The unit must not be zero for the integer form, and the string form ignores
// it.
Encoder::Buf& Encoder::AppendDuration(Buf& dst, std::chrono::nanoseconds d, std::chrono::nanoseconds unit,
                                      std::string_view format, bool use_int, int precision) {
  if (use_int || format == "int") return AppendInt64(dst, d.count() / unit.count());
  if (format == "string") {
    char buf[40];
    const std::size_t n = FormatDuration(buf, d.count());
    dst.push_back('"');
    dst.append(buf + sizeof buf - n, n);
    dst.push_back('"');
    return dst;
  }
  return AppendFloat64(dst, static_cast<double>(d.count()) / static_cast<double>(unit.count()), precision);
}
Encoder::Buf& Encoder::AppendDurations(Buf& dst, std::span<const std::chrono::nanoseconds> list,
                                       std::chrono::nanoseconds unit, std::string_view format, bool use_int,
                                       int precision) {
  return AppendList(dst, list,
                    [&](std::chrono::nanoseconds d) { AppendDuration(dst, d, unit, format, use_int, precision); });
}

// On success the marshaler's text is inserted as it is, so it must be one complete JSON value. A
// failure is written as an escaped string instead, which keeps the surrounding object valid.
Encoder::Buf& Encoder::AppendInterface(Buf& dst, const Any& v) {
  Result<std::string> text = JSONMarshalFunc(v);
  if (!text) return AppendString(dst, "marshaling error: " + text.error().Message());
  return dst.append(*text);
}

// The address text holds only digits, letters and a few marks that JSON does not escape, so the
// quotes are added directly without AppendString.
Encoder::Buf& Encoder::AppendIPAddr(Buf& dst, IPAddr ip) {
  dst.push_back('"');
  AppendIPText(dst, ip.ip);
  dst.push_back('"');
  return dst;
}
Encoder::Buf& Encoder::AppendIPAddrs(Buf& dst, std::span<const IPAddr> list) {
  return AppendList(dst, list, [&](IPAddr ip) { AppendIPAddr(dst, ip); });
}
Encoder::Buf& Encoder::AppendIPPrefix(Buf& dst, const IPPrefix& pfx) {
  dst.push_back('"');
  AppendPrefixText(dst, pfx);
  dst.push_back('"');
  return dst;
}
Encoder::Buf& Encoder::AppendIPPrefixes(Buf& dst, std::span<const IPPrefix> list) {
  return AppendList(dst, list, [&](const IPPrefix& p) { AppendIPPrefix(dst, p); });
}

// Accepts an address of any length; an empty one gives an empty string.
Encoder::Buf& Encoder::AppendMACAddr(Buf& dst, MACAddr mac) {
  dst.push_back('"');
  for (std::size_t i = 0; i < mac.addr.size(); ++i) {
    if (i != 0) dst.push_back(':');
    dst.push_back(kHex[mac.addr[i] >> 4]);
    dst.push_back(kHex[mac.addr[i] & 0xF]);
  }
  dst.push_back('"');
  return dst;
}

// Merges the fields of an already encoded object into dst. The leading '{' of o is dropped because
// dst has its own, and a comma is added only when dst holds more than that one byte: {"a":1
// followed by {"b":2 gives {"a":1,"b":2. A closing brace in o is copied along.
Encoder::Buf& Encoder::AppendObjectData(Buf& dst, std::string_view o) {
  if (!o.empty() && o.front() == '{') {
    if (dst.size() > 1) dst.push_back(',');
    o.remove_prefix(1);
  } else if (dst.size() > 1) {
    dst.push_back(',');
  }
  return dst.append(o);
}

// Gives the same text as AppendIPAddr but without the quotes, for use outside JSON.
std::string IPString(IPAddr ip) {
  std::string s;
  AppendIPText(s, ip.ip);
  return s;
}

std::string IPPrefixString(const IPPrefix& pfx) {
  std::string s;
  AppendPrefixText(s, pfx);
  return s;
}

std::string DurationString(std::chrono::nanoseconds d) {
  char buf[40];
  const std::size_t n = FormatDuration(buf, d.count());
  // FormatDuration leaves its text at the end of buf, so the copy starts n bytes before the end.
  return std::string(buf + sizeof buf - n, n);
}

}  // namespace zelo::json
