// The KAT record reader: one pass over the JSON text, keeping only the two members
// a record is read for. Everything else is checked for well-formedness and skipped,
// so time and memory grow linearly with the input and an ignored member never
// makes a record fail on what its value holds.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include "base/text.h"
#include "precompile/cmd/morvaverify/verifier.h"

namespace zelo::morvaverify {

namespace {

// The JSON kinds, named as the type errors name them.
enum class Kind { kNull, kBoolean, kNumber, kString, kArray, kObject };

const char* KindName(Kind k) {
  switch (k) {
    case Kind::kNull: return "null";
    case Kind::kBoolean: return "boolean";
    case Kind::kNumber: return "number";
    case Kind::kString: return "string";
    case Kind::kArray: return "array";
    case Kind::kObject: return "object";
  }
  return "value";
}

Error TypeError(Kind k, std::string_view into) {
  return errors::Errorf("json: cannot unmarshal {} into value of type {}", KindName(k), into);
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The length of the prefix of s free of quotes, backslashes, control characters
// and non-ASCII bytes: the bytes a string copies as they are.
std::size_t PlainRun(std::string_view s) {
  std::size_t i = 0;
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
  // Signed: bytes from 0x80 up are negative, so they count as below the space.
  auto stops = [&](std::size_t at) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
  };
  // Long runs (hex texts) sixty-four bytes at a time, then the block that stops.
  for (; i + 64 <= s.size(); i += 64) {
    __m128i any = _mm_or_si128(_mm_or_si128(stops(i), stops(i + 16)), _mm_or_si128(stops(i + 32), stops(i + 48)));
    if (_mm_movemask_epi8(any)) break;
  }
  for (; i + 16 <= s.size(); i += 16) {
    if (int mask = _mm_movemask_epi8(stops(i)))
      return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
  }
  return i;
}

// A pull reader over the text: an in-memory document, or a file descriptor read
// in large pieces as the decoder needs them (never past the end of the first value
// by more than one piece).
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text.data()), size_(text.size()), fd_(-1) {}
  explicit Scanner(int fd) : fd_(fd) {}

  Result<std::vector<katOut>> Records();
  // The bytes of the input taken so far.
  std::size_t Consumed() const { return consumed_ + pos_; }

 private:
  // At least one unread byte; false at the end of the input (or a read error).
  bool Available() { return pos_ < size_ || Fill(); }
  bool Fill();
  void SkipSpace();
  char Peek() const { return text_[pos_]; }
  // The bytes at hand from pos_ on.
  std::string_view Ahead() const { return std::string_view(text_ + pos_, size_ - pos_); }

  Error Syntax(std::string_view what);
  Error Unexpected(std::string_view context);

  Result<Kind> KindAhead();
  Error Literal(std::string_view word);
  Error Number();
  // A string at pos_ (its opening quote); out receives the decoded text when given.
  Error String(std::string* out);
  Error SkipValue();
  Error Record(katOut& rec);

  // The text at hand: a document given whole, or what has been read into owned_.
  const char* text_ = nullptr;
  std::size_t size_ = 0;
  std::unique_ptr<char[]> owned_;
  std::size_t capacity_ = 0;
  std::size_t pos_ = 0;
  std::size_t consumed_ = 0;  // bytes dropped from the front of owned_
  int fd_;
  Error readErr_;
  Error typeErr_;  // the first type error; reported once the value is well-formed
};

bool Scanner::Fill() {
  if (fd_ < 0 || readErr_) return false;
  // Drop what has been read when it is the larger part of the buffer.
  if (pos_ > size_ / 2) {
    std::memmove(owned_.get(), owned_.get() + pos_, size_ - pos_);
    consumed_ += pos_;
    size_ -= pos_;
    pos_ = 0;
  }
  // Large pieces, into storage that is not cleared first.
  const std::size_t want = std::max<std::size_t>(1 << 20, size_);
  if (capacity_ - size_ < want) {
    auto grown = std::make_unique_for_overwrite<char[]>(size_ + want);
    if (size_) std::memcpy(grown.get(), owned_.get(), size_);
    owned_ = std::move(grown);
    capacity_ = size_ + want;
  }
  text_ = owned_.get();
  ssize_t n;
  do {
    n = ::read(fd_, owned_.get() + size_, capacity_ - size_);
  } while (n < 0 && errno == EINTR);
  if (n < 0) readErr_ = errors::New(std::strerror(errno));
  if (n <= 0) return false;
  size_ += static_cast<std::size_t>(n);
  return true;
}

