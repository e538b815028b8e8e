/*
 * Checks, decodes and writes JSON text in separate steps. Scanner walks a complete text and
 * valueScanner takes the same grammar byte by byte; both keep the open containers on a heap vector
 * instead of recursing, and both build their syntax errors through the same helper. The decoding
 * side (DecodeString, AppendCompact, DecodeGeneric) looks ahead without checking bounds or
 * grammar, so its input must be a raw value that has already been scanned. AppendGeneric and
 * AppendString go the other way, from values to text, and need no scan first.
 */
#include "chainapi/rpc/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "chainapi/common/hexutil/hexutil.h"

namespace zelo::rpc {
namespace {

// The offending byte as syntax errors show it.
std::string QuoteChar(unsigned char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  if (c >= 0x20 && c < 0x7f) return fmt::format("'{}'", static_cast<char>(c));
  // Every other byte is shown in hex, so the message stays printable ASCII: a line feed gives
  // '\x0a', and a multi-byte UTF-8 character shows just the one byte that was met.
  return fmt::format("'\\x{:02x}'", c);
}

// Both scanners build their messages here, which keeps the wording equal and lets a caller test
// for ErrJSONSyntax whatever the text says.
Error SyntaxError(unsigned char c, std::string_view where) {
  return errors::Wrap(ErrJSONSyntax, fmt::format("invalid character {} {}", QuoteChar(c), where));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Checks the grammar of one value in a text held whole. It decodes nothing: the result is a slice
// of the input, and problems such as lone surrogates or invalid UTF-8 are left to DecodeString.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  // The outer loop reads one scalar or opening bracket per turn; the inner loop then closes
  // containers until another value is due. For [1,{"a":2}] the outer loop runs four times: at '[',
  // 1, '{' and 2. The inner loop pops both containers after the 2 and returns once the stack is
  // empty.
  Result<std::string_view> Value(std::size_t* end) {
    SkipSpace();
    // Nothing but white space is reported apart from a value cut short, so a caller can tell a
    // clean end of input from a truncated one.
    if (i_ == s_.size()) return std::unexpected(errors::ErrEOF);
    std::size_t start = i_;
    // stack_ holds the open containers: '{' or '['.
    for (;;) {
      if (Error err = ScalarOrOpen()) return std::unexpected(err);
      // After a value (or an opened container) close what can be closed.
      for (;;) {
        if (stack_.empty()) {
          if (end) *end = i_;
          return s_.substr(start, i_ - start);
        }
        // Right after an opening bracket a closing one is legal but a comma is not, so this case
        // must be handled before the general one below. Clearing the flag here keeps it from
        // applying again after the first element.
        if (opened_) {
          // Just opened a container: an immediate close or the first element.
          opened_ = false;
          SkipSpace();
          if (i_ == s_.size()) return std::unexpected(ErrUnexpectedEOF);
          char want_close = stack_.back() == '{' ? '}' : ']';
          if (s_[i_] == want_close) {
            ++i_;
            stack_.pop_back();
            continue;
          }
          if (stack_.back() == '{') {
            if (Error err = Key()) return std::unexpected(err);
          }
          break;
        }
        SkipSpace();
        if (i_ == s_.size()) return std::unexpected(ErrUnexpectedEOF);
        unsigned char c = s_[i_];
        bool object = stack_.back() == '{';
        if (c == ',') {
          ++i_;
          if (object) {
            SkipSpace();
            if (i_ == s_.size()) return std::unexpected(ErrUnexpectedEOF);
            // A closing brace is refused here, so {"a":1,} fails. An array needs no such check:
            // for [1,] the next ScalarOrOpen meets ']' and refuses it as the start of a value.
            if (s_[i_] != '"') return std::unexpected(SyntaxError(s_[i_], "looking for beginning of object key string"));
            if (Error err = Key()) return std::unexpected(err);
          }
          break;
        }
        if (c == (object ? '}' : ']')) {
          ++i_;
          stack_.pop_back();
          continue;
        }
        return std::unexpected(SyntaxError(c, object ? "after object key:value pair" : "after array element"));
      }
    }
  }

 private:
  void SkipSpace() {
    while (i_ < s_.size() && IsJSONSpace(s_[i_])) ++i_;
  }

  // An object key, the colon after it and the white space before the value.
  Error Key() {
    if (i_ == s_.size()) return ErrUnexpectedEOF;
    if (s_[i_] != '"') return SyntaxError(s_[i_], "looking for beginning of object key string");
    if (Error err = String()) return err;
    SkipSpace();
    if (i_ == s_.size()) return ErrUnexpectedEOF;
    if (s_[i_] != ':') return SyntaxError(s_[i_], "after object key");
    ++i_;
    return {};
  }

  // One scalar, or the opening bracket of a container (pushed on the stack).
  Error ScalarOrOpen() {
    SkipSpace();
    if (i_ == s_.size()) return ErrUnexpectedEOF;
    unsigned char c = s_[i_];
    switch (c) {
      case '{':
      case '[':
        // Tested before the push: 10,000 containers may be open at once and the next opening
        // bracket is refused.
        if (stack_.size() >= static_cast<std::size_t>(maxJSONDepth)) {
          return errors::Wrap(ErrJSONSyntax, "exceeded max depth");
        }
        stack_.push_back(static_cast<char>(c));
        ++i_;
        // Tells the inner loop of Value that the container is still empty; without it, the first
        // element would be taken for a missing comma.
        opened_ = true;
        return {};
      case '"':
        return String();
      case 't':
        return Literal("true");
      case 'f':
        return Literal("false");
      case 'n':
        return Literal("null");
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return Number();
        return SyntaxError(c, "looking for beginning of value");
    }
  }

  // Starts again at the first letter, which the caller has matched but not consumed. A text ending
  // early, such as "tru", is an unexpected end and not a syntax error.
  Error Literal(std::string_view word) {
    for (std::size_t k = 0; k < word.size(); ++k, ++i_) {
      if (i_ == s_.size()) return ErrUnexpectedEOF;
      if (s_[i_] != word[k]) {
        return SyntaxError(s_[i_], fmt::format("in literal {} (expecting '{}')", word, word[k]));
      }
    }
    return {};
  }

  // Expects i_ on the opening quote and leaves it just past the closing one. Bytes from 0x80 up
  // pass unchecked.
  Error String() {
    ++i_;  // opening quote
    for (;;) {
      if (i_ == s_.size()) return ErrUnexpectedEOF;
      unsigned char c = s_[i_];
      if (c == '"') {
        ++i_;
        return {};
      }
      if (c < 0x20) return SyntaxError(c, "in string literal");
      if (c != '\\') {
        ++i_;
        continue;
      }
      // A backslash always takes the next byte with it, so an escaped quote cannot end the string.
      if (++i_ == s_.size()) return ErrUnexpectedEOF;
      c = s_[i_++];
      switch (c) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          break;
        case 'u':
          for (int k = 0; k < 4; ++k, ++i_) {
            if (i_ == s_.size()) return ErrUnexpectedEOF;
            if (HexDigit(s_[i_]) < 0) return SyntaxError(s_[i_], "in \\u hexadecimal character escape");
          }
          break;
        default:
          return SyntaxError(c, "in string escape code");
      }
    }
  }

