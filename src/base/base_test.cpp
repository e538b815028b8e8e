#include <array>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/bytes.h"
#include "base/pool.h"
#include "base/text.h"

namespace zelo::base {
namespace {

TEST(Quote, EscapesLikeTheOutputFormats) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"12x", R"("12x")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\t\r\a\b\f\v", R"("\n\t\r\a\b\f\v")"},
      {std::string_view("\x00\x1f\x7f", 3), R"("\x00\x1f\x7f")"},
      {"\xff\xfe", R"("\xff\xfe")"},                  // not UTF-8
      {"\xe2\x82", R"("\xe2\x82")"},                  // truncated sequence
      {"\xc0\x80", R"("\xc0\x80")"},                  // overlong
      {"caf\xc3\xa9 \xe2\x86\x92", "\"caf\xc3\xa9 \xe2\x86\x92\""},  // printable kept
      {"\xc2\x85", R"("\u0085")"},                    // C1 control
      {"\xe2\x80\xa8", R"("\u2028")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

// Only letters, marks, numbers, punctuation, symbols and the ASCII space stand as
// they are; every other space, format character, unassigned or private code point
// is escaped, in the quoted form and in the unquoted echo alike.
TEST(Quote, EscapesEveryNonPrintingCharacter) {
  struct Case {
    std::string_view in;
    std::string_view quoted;
    std::string_view echoed;
  };
  const Case cases[] = {
      {"\xe2\x80\x8b", R"("\u200b")", R"(\u200b)"},                // zero-width space (Cf)
      {"\xc2\xa0", R"("\u00a0")", R"(\u00a0)"},                      // no-break space (Zs)
      {"\xe3\x80\x80", R"("\u3000")", R"(\u3000)"},                 // ideographic space (Zs)
      {"\xc2\xad", R"("\u00ad")", R"(\u00ad)"},                      // soft hyphen (Cf)
      {"\xef\xbb\xbf", R"("\ufeff")", R"(\ufeff)"},                 // byte order mark (Cf)
      {"\xee\x80\x80", R"("\ue000")", R"(\ue000)"},                 // private use (Co)
      {"\xcd\xb8", R"("\u0378")", R"(\u0378)"},                      // unassigned (Cn)
      {"\xf3\xa0\x80\x81", R"("\U000e0001")", R"(\U000e0001)"},    // language tag (Cf)
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\"", "\xf0\x9f\x98\x80"},  // emoji (So): kept
      {"a\xcc\x81", "\"a\xcc\x81\"", "a\xcc\x81"},                      // combining mark (Mn): kept
      {"ok\nVERIFY=1", R"("ok\nVERIFY=1")", R"(ok\nVERIFY=1)"},
      {"a\"b\\c d", R"("a\"b\\c d")", "a\"b\\c d"},  // the echo keeps quote and backslash
      {"\xff", R"("\xff")", R"(\xff)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Quote(c.in), c.quoted) << c.quoted;
    EXPECT_EQ(EscapeNonPrinting(c.in), c.echoed) << c.echoed;
  }
}

// Every escape and its length; a wrong byte's offset; surrogates paired only when
// the low half is escaped right after the high one.
TEST(DecodeJSONEscape, LengthsRunesAndFaults) {
  struct Case {
    std::string_view in;
    std::size_t length;
    char32_t rune;
    std::size_t bad;
  };
  const Case cases[] = {
      {"\"x", 1, '"', 0}, {"\\", 1, '\\', 0}, {"/", 1, '/', 0}, {"b", 1, '\b', 0},
      {"f", 1, '\f', 0},  {"n", 1, '\n', 0},    {"r", 1, '\r', 0}, {"t", 1, '\t', 0},
      {"u00e9", 5, 0xe9, 0}, {"uFFFFz", 5, 0xffff, 0}, {"u0000", 5, 0, 0},
      {"ud83d\\ude00", 11, 0x1f600, 0},
      {"ud800x", 5, ReplacementRune, 0},               // high surrogate alone
      {"ud800\\u0041", 5, ReplacementRune, 0},         // followed by no low one
      {"ud800\\ud800", 5, ReplacementRune, 0},         // by another high one
      {"ud800\\udc0", 5, ReplacementRune, 0},          // cut inside the low one
      {"udc00", 5, ReplacementRune, 0},                // low surrogate alone
      {"", 0, 0, 0}, {"a", 0, 0, 0}, {"U0041", 0, 0, 0}, {"x", 0, 0, 0},
      {"u", 0, 0, 1}, {"ug000", 0, 0, 1}, {"u00", 0, 0, 3}, {"u00e", 0, 0, 4}, {"u00eg", 0, 0, 4},
  };
  for (const Case& c : cases) {
    const JSONEscape e = DecodeJSONEscape(c.in);
    EXPECT_EQ(e.length, c.length) << c.in;
    EXPECT_EQ(static_cast<std::uint32_t>(e.length ? e.rune : 0), static_cast<std::uint32_t>(c.rune)) << c.in;
    EXPECT_EQ(e.length ? 0 : e.bad, c.bad) << c.in;
  }
}

// AppendRune writes what DecodeRune reads, at each length's bounds.
TEST(AppendRune, EncodesWhatDecodeRuneReads) {
  for (char32_t r : {0x0u, 0x7fu, 0x80u, 0x7ffu, 0x800u, 0xd7ffu, 0xe000u, 0xfffdu, 0xffffu, 0x10000u, 0x10ffffu}) {
    std::string s;
    AppendRune(s, r);
    char32_t back = 0;
    EXPECT_EQ(DecodeRune(s, 0, back), s.size()) << std::hex << static_cast<std::uint32_t>(r);
    EXPECT_EQ(static_cast<std::uint32_t>(back), static_cast<std::uint32_t>(r));
    EXPECT_EQ(s.size(), r < 0x80 ? 1u : r < 0x800 ? 2u : r < 0x10000 ? 3u : 4u);
  }
}

TEST(FreeList, LastPutIsFirstTakenAndMakeFillsTheGap) {
  FreeList<std::unique_ptr<int>> pool;
  EXPECT_FALSE(pool.Take().has_value());
  pool.Put(std::make_unique<int>(1));
  std::unique_ptr<int> items[] = {std::make_unique<int>(2), std::make_unique<int>(3)};
  pool.PutAll(std::begin(items), std::end(items));
  EXPECT_EQ(pool.Size(), 3u);
  int made = 0;
  auto make = [&] {
    ++made;
    return std::make_unique<int>(0);
  };
  for (int want : {3, 2, 1, 0}) EXPECT_EQ(*pool.TakeOr(make), want);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(pool.Size(), 0u);
}

// Each thread keeps up to Slots idle objects before the shared list; a thread that
// ends hands its own to the shared list, where any thread takes them.
TEST(ThreadCachedPool, ThreadsKeepTheirOwnAndHandThemOverWhenTheyEnd) {
  struct Item {
    int id;
  };
  using Pool = ThreadCachedPool<Item, 2>;
  EXPECT_EQ(Pool::Take(), nullptr);
  Item a{1}, b{2}, c{3}, d{4};
  Pool::Put(&a);
  Pool::Put(&b);
  Pool::Put(&c);  // past this thread's two slots: shared
  EXPECT_EQ(Pool::Size(), 3u);
  std::size_t seenByOther = 0;
  std::thread([&] {
    seenByOther = Pool::Size();  // the shared one only
    EXPECT_EQ(Pool::Take(), &c);
    Pool::Put(&d);
  }).join();
  EXPECT_EQ(seenByOther, 1u);
  EXPECT_EQ(Pool::Size(), 3u);  // a, b here; d handed over when the thread ended
  EXPECT_EQ(Pool::Take(), &b);
  EXPECT_EQ(Pool::Take(), &a);
  EXPECT_EQ(Pool::Take(), &d);
  EXPECT_EQ(Pool::Take(), nullptr);
}

TEST(List, SpacesInsideBrackets) {
  EXPECT_EQ(List(std::vector<int>{}), "[]");
  EXPECT_EQ(List(std::array{1, 7, 13, 2}), "[1 7 13 2]");
  EXPECT_EQ(List(std::vector<std::string>{"a", "b"}), "[a b]");
}

TEST(Hex, EncodesAndDecodesStrictly) {
  Bytes b;
  ASSERT_TRUE(DecodeHex("00ff10Ab", b));
  EXPECT_EQ(b, (Bytes{0x00, 0xff, 0x10, 0xab}));
  EXPECT_EQ(Hex(b), "00ff10ab");
  EXPECT_FALSE(DecodeHex("abc", b));
  EXPECT_FALSE(DecodeHex("0g", b));
  EXPECT_FALSE(DecodeHex("0x00", b));
  EXPECT_EQ(b.size(), 4u) << "a failed decode leaves the output alone";
  ASSERT_TRUE(DecodeHex("", b));
  EXPECT_TRUE(b.empty());
}

// The sixteen-digit blocks and the digit-by-digit tail agree with a plain reading
// of the digits for every byte value at every place of texts around the block size.
TEST(DecodeHex, EveryByteAtEveryPlace) {
  auto digit = [](unsigned char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const std::string digits = "0123456789abcdefABCDEF";
  for (std::size_t size : {2u, 14u, 16u, 18u, 30u, 32u, 34u, 48u}) {
    std::string text(size, '0');
    for (std::size_t i = 0; i < size; ++i) text[i] = digits[(i * 7 + size) % digits.size()];
    for (std::size_t at = 0; at < size; ++at) {
      for (int c = 0; c < 256; ++c) {
        std::string t = text;
        t[at] = static_cast<char>(c);
        Bytes want(size / 2);
        bool valid = true;
        for (std::size_t k = 0; k < size; k += 2) {
          int hi = digit(static_cast<unsigned char>(t[k])), lo = digit(static_cast<unsigned char>(t[k + 1]));
          valid = valid && hi >= 0 && lo >= 0;
          want[k / 2] = static_cast<std::uint8_t>(hi << 4 | lo);
        }
        Bytes got = {0x5a};
        ASSERT_EQ(DecodeHex(t, got), valid) << size << " " << at << " " << c;
        if (valid) {
          ASSERT_EQ(got, want) << size << " " << at << " " << c;
        } else {
          ASSERT_EQ(got, Bytes{0x5a}) << size << " " << at << " " << c;
        }
      }
    }
  }
}

// Wipe clears the whole buffer, also the bytes past the size that a shorter
// value left behind; a secret byte string works as a byte string.
TEST(Wipe, CoversTheCapacity) {
  Bytes plain(64, 0xaa);
  SecretBytes secret(64, 0xbb);
  plain.resize(8);
  secret.resize(8);
  Wipe(plain);
  Wipe(secret);
  for (std::size_t i = 0; i < 64; ++i) {
    ASSERT_EQ(plain.data()[i], 0) << i;
    ASSERT_EQ(secret.data()[i], 0) << i;
  }
  SecretBytes grown = {1, 2};
  grown.resize(1000, 3);  // moves to a new buffer; the old one is wiped as it goes
  const ByteView view = grown;
  EXPECT_EQ(view.size(), 1000u);
  EXPECT_EQ(Hex(view.first(3)), "010203");
}

TEST(RandomBytes, FillsTheBuffer) {
  std::array<std::uint8_t, 64> a{}, b{};
  RandomBytes(a);
  RandomBytes(b);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace zelo::base