void Scanner::SkipSpace() {
  while (Available()) {
    char c = Peek();
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++pos_;
  }
}

Error Scanner::Syntax(std::string_view what) {
  if (readErr_) return errors::Context("read", readErr_);
  return errors::Errorf("syntax error at offset {}: {}", consumed_ + pos_, what);
}

Error Scanner::Unexpected(std::string_view context) {
  if (!Available()) return Syntax(fmt::format("unexpected end of JSON input {}", context));
  unsigned char c = static_cast<unsigned char>(Peek());
  if (c >= 0x20 && c < 0x7f) return Syntax(fmt::format("invalid character '{}' {}", static_cast<char>(c), context));
  return Syntax(fmt::format("invalid byte 0x{:02x} {}", c, context));
}

Result<Kind> Scanner::KindAhead() {
  SkipSpace();
  if (!Available()) return std::unexpected(Unexpected("looking for beginning of value"));
  switch (Peek()) {
    case 'n': return Kind::kNull;
    case 't': case 'f': return Kind::kBoolean;
    case '"': return Kind::kString;
    case '[': return Kind::kArray;
    case '{': return Kind::kObject;
    case '-': case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': return Kind::kNumber;
    default: return std::unexpected(Unexpected("looking for beginning of value"));
  }
}

Error Scanner::Literal(std::string_view word) {
  for (char want : word) {
    if (!Available() || Peek() != want) return Unexpected(fmt::format("in literal {}", word));
    ++pos_;
  }
  return {};
}

// The JSON number grammar; the value itself is never converted.
Error Scanner::Number() {
  auto digit = [this] { return Available() && Peek() >= '0' && Peek() <= '9'; };
  if (Peek() == '-') ++pos_;
  if (!digit()) return Unexpected("in numeric literal");
  if (Peek() == '0') {
    ++pos_;
  } else {
    while (digit()) ++pos_;
  }
  if (Available() && Peek() == '.') {
    ++pos_;
    if (!digit()) return Unexpected("after decimal point in numeric literal");
    while (digit()) ++pos_;
  }
  if (Available() && (Peek() == 'e' || Peek() == 'E')) {
    ++pos_;
    if (Available() && (Peek() == '+' || Peek() == '-')) ++pos_;
    if (!digit()) return Unexpected("in exponent of numeric literal");
    while (digit()) ++pos_;
  }
  return {};
}

// Escapes as JSON has them; a \u escape of a lone surrogate, and any byte that is
// not valid UTF-8, stand for U+FFFD.
Error Scanner::String(std::string* out) {
  ++pos_;  // the opening quote
  if (out) out->clear();
  for (;;) {
    if (!Available()) return Unexpected("in string literal");
    // The plain run up to the next quote, backslash, control or non-ASCII byte.
    std::size_t run = PlainRun(Ahead()) + pos_;
    if (out) out->append(text_ + pos_, run - pos_);
    pos_ = run;
    if (pos_ == size_) continue;  // the run goes on in what is read next
    unsigned char c = static_cast<unsigned char>(Peek());
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (c < 0x20) return Unexpected("in string literal");
    if (c >= 0x80) {
      // A multi-byte sequence may straddle the end of what has been read.
      while (size_ - pos_ < 4 && Fill()) {
      }
      char32_t rune;
      std::size_t len = base::DecodeRune(Ahead().substr(0, 4), 0, rune);
      if (out) {
        if (len) out->append(text_ + pos_, len);
        else base::AppendRune(*out, base::ReplacementRune);
      }
      pos_ += len ? len : 1;
      continue;
    }
    ++pos_;  // the backslash
    // So may an escape, a surrogate pair's two included.
    while (size_ - pos_ < 11 && Fill()) {
    }
    const base::JSONEscape e = base::DecodeJSONEscape(Ahead().substr(0, 11));
    if (e.length == 0) {
      pos_ += e.bad;
      return Unexpected(e.bad == 0 ? "in string escape code" : "in \\u hexadecimal character escape");
    }
    pos_ += e.length;
    if (out) base::AppendRune(*out, e.rune);
  }
}