  // Requires at least one digit, which is what refuses "1." and "1e".
  Error Digits(std::string_view where) {
    if (i_ == s_.size()) return ErrUnexpectedEOF;
    if (s_[i_] < '0' || s_[i_] > '9') return SyntaxError(s_[i_], where);
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return {};
  }

  Error Number() {
    if (s_[i_] == '-') {
      ++i_;
      if (i_ == s_.size()) return ErrUnexpectedEOF;
      if (s_[i_] < '0' || s_[i_] > '9') return SyntaxError(s_[i_], "in numeric literal");
    }
    // A leading zero stands alone. In "01" the number ends after the 0: at top level the value is
    // "0" and *end points at the 1, while inside an array the 1 is refused as following an
    // element.
    if (s_[i_] == '0') {
      ++i_;
    } else {
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (Error err = Digits("after decimal point in numeric literal")) return err;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (Error err = Digits("in exponent of numeric literal")) return err;
    }
    return {};
  }

  std::string_view s_;
  // The next byte to read; apart from the checks for the end of the text, errors are reported for
  // the byte it stands on.
  std::size_t i_ = 0;
  std::vector<char> stack_;
  bool opened_ = false;
};

// Writes r as one to four UTF-8 bytes: 0x20ac becomes e2 82 ac. It does not check for surrogates,
// so DecodeString replaces lone ones before calling.
void AppendRune(std::string& out, std::uint32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xc0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3f));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xe0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (r & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (r & 0x3f));
  }
}

constexpr std::uint32_t kReplacement = 0xfffd;

// Expects four digits the scanner has already checked; HexDigit's -1 would otherwise spoil the
// whole value.
std::uint32_t Hex4(std::string_view s) {
  std::uint32_t v = 0;
  for (char c : s.substr(0, 4)) v = v << 4 | static_cast<std::uint32_t>(HexDigit(c));
  return v;
}

std::string FormatFloat(double f) {
  char buf[64];
  double a = std::fabs(f);
  // Plain notation covers 1e-6 up to but not including 1e21, and zero, which has to be excluded
  // because it is below the lower limit. This also keeps the plain form short enough for buf.
  bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
  auto r = std::to_chars(buf, buf + sizeof buf, f, exp ? std::chars_format::scientific : std::chars_format::fixed);
  std::string s(buf, r.ptr);
  if (exp) {
    // e-07 -> e-7, as the usual writer prints exponents.
    std::size_t n = s.size();
    // to_chars writes at least two exponent digits. For "1e-07" the size is 5, so positions 1 to 3
    // hold "e-0" and the zero at 3 goes, giving "1e-7"; "1e-10" does not match. Positive exponents
    // start at 21 and never have a leading zero.
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
  }
  return s;
}

}  // namespace

// The returned view points into text, which must outlive it.
Result<std::string_view> ScanValue(std::string_view text, std::size_t* end) { return Scanner(text).Value(end); }

// Offers each byte to Step and moves on only if it was taken. A refused byte always changes the
// state: in [12,3] the first comma ends the 12 and is not taken, then is offered again as the
// separator. A call made after the value is done or has failed takes nothing.
std::size_t valueScanner::Feed(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && st_ != St::done && st_ != St::failed) {
    if (st_ == St::str) {
      // The plain bytes of a string, in one go.
      while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        // These bytes need Step: the closing quote, the start of an escape, or a control character
        // to refuse.
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++i;
      }
      if (i == s.size()) break;
    }
    if (Step(static_cast<unsigned char>(s[i]))) ++i;
  }
  return i;
}

// Call it when no more input will come, since a number has no closing byte of its own. After "12"
// it marks the value done, but "1.", "-" and "[12" are still unfinished. With nothing fed it also
// gives ErrUnexpectedEOF.
Error valueScanner::End() {
  switch (st_) {
    case St::zero:
    case St::integer:
    case St::fraction:
    case St::expDigits:
      // A number inside an open container does not complete the value, because the closing bracket
      // is still due.
      if (!stack_.empty()) break;
      st_ = St::done;
      [[fallthrough]];
    case St::done:
      return {};
    case St::failed:
      return err_;
    default:
      break;
  }
  return ErrUnexpectedEOF;
}

bool valueScanner::Fail(unsigned char c, std::string_view where) {
  err_ = SyntaxError(c, where);
  st_ = St::failed;
  return false;
}

// Takes the first byte of a value. White space leaves the state as it is, so the caller must
// already have set St::value for the wait to continue correctly.
bool valueScanner::BeginValue(unsigned char c) {
  switch (c) {
    case ' ': case '\t': case '\r': case '\n':
      return true;
    case '{':
    case '[':
      if (stack_.size() >= static_cast<std::size_t>(maxJSONDepth)) {
        err_ = errors::Wrap(ErrJSONSyntax, "exceeded max depth");
        st_ = St::failed;
        return false;
      }
      stack_.push_back(static_cast<char>(c));
      st_ = c == '{' ? St::objectFirst : St::arrayFirst;
      return true;
    case '"':
      st_ = St::str;
      key_ = false;
      return true;
    case 't':
    case 'f':
    case 'n':
      word_ = c == 't' ? "true" : c == 'f' ? "false" : "null";
      // The first letter has just been matched, so comparison goes on at index 1.
      n_ = 1;
      st_ = St::literal;
      return true;
    case '-':
      st_ = St::minus;
      return true;
    case '0':
      st_ = St::zero;
      return true;
    default:
      if (c >= '1' && c <= '9') {
        st_ = St::integer;
        return true;
      }
      return Fail(c, "looking for beginning of value");
  }
}