// Any value, checked and dropped; nesting is followed on a stack of its own.
Error Scanner::SkipValue() {
  std::vector<char> open;  // the closing brackets still expected
  for (;;) {
    auto kind = KindAhead();
    if (!kind) return kind.error();
    Error err;
    switch (*kind) {
      case Kind::kNull: err = Literal("null"); break;
      case Kind::kBoolean: err = Literal(Peek() == 't' ? "true" : "false"); break;
      case Kind::kNumber: err = Number(); break;
      case Kind::kString: err = String(nullptr); break;
      case Kind::kArray:
      case Kind::kObject: {
        bool array = *kind == Kind::kArray;
        ++pos_;
        SkipSpace();
        if (Available() && Peek() == (array ? ']' : '}')) {
          ++pos_;
          break;
        }
        open.push_back(array ? ']' : '}');
        if (!array) {
          if (!Available() || Peek() != '"') return Unexpected("looking for beginning of object key string");
          if (Error e = String(nullptr)) return e;
          SkipSpace();
          if (!Available() || Peek() != ':') return Unexpected("after object key");
          ++pos_;
        }
        continue;  // the first element
      }
    }
    if (err) return err;
    // After a value: close what ends here, or go on to the next element.
    for (;;) {
      if (open.empty()) return {};
      SkipSpace();
      char close = open.back();
      bool array = close == ']';
      if (Available() && Peek() == close) {
        ++pos_;
        open.pop_back();
        continue;
      }
      if (!Available() || Peek() != ',')
        return Unexpected(array ? "after array element" : "after object key:value pair");
      ++pos_;
      if (!array) {
        SkipSpace();
        if (!Available() || Peek() != '"') return Unexpected("looking for beginning of object key string");
        if (Error e = String(nullptr)) return e;
        SkipSpace();
        if (!Available() || Peek() != ':') return Unexpected("after object key");
        ++pos_;
      }
      break;
    }
  }
}

// One record object at pos_. A member whose name equals a field's exactly sets it;
// one that equals it but for ASCII letter case sets it only when no exact member
// does. Null members are absent; the last of several equal members wins.
Error Scanner::Record(katOut& rec) {
  struct Field {
    std::string_view name;
    std::string* value;
    bool exact = false;
  };
  Field fields[] = {{"scheme", &rec.Scheme}, {"input", &rec.InputHex}};
  std::string key, text;
  ++pos_;  // {
  SkipSpace();
  if (Available() && Peek() == '}') {
    ++pos_;
    return {};
  }
  for (;;) {
    SkipSpace();
    if (!Available() || Peek() != '"') return Unexpected("looking for beginning of object key string");
    if (Error err = String(&key)) return err;
    SkipSpace();
    if (!Available() || Peek() != ':') return Unexpected("after object key");
    ++pos_;
    Field* field = nullptr;
    bool exact = false;
    for (Field& f : fields) {
      exact = key == f.name;
      if (exact || EqualFoldASCII(key, f.name)) {
        field = &f;
        break;
      }
    }
    auto kind = KindAhead();
    if (!kind) return kind.error();
    if (field && *kind == Kind::kString) {
      if (Error err = String(&text)) return err;
      if (exact || !field->exact) {
        std::swap(*field->value, text);
        field->exact = field->exact || exact;
      }
    } else {
      if (field && *kind != Kind::kNull && !typeErr_) typeErr_ = TypeError(*kind, "string");
      if (Error err = SkipValue()) return err;
    }
    SkipSpace();
    if (Available() && Peek() == ',') {
      ++pos_;
      continue;
    }
    if (Available() && Peek() == '}') {
      ++pos_;
      return {};
    }
    return Unexpected("after object key:value pair");
  }
}