bool valueScanner::Step(unsigned char c) {
  bool digit = c >= '0' && c <= '9';
  switch (st_) {
    case St::value:
      return BeginValue(c);
    case St::arrayFirst:
      if (IsJSONSpace(static_cast<char>(c))) return true;
      if (c == ']') {
        // The pop comes before EndValue, which looks at the stack to choose between St::done and
        // St::after.
        stack_.pop_back();
        EndValue();
        return true;
      }
      // From here on ']' is no longer accepted in place of a value; the same state follows a
      // comma, so [1,] is refused.
      st_ = St::value;
      return BeginValue(c);
    case St::objectFirst:
    case St::key:
      if (IsJSONSpace(static_cast<char>(c))) return true;
      // An immediate close is legal only before the first key; in St::key, reached after a comma,
      // the brace falls through to the error.
      if (c == '}' && st_ == St::objectFirst) {
        stack_.pop_back();
        EndValue();
        return true;
      }
      if (c != '"') return Fail(c, "looking for beginning of object key string");
      st_ = St::str;
      key_ = true;
      return true;
    case St::colon:
      if (IsJSONSpace(static_cast<char>(c))) return true;
      if (c != ':') return Fail(c, "after object key");
      st_ = St::value;
      return true;
    case St::after: {
      if (IsJSONSpace(static_cast<char>(c))) return true;
      // The stack cannot be empty here, since EndValue chooses St::after only while a container is
      // open.
      bool object = stack_.back() == '{';
      if (c == ',') {
        st_ = object ? St::key : St::value;
        return true;
      }
      if (c == (object ? '}' : ']')) {
        stack_.pop_back();
        EndValue();
        return true;
      }
      return Fail(c, object ? "after object key:value pair" : "after array element");
    }
    case St::str:
      if (c == '"') {
        // The same states read keys and values; key_ decides whether a colon or the end of a value
        // comes next.
        if (key_) {
          key_ = false;
          st_ = St::colon;
        } else {
          EndValue();
        }
        return true;
      }
      if (c == '\\') {
        st_ = St::esc;
        return true;
      }
      if (c < 0x20) return Fail(c, "in string literal");
      return true;
    case St::esc:
      switch (c) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          st_ = St::str;
          return true;
        case 'u':
          st_ = St::hex;
          n_ = 4;
          return true;
        default:
          return Fail(c, "in string escape code");
      }
    case St::hex:
      if (HexDigit(static_cast<char>(c)) < 0) return Fail(c, "in \\u hexadecimal character escape");
      if (--n_ == 0) st_ = St::str;
      return true;
    case St::literal:
      if (c != static_cast<unsigned char>(word_[n_])) {
        return Fail(c, fmt::format("in literal {} (expecting '{}')", word_, word_[n_]));
      }
      // The terminating zero of word_ marks the end of the literal, so words of four and five
      // letters need no stored length.
      if (word_[++n_] == '\0') EndValue();
      return true;
    case St::minus:
      if (!digit) return Fail(c, "in numeric literal");
      st_ = c == '0' ? St::zero : St::integer;
      return true;
    case St::zero:
    case St::integer:
    case St::fraction:
      // After a leading zero a further digit is not part of the number; it falls to the end of
      // this case, where the number is closed and the digit left untaken.
      if (digit && st_ != St::zero) return true;
      if (c == '.' && st_ != St::fraction) {
        st_ = St::dot;
        return true;
      }
      if (c == 'e' || c == 'E') {
        st_ = St::exp;
        return true;
      }
      // The byte belongs to whatever follows the number, so it is left for Feed to offer again in
      // the new state, or for the caller if the value is done.
      EndValue();
      return false;
    case St::dot:
      if (!digit) return Fail(c, "after decimal point in numeric literal");
      st_ = St::fraction;
      return true;
    case St::exp:
      if (c == '+' || c == '-') {
        st_ = St::expSign;
        return true;
      }
      // The sign is optional, so a digit may follow the 'e' directly. St::expSign lacks the sign
      // test, which makes a second sign an error.
      [[fallthrough]];
    case St::expSign:
      if (!digit) return Fail(c, "in exponent of numeric literal");
      st_ = St::expDigits;
      return true;
    case St::expDigits:
      if (digit) return true;
      EndValue();
      return false;
    case St::done:
    case St::failed:
      return false;
  }
  return false;
}

std::string DecodeString(std::string_view raw) {
  std::string out;
  std::string_view s = raw.substr(1, raw.size() - 2);
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    if (c == '\\') {
      char e = s[i + 1];
      i += 2;
      switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t r = Hex4(s.substr(i));
          i += 4;
          if (r >= 0xd800 && r < 0xdc00) {
            // A high surrogate pairs with an immediately following low one.
            if (i + 6 <= s.size() && s[i] == '\\' && s[i + 1] == 'u') {
              std::uint32_t lo = Hex4(s.substr(i + 2));
              if (lo >= 0xdc00 && lo < 0xe000) {
                AppendRune(out, 0x10000 + ((r - 0xd800) << 10) + (lo - 0xdc00));
                i += 6;
                // Leaves the switch, past the AppendRune below, because the pair is already
                // written.
                break;
              }
            }
            r = kReplacement;
          } else if (r >= 0xdc00 && r < 0xe000) {
            r = kReplacement;
          }
          AppendRune(out, r);
          break;
        }
        default: out += e; break;  // '"', '\\', '/'
      }
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    char32_t r = 0;
    std::size_t n = base::DecodeRune(s, i, r);
    if (n == 0) {
      AppendRune(out, kReplacement);
      // Moves on by a single byte, so a valid character right after a bad byte is still found.
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

void AppendString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t start = 0;
  // Copies the plain run from start up to i in one go. Each escape must flush before it writes, or
  // the output would be out of order, and then move start past the character it replaced.
  auto flush = [&](std::size_t i) { out.append(s.substr(start, i - start)); };
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    if (c < 0x80) {
      if (c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
        ++i;
        continue;
      }
      flush(i);
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
      }
      start = ++i;
      continue;
    }
    char32_t r = 0;
    std::size_t n = base::DecodeRune(s, i, r);
    if (n == 0) {
      flush(i);
      out += "\\ufffd";
      start = ++i;
      continue;
    }
    // Any other valid character just stays in the pending run and is copied unchanged by the next
    // flush.
    if (r == 0x2028 || r == 0x2029) {
      flush(i);
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
      start = i + n;
    }
    i += n;
  }
  flush(s.size());
  out += '"';
}