Result<std::vector<katOut>> Scanner::Records() {
  // A leading byte order mark is passed over, as the reader has always done.
  while (size_ - pos_ < 3 && Fill()) {
  }
  if (Ahead().starts_with("\xef\xbb\xbf")) pos_ += 3;
  auto kind = KindAhead();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::kArray) {
    if (Error err = SkipValue()) return std::unexpected(err);
    return std::unexpected(TypeError(*kind, "[]katOut"));
  }
  std::vector<katOut> records;
  ++pos_;  // [
  SkipSpace();
  if (Available() && Peek() == ']') {
    ++pos_;
    return records;
  }
  for (;;) {
    auto item = KindAhead();
    if (!item) return std::unexpected(item.error());
    katOut& rec = records.emplace_back();
    if (*item == Kind::kObject) {
      if (Error err = Record(rec)) return std::unexpected(err);
    } else {
      if (*item != Kind::kNull && !typeErr_) typeErr_ = TypeError(*item, "katOut");
      if (Error err = SkipValue()) return std::unexpected(err);
    }
    SkipSpace();
    if (Available() && Peek() == ',') {
      ++pos_;
      continue;
    }
    if (Available() && Peek() == ']') {
      ++pos_;
      break;
    }
    return std::unexpected(Unexpected("after array element"));
  }
  if (typeErr_) return std::unexpected(typeErr_);
  return records;
}

}  // namespace

Result<std::vector<katOut>> DecodeRecords(std::string_view text) { return Scanner(text).Records(); }

namespace {

// A mapped file that is cut short while it is read loses its pages past the new
// end, and touching one raises SIGBUS. While a scan runs over a mapping, a bus
// error inside it puts a page of zeros where the lost page was and notes it, so
// the scan runs on to an end and its result can be dropped; any other bus error
// keeps its default effect.
struct MappedInput {
  const char* begin = nullptr;
  std::size_t length = 0;
  long page = 0;
};
MappedInput guarded;
volatile std::sig_atomic_t inputCutShort = 0;

void OnBusError(int, siginfo_t* info, void*) {
  const auto* at = static_cast<const char*>(info->si_addr);
  if (at >= guarded.begin && at < guarded.begin + guarded.length) {
    const auto lost = reinterpret_cast<std::uintptr_t>(at) & ~static_cast<std::uintptr_t>(guarded.page - 1);
    void* zeros = ::mmap(reinterpret_cast<void*>(lost), static_cast<std::size_t>(guarded.page), PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      inputCutShort = 1;
      return;
    }
  }
  ::signal(SIGBUS, SIG_DFL);  // returning faults again, now with the default effect
}

}  // namespace

Result<std::vector<katOut>> ReadRecords(int fd) {
  // A regular file of some size is decoded where it lies, mapped read-only: copying
  // it into fresh pages first costs more than decoding it. Should the file be cut
  // short meanwhile, it is read again through read(2), as an unmapped file would
  // have been read. The file's offset then moves to the end of the value, as far as
  // reading went.
  constexpr off_t kMapFrom = 64 << 10;
  struct stat st;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size - at >= kMapFrom) {
    const off_t page = ::sysconf(_SC_PAGESIZE);
    const off_t from = at / page * page;
    const auto length = static_cast<std::size_t>(st.st_size - from);
    void* map = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, from);
    if (map != MAP_FAILED) {
      guarded = {static_cast<const char*>(map), length, page};
      inputCutShort = 0;
      struct sigaction onBus = {}, before = {};
      onBus.sa_sigaction = OnBusError;
      onBus.sa_flags = SA_SIGINFO;
      sigemptyset(&onBus.sa_mask);
      ::sigaction(SIGBUS, &onBus, &before);
      Scanner scanner(std::string_view(guarded.begin + (at - from), length - (at - from)));
      auto records = scanner.Records();
      ::sigaction(SIGBUS, &before, nullptr);
      guarded = {};
      ::munmap(map, length);
      if (!inputCutShort) {
        ::lseek(fd, at + static_cast<off_t>(scanner.Consumed()), SEEK_SET);
        return records;
      }
      ::lseek(fd, at, SEEK_SET);
    }
  }
  return Scanner(fd).Records();
}

}  // namespace zelo::morvaverify