void AppendCompact(std::string& out, std::string_view raw) {
  bool in_string = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (in_string) {
      if (c == '\\') {
        out += c;
        // Copies the escaped byte together with its backslash, so that \" does not end the string.
        out += raw[++i];
        continue;
      }
      if (c == '"') in_string = false;
    } else if (IsJSONSpace(c)) {
      continue;
    } else if (c == '"') {
      in_string = true;
    }
    // No test of in_string is needed: in a scanned value these characters can occur only inside
    // strings.
    if (c == '<' || c == '>' || c == '&') {
      out += c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : "\\u0026";
    } else if (c == '\xe2' && i + 2 < raw.size() && raw[i + 1] == '\x80' && (raw[i + 2] == '\xa8' || raw[i + 2] == '\xa9')) {
      out += raw[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
}

Result<nlohmann::json> DecodeGeneric(std::string_view raw) {
  // One pass over the scanned text with an explicit stack, so deep nesting costs
  // no native stack.
  struct Level {
    // Points into the parent's storage. It stays valid because a parent gets no new element until
    // the container on top of it has been popped.
    nlohmann::json* node;
    std::string key;
    bool want_key;
  };
  nlohmann::json root;
  std::vector<Level> stack;
  // Stores v where the innermost open container expects it and returns its final address, which is
  // what a new Level must point to; v itself is moved from.
  auto place = [&](nlohmann::json v) -> nlohmann::json* {
    if (stack.empty()) {
      root = std::move(v);
      return &root;
    }
    Level& top = stack.back();
    if (top.node->is_array()) {
      top.node->push_back(std::move(v));
      return &top.node->back();
    }
    // Set as soon as the value is placed, even if it is a container still to be filled; this level
    // is not consulted again until that one is popped.
    top.want_key = true;
    // A repeated key finds the existing slot, and the assignment below replaces its value.
    nlohmann::json& slot = (*top.node)[top.key];
    slot = std::move(v);
    return &slot;
  };
  std::size_t i = 0;
  // Runs until no container is open, so a scalar at the top ends after one turn and anything
  // behind the value is ignored. An empty raw breaks out at once and gives null.
  do {
    while (i < raw.size() && (IsJSONSpace(raw[i]) || raw[i] == ',' || raw[i] == ':')) ++i;
    // Commas and colons are simply skipped above; the scan has already proved that they stand in
    // the right places.
    if (i == raw.size()) break;
    char c = raw[i];
    if (c == '"') {
      std::size_t j = i + 1;
      while (raw[j] != '"') j += raw[j] == '\\' ? 2 : 1;
      std::string text = DecodeString(raw.substr(i, j + 1 - i));
      i = j + 1;
      if (!stack.empty() && stack.back().want_key) {
        stack.back().key = std::move(text);
        stack.back().want_key = false;
      } else {
        place(nlohmann::json(std::move(text)));
      }
    } else if (c == '{' || c == '[') {
      // Tested before the push, so 1000 open containers are accepted and one more is refused.
      if (stack.size() >= static_cast<std::size_t>(maxGenericDepth)) {
        return std::unexpected(errors::Errorf("json: value nested deeper than {} levels", maxGenericDepth));
      }
      nlohmann::json* node = place(c == '{' ? nlohmann::json::object() : nlohmann::json::array());
      stack.push_back(Level{node, {}, c == '{'});
      ++i;
    } else if (c == '}' || c == ']') {
      stack.pop_back();
      ++i;
    } else if (c == 't' || c == 'n') {
      place(c == 't' ? nlohmann::json(true) : nlohmann::json(nullptr));
      i += 4;
    } else if (c == 'f') {
      place(nlohmann::json(false));
      i += 5;
    } else {
      std::size_t j = i;
      while (j < raw.size() && (raw[j] == '-' || raw[j] == '+' || raw[j] == '.' || raw[j] == 'e' || raw[j] == 'E' ||
                                (raw[j] >= '0' && raw[j] <= '9'))) {
        ++j;
      }
      double d = 0;
      auto r = std::from_chars(raw.data() + i, raw.data() + j, d);
      if (r.ec == std::errc::result_out_of_range) {
        // Underflow reads as the nearest double (zero or subnormal); overflow fails below.
        d = std::strtod(std::string(raw.substr(i, j - i)).c_str(), nullptr);
      } else if (r.ec != std::errc()) {
        d = NAN;
      }
      // Catches overflow, where strtod returned an infinity: 1e400 is refused, while 1e-400 has
      // become zero and passes.
      if (!std::isfinite(d)) {
        return std::unexpected(hexutil::JSONTypeError(fmt::format("number {}", raw.substr(i, j - i)), "float64"));
      }
      place(nlohmann::json(d));
      i = j;
    }
  } while (!stack.empty());
  return root;
}

// Recurses once per nesting level, so the depth of value bounds the stack use. On an error, out
// keeps what was appended before it.
Error AppendGeneric(std::string& out, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      out += "null";
      return {};
    case nlohmann::json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return {};
    case nlohmann::json::value_t::number_integer:
      // Integers built by code are printed exactly; numbers from DecodeGeneric are doubles and
      // take the floating-point case below.
      out += fmt::to_string(value.get<std::int64_t>());
      return {};
    case nlohmann::json::value_t::number_unsigned:
      out += fmt::to_string(value.get<std::uint64_t>());
      return {};
    case nlohmann::json::value_t::number_float: {
      double d = value.get<double>();
      if (!std::isfinite(d)) return errors::Errorf("json: unsupported value: {}", d);
      out += FormatFloat(d);
      return {};
    }
    case nlohmann::json::value_t::string:
      AppendString(out, value.get_ref<const std::string&>());
      return {};
    case nlohmann::json::value_t::binary:
      return errors::New("json: unsupported type: binary");
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& v : value) {
        if (!first) out += ',';
        first = false;
        if (Error err = AppendGeneric(out, v)) return err;
      }
      out += ']';
      return {};
    }
    case nlohmann::json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [k, v] : value.items()) {
        if (!first) out += ',';
        first = false;
        AppendString(out, k);
        out += ':';
        if (Error err = AppendGeneric(out, v)) return err;
      }
      out += '}';
      return {};
    }
  }
  return {};
}

std::string KindOf(std::string_view raw, bool with_number_text) {
  // The first byte alone settles the kind of a scanned value. Anything not listed counts as a
  // number, and so does an empty raw.
  switch (raw.empty() ? '\0' : raw.front()) {
    case '{': return "object";
    case '[': return "array";
    case '"': return "string";
    case 't': case 'f': return "bool";
    case 'n': return "null";
    default: return with_number_text ? fmt::format("number {}", raw) : "number";
  }
}

}  // namespace zelo::rpc
