/*
 * Checks the exact bytes the encoder appends, by running each operation on a local buffer and
 * comparing the text. Expected texts come from hand-written tables, from the kFloat64Cases and
 * kFloat32Cases tables, and from Python run as a child process on the same random inputs. The
 * random tests use fixed seeds, so a failing input comes back on the next run. Several tests
 * append many results to one buffer and compare once, so there a wrong byte shows up as a mismatch
 * of the whole line. The last test swaps the global JSONMarshalFunc and must put it back before it
 * ends.
 */
#include "log/internal/json/encoder.h"

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace zelo::json {
namespace {

using namespace std::chrono;
using E = Encoder;

// AppendString returns a reference to the local buffer. Returning std::string by value copies the
// text before that buffer is destroyed, so the return type must not become a reference or a view.
std::string Str(std::string_view s) {
  std::string out;
  return E::AppendString(out, s);
}

// Views the same bytes as unsigned, so one expected text can serve both the text and the
// byte-string operation.
std::string Bytes(std::string_view s) {
  std::string out;
  return E::AppendBytes(out, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

TEST(Encoder, StringEscapes) {
  const struct {
    std::string_view in, want;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\tb\"c", R"("a\tb\"c")"},
      {"back\\slash", R"("back\\slash")"},
      {"\b\f\n\r", R"("\b\f\n\r")"},
      {std::string_view("\x00\x01\x1b\x1f\x7f", 5), R"("\u0000\u0001\u001b\u001f\u007f")"},
      {"<a href='x'>&amp;</a> /", R"("<a href='x'>&amp;</a> /")"},
      {"a\xff" "b", R"("a\ufffdb")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},                          // é stays
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},                         // an encoded U+FFFD stays
      {"\xf0\x9f\x98\x80 x", "\"\xf0\x9f\x98\x80 x\""},            // four bytes
      {"\xc0\x80", R"("\ufffd\ufffd")"},                            // overlong
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},                  // surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},        // past U+10FFFF
      {"\xe2\x82", R"("\ufffd\ufffd")"},                            // cut short
      {"ok\xe2\x82\xac\n\x80", "\"ok\xe2\x82\xac\\n\\ufffd\""},     // mixed runs
  };
  // Each row goes through both operations, which holds AppendBytes to the same escaping as
  // AppendString.
  for (const auto& c : cases) {
    EXPECT_EQ(Str(c.in), c.want) << testing::PrintToString(c.in);
    EXPECT_EQ(Bytes(c.in), c.want) << testing::PrintToString(c.in);
  }
}

// One byte that needs care at every position of plain text of every length up to
// a few words: the word-at-a-time scan must find it wherever it sits.
TEST(Encoder, EscapeAtEveryPosition) {
  // The filler '~' is 0x7E, the last byte copied unchanged, and 0x7F and 0x1F are escaped bytes
  // sitting right at the edges of the plain range, so a range test that is off by one fails here.
  const struct {
    char c;
    std::string_view esc;
  } specials[] = {{'"', R"(\")"}, {'\\', R"(\\)"}, {'\x1f', R"(\u001f)"}, {'\x7f', R"(\u007f)"},
                  {'\xff', R"(\ufffd)"}, {'\0', R"(\u0000)"}, {'\n', R"(\n)"}};
  // With eight-byte words, length 26 is three full words and a tail of two, so the special byte
  // lands in each lane of a word and in tails of different lengths.
  for (std::size_t len = 1; len <= 26; ++len) {
    for (std::size_t pos = 0; pos < len; ++pos) {
      for (const auto& sp : specials) {
        std::string in(len, '~');
        in[pos] = sp.c;
        // For length 3, position 1 and a quote, the input is ~"~ and the expected text is "~\"~"
        // with its outer quotes. The plain bytes on both sides must survive, so a scan that drops
        // or repeats part of a word is caught too.
        const std::string want =
            "\"" + std::string(pos, '~') + std::string(sp.esc) + std::string(len - pos - 1, '~') + "\"";
        ASSERT_EQ(Str(in), want) << len << " " << pos;
      }
    }
  }
}

// Any byte string gives a valid JSON string; valid UTF-8 reads back unchanged.
TEST(Encoder, StringsReadBack) {
  std::mt19937_64 rng(7);
  // Holds the pieces of valid two-, three- and four-byte sequences along with 0xFF and a
  // surrogate's lead bytes, so random neighbours form whole, truncated and mismatched sequences.
  // The elements are single bytes, which is why sizeof can serve as the count below.
  const char alphabet[] = {'a', '"', '\\', '\n', '\x01', '\x7f', '<', '\xc3', '\xa9', '\xe2', '\x82', '\xac',
                           '\xf0', '\x9f', '\x98', '\x80', '\xff', '\xed', '\xa0', ' '};
  for (int i = 0; i < 3000; ++i) {
    // Lengths run from 0 to 39, so the empty string is covered as well.
    std::string s(rng() % 40, 'a');
    // A density of 1 draws every byte from the alphabet, since any number modulo 1 is 0; a density
    // of 8 does so for about one byte in eight.
    const unsigned density = i % 2 == 0 ? 1 : 8;  // dense, or a few specials in long plain runs
    for (char& c : s) c = rng() % density == 0 ? alphabet[rng() % sizeof alphabet] : 'a';
    const std::string text = Str(s);
    nlohmann::json j;
    ASSERT_NO_THROW(j = nlohmann::json::parse(text)) << text;
    ASSERT_TRUE(j.is_string());
    // nlohmann's dump throws on invalid UTF-8, which makes it a validity check independent of the
    // encoder. Invalid input still has to parse above, but it cannot read back equal because its
    // bad bytes were replaced.
    bool valid = true;
    try {
      (void)nlohmann::json(s).dump();
    } catch (const nlohmann::json::exception&) {
      valid = false;
    }
    if (valid) {
      EXPECT_EQ(j.get<std::string>(), s) << text;
    }
  }
}

// The first key follows "{" and gets no comma; the second follows the digit 1 and gets one.
// AppendKey decides by the last byte alone, so callers keep no count of members.
TEST(Encoder, KeysAndMarkers) {
  std::string out = "{";
  E::AppendKey(out, "a");
  E::AppendInt64(out, 1);
  E::AppendKey(out, "b\"");
  E::AppendNil(out);
  E::AppendEndMarker(out);
  EXPECT_EQ(out, R"({"a":1,"b\"":null})");

  // The delimiter looks only at whether the buffer is empty, not at what precedes it, hence "[,]"
  // after an opening bracket. A caller building an array must skip it before the first element.
  std::string arr;
  E::AppendArrayDelim(arr);
  EXPECT_EQ(arr, "");
  E::AppendArrayStart(arr);
  E::AppendArrayDelim(arr);
  E::AppendArrayEnd(arr);
  E::AppendLineBreak(arr);
  E::AppendBeginMarker(arr);
  EXPECT_EQ(arr, "[,]\n{");

  // The member data may come with or without its leading brace and gives the same result. A
  // destination of just "{" takes no comma, while a longer one does; data that is only "{" adds
  // nothing to a bare "{".
  const struct {
    std::string_view dst, data, want;
  } splices[] = {
      {"{", R"({"a":1)", R"({"a":1)"},
      {R"({"x":2)", R"({"a":1)", R"({"x":2,"a":1)"},
      {"{", R"("a":1)", R"({"a":1)"},
      {R"({"x":2)", R"("a":1)", R"({"x":2,"a":1)"},
      {"{", "{", "{"},
  };
  for (const auto& s : splices) {
    // The splice changes its destination, so each row needs its own copy of the literal.
    std::string d(s.dst);
    EXPECT_EQ(E::AppendObjectData(d, s.data), s.want);
  }
}

TEST(Encoder, Integers) {
  std::string out;
  // The smallest 64-bit value has no positive counterpart, so a writer that simply negated it
  // before printing digits would overflow.
  E::AppendInt64(out, std::numeric_limits<std::int64_t>::min());
  E::AppendArrayDelim(out);
  E::AppendUint64(out, std::numeric_limits<std::uint64_t>::max());
  E::AppendArrayDelim(out);
  // Eight-bit values must print as numbers and not as characters; they are widened to 64 bits
  // first.
  E::AppendInt8(out, -128);
  E::AppendArrayDelim(out);
  E::AppendUint8(out, 255);
  E::AppendArrayDelim(out);
  E::AppendInt(out, 0);
  EXPECT_EQ(out, "-9223372036854775808,18446744073709551615,-128,255,0");

  const std::int16_t i16[] = {-1, 2};
  const std::uint32_t u32[] = {4000000000u};
  const long long ints[] = {7, -7, 0};
  out.clear();
  E::AppendInts16(out, i16);
  E::AppendUints32(out, u32);
  E::AppendInts(out, ints);
  // Empty lists still write their brackets, so the field keeps a valid value.
  E::AppendInts8(out, {});
  E::AppendUints64(out, {});
  EXPECT_EQ(out, "[-1,2][4000000000][7,-7,0][][]");
}

TEST(Encoder, BoolsStringsEmptyLists) {
  std::string out;
  const bool b[] = {true, false};
  const std::string s[] = {"a", "b\"c"};
  E::AppendBools(out, b);
  E::AppendStrings(out, s);
  // The span type is spelled out because a bare {} would fit both AppendStrings overloads and be
  // ambiguous.
  E::AppendStrings(out, std::span<const std::string>{});
  E::AppendBools(out, {});
  E::AppendFloats64(out, {}, -1);
  E::AppendTimes(out, {}, "");
  E::AppendTimes(out, {}, kRFC3339);
  E::AppendDurations(out, {}, milliseconds(1), "float", false, -1);
  E::AppendIPAddrs(out, {});
  E::AppendIPPrefixes(out, {});
  EXPECT_EQ(out, R"([true,false]["a","b\"c"][][][][][][][][])");
}

// Rows sit on both sides of each notation limit: 1e-6 is fixed but 9.99e-7 is not, and 1e20 is
// fixed but 1e21 is not. With an explicit precision the limits don't apply, so 1e-7 with 3 digits
// is 0.000. Negative zero keeps its sign.
TEST(Encoder, Floats64) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    int prec;
    std::string_view want;
  } cases[] = {
      {0.5, -1, "0.5"},
      {100, -1, "100"},
      {0, -1, "0"},
      {-0.0, -1, "-0"},
      {123456789, -1, "123456789"},
      {1e21, -1, "1e+21"},
      {1e20, -1, "100000000000000000000"},
      {-1.5e300, -1, "-1.5e+300"},
      {1e-7, -1, "1e-7"},
      {1.5e-7, -1, "1.5e-7"},
      {1e-6, -1, "0.000001"},
      {9.99e-7, -1, "9.99e-7"},
      {1e-100, -1, "1e-100"},
      {5e-324, -1, "5e-324"},
      {0.1 + 0.2, -1, "0.30000000000000004"},
      {1.7976931348623157e308, -1, "1.7976931348623157e+308"},
      {0.5, 2, "0.50"},
      {1e-7, 3, "0.000"},
      {1e21, 1, "1000000000000000000000.0"},
      {std::nan(""), -1, R"("NaN")"},
      {inf, -1, R"("+Inf")"},
      {-inf, 2, R"("-Inf")"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(E::AppendFloat64(out, c.v, c.prec), c.want) << c.v << " prec " << c.prec;
  }
  std::string big;
  E::AppendFloat64(big, 1e300, 5);
  // 1e300 has 301 integer digits, followed by the point and 5 decimals, 307 bytes in all. This
  // guards against a digit buffer sized for ordinary numbers.
  EXPECT_EQ(big.size(), 301u + 6u);
  EXPECT_EQ(big.substr(0, 4), "1000");

  // NaN is written as a quoted string inside the list too, since JSON has no number for it.
  const double list[] = {1, 0.25, std::nan("")};
  std::string out;
  EXPECT_EQ(E::AppendFloats64(out, list, -1), R"([1,0.25,"NaN"])");
}

// Digits and limits must be worked out at float width. Widened to double, 0.1f would print as
// 0.10000000149011612, and 1e-6f is slightly below the double 1e-6, so comparing it there would
// wrongly pick exponent notation.
TEST(Encoder, Floats32) {
  const struct {
    float v;
    std::string_view want;
  } cases[] = {
      {0.1f, "0.1"},
      {1e-7f, "1e-7"},
      {16777216.0f, "16777216"},
      {3.4028235e38f, "3.4028235e+38"},
      {1e21f, "1e+21"},
      {9.999999e-7f, "9.999999e-7"},
      {1e-6f, "0.000001"},
      {std::numeric_limits<float>::infinity(), R"("+Inf")"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(E::AppendFloat32(out, c.v, -1), c.want) << c.v;
  }
  const float list[] = {0.1f, 2.5f};
  std::string out;
  EXPECT_EQ(E::AppendFloats32(out, list, -1), "[0.1,2.5]");
}

// Holds the value as its bit pattern, so the input is exact and does not depend on how a decimal
// literal is rounded.
struct Float64Case {
  std::uint64_t bits;
  std::string_view want;
};
// The pattern is 32 bits wide because std::bit_cast requires source and target of equal size.
struct Float32Case {
  std::uint32_t bits;
  std::string_view want;
};
#include "log/internal/json/float_cases_test.inc"

// The shortest digits, laid out in fixed notation with zeros up to the decimal
// point (2^60 is 1152921504606847000, not its exact 1152921504606846976), and
// exponent notation outside 1e-6 .. 1e21; expected texts worked out apart from
// this code (tools/floatcases/float_cases.py).
TEST(Encoder, FloatsShortestDigits) {
  for (const auto& c : kFloat64Cases) {
    const double v = std::bit_cast<double>(c.bits);
    std::string out;
    EXPECT_EQ(E::AppendFloat64(out, v, -1), c.want) << std::hex << c.bits;
    // The same value twice checks that the list form agrees with the single form and that the
    // first element leaves nothing behind that alters the second.
    const double list[] = {v, v};
    out.clear();
    EXPECT_EQ(E::AppendFloats64(out, list, -1), "[" + std::string(c.want) + "," + std::string(c.want) + "]");
  }
  for (const auto& c : kFloat32Cases) {
    const float v = std::bit_cast<float>(c.bits);
    std::string out;
    EXPECT_EQ(E::AppendFloat32(out, v, -1), c.want) << std::hex << c.bits;
  }
  std::string out;
  // Any negative precision asks for the shortest digits; only -1 switches to
  // exponent notation.
  out.clear();
  // The digit 1 stands at the hundredth decimal place, after 99 zeros. With precision -1 the same
  // value prints as 1e-100.
  EXPECT_EQ(E::AppendFloat64(out, 1e-100, -2), "0." + std::string(99, '0') + "1");
  out.clear();
  EXPECT_EQ(E::AppendFloat64(out, 0x1p60, -2), "1152921504606847000");
  // A duration in the float format takes the same path.
  out.clear();
  // 2^60 is a power of two and so converts to double exactly; dividing by a unit of 1 ns leaves it
  // unchanged.
  E::AppendDuration(out, nanoseconds(std::int64_t{1} << 60), nanoseconds(1), "float", false, -1);
  EXPECT_EQ(out, "1152921504606847000");
}

TEST(Encoder, Durations) {
  // 1500 µs in units of 1 ms is 1.5, a value that tells the float form from the truncated one.
  const auto d = microseconds(1500);
  std::string out;
  E::AppendDuration(out, d, milliseconds(1), "float", false, -1);
  out += ' ';
  E::AppendDuration(out, d, milliseconds(1), "float", true, -1);
  out += ' ';
  E::AppendDuration(out, d, milliseconds(1), "int", false, -1);
  out += ' ';
  E::AppendDuration(out, d, milliseconds(1), "string", false, -1);
  out += ' ';
  // Truncation goes toward zero: -1.5 becomes -1, where rounding down would give -2.
  E::AppendDuration(out, -d, milliseconds(1), "int", false, -1);
  out += ' ';
  // A format name that is not recognised falls through to the float rule, here with three
  // decimals.
  E::AppendDuration(out, d, milliseconds(1), "other", false, 3);
  out += ' ';
  E::AppendDuration(out, seconds(2), milliseconds(1), "float", false, -1);
  EXPECT_EQ(out, R"(1.5 1 1 "1.5ms" -1 1.500 2000)");

  // The text form ignores the unit: 250 ms stays "250ms" although the unit is one second.
  const nanoseconds spans[] = {seconds(1), milliseconds(250)};
  out.clear();
  EXPECT_EQ(E::AppendDurations(out, spans, seconds(1), "string", false, -1), R"(["1s","250ms"])");
}

// Below one second a single unit with a decimal fraction is used; from there on the text is hours,
// minutes and seconds, and once a larger unit appears the smaller ones are written even when zero,
// as in 1h0m0s. The bytes c2 b5 are the UTF-8 form of µ. The last row's magnitude does not fit a
// signed 64-bit integer, so the sign must be handled without plain negation.
TEST(Encoder, DurationText) {
  const struct {
    nanoseconds d;
    std::string_view want;
  } cases[] = {
      {nanoseconds(0), "0s"},
      {nanoseconds(1), "1ns"},
      {nanoseconds(999), "999ns"},
      {nanoseconds(1100), "1.1\xc2\xb5s"},
      {microseconds(250), "250\xc2\xb5s"},
      {microseconds(1500), "1.5ms"},
      {nanoseconds(-1500000), "-1.5ms"},
      {seconds(4), "4s"},
      {minutes(2), "2m0s"},
      {hours(1), "1h0m0s"},
      {hours(1) + minutes(2) + milliseconds(3500), "1h2m3.5s"},
      {nanoseconds(1000000001), "1.000000001s"},
      {nanoseconds(std::numeric_limits<std::int64_t>::max()), "2562047h47m16.854775807s"},
      {nanoseconds(std::numeric_limits<std::int64_t>::min()), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DurationString(c.d), c.want);
    std::string out;
    EXPECT_EQ(E::AppendDuration(out, c.d, milliseconds(1), "string", false, -1), "\"" + std::string(c.want) + "\"");
  }
}

// Takes the wall-clock time in the zone and subtracts the offset to get UTC: 18:34:05 at +19800 s
// is stored as 13:04:05. A negative offset therefore moves the instant later.
Time At(sys_days day, nanoseconds in_day, std::int32_t offset) {
  return Time{sys_time<nanoseconds>(day) + in_day - seconds(offset), offset};
}

TEST(Encoder, Times) {
  // 2024-03-05 18:34:05.123456789 at +05:30.
  const Time t = At(2024y / 3 / 5, hours(18) + minutes(34) + seconds(5) + nanoseconds(123456789), 5 * 3600 + 1800);
  const Time utc{sys_time<nanoseconds>(sys_days(1999y / 12 / 31) + hours(23) + minutes(59) + seconds(59)), 0};
  // In UTC this instant is 04:17 on 21 July, so the date, not just the hour, must be computed
  // after the offset is applied.
  const Time west = At(1969y / 7 / 20, hours(20) + minutes(17), -8 * 3600);
  // The two coarser layouts round differently before the epoch: -0.0015 s gives -1 whole second,
  // rounded down, while -1.5 ms gives -1, cut toward zero.
  const Time before{sys_time<nanoseconds>(nanoseconds(-1500000)), 0};  // 1.5 ms before the epoch
  const Time epoch{};
  // The row with many directives also shows that an unknown one, %q, is copied as it stands.
  const struct {
    Time t;
    std::string_view layout, want;
  } cases[] = {
      {t, kRFC3339, R"("2024-03-05T18:34:05+05:30")"},
      {utc, kRFC3339, R"("1999-12-31T23:59:59Z")"},
      {west, kRFC3339, R"("1969-07-20T20:17:00-08:00")"},
      {t, "%Y%m%d %H:%M:%S.%L|%f|%N %z %% %q", R"("20240305 18:34:05.123|123456|123456789 +0530 % %q")"},
      {t, "", "1709643845"},
      {before, "", "-1"},
      {before, kTimeFormatUnixMs, "-1"},
      {before, kTimeFormatUnixMicro, "-1500"},
      {before, kTimeFormatUnixNano, "-1500000"},
      {epoch, kTimeFormatUnixMs, "0"},
      {t, kTimeFormatUnixMs, "1709643845123"},
      {t, kTimeFormatUnixMicro, "1709643845123456"},
      {t, kTimeFormatUnixNano, "1709643845123456789"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(E::AppendTime(out, c.t, c.layout), c.want) << c.layout;
  }
  // The layout decides the form of each element: bare numbers for the empty layout, quoted strings
  // for the other.
  const Time list[] = {t, utc};
  std::string out;
  E::AppendTimes(out, list, "");
  E::AppendTimes(out, list, "%Y");
  EXPECT_EQ(out, R"([1709643845,946684799]["2024","1999"])");
}

// RFC 3339 text against Python's datetime for instants across four centuries.
TEST(Encoder, TimesMatchPython) {
  std::mt19937_64 rng(11);
  // Python writes UTC as +00:00, so the script turns that into Z to match kRFC3339. Its isoformat
  // leaves out the fraction only when it is zero, which is why the inputs are whole seconds.
  std::string script =
      "import sys, datetime\n"
      "for line in sys.stdin:\n"
      "    s, off = map(int, line.split())\n"
      "    tz = datetime.timezone(datetime.timedelta(seconds=off))\n"
      "    t = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(seconds=s)\n"
      "    print(t.astimezone(tz).isoformat().replace('+00:00', 'Z'))\n";
  std::ostringstream input;
  std::string want_ours;
  std::vector<Time> times;
  for (int i = 0; i < 200; ++i) {
    // Gives about 190 years on either side of 1970. The cast to a signed type comes before the
    // subtraction, since an unsigned difference would wrap.
    const std::int64_t s = static_cast<std::int64_t>(rng() % 12'000'000'000ULL) - 6'000'000'000LL;
    // Half-hour steps from -28 to 28, that is offsets from -14:00 to +14:00.
    const std::int32_t off = (static_cast<std::int32_t>(rng() % 57) - 28) * 1800;
    input << s << ' ' << off << '\n';
    times.push_back(Time{sys_time<nanoseconds>(seconds(s)), off});
  }
  const auto r = testutil::Run({"python3", "-c", script}, input.str());
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream want(r.out);
  // Results are matched by position, so times must keep the order in which the input lines were
  // written; output that ends early fails the getline check.
  for (const Time& t : times) {
    std::string line;
    ASSERT_TRUE(std::getline(want, line));
    std::string out;
    E::AppendTime(out, t, kRFC3339);
    EXPECT_EQ(out, "\"" + line + "\"");
  }
}

// Lets the byte tables be written as plain ints; each value is narrowed to eight bits, so entries
// must stay within 0 to 255.
std::vector<std::uint8_t> B(std::initializer_list<int> v) { return {v.begin(), v.end()}; }

TEST(Encoder, IPAddresses) {
  // Only the longest run of zero groups shrinks to "::", the first one on a tie
  // (2001:db8::1:0:0:1), and a single zero group stays as 0. A length other than 0, 4 or 16, here
  // five bytes, prints as "?" and its hex digits.
  const struct {
    std::vector<std::uint8_t> ip;
    std::string_view want;
  } cases[] = {
      {B({1, 2, 3, 4}), "1.2.3.4"},
      {B({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 168, 0, 1}), "192.168.0.1"},  // mapped
      {B({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}), "::102:304"},              // compatible
      {B({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
      {std::vector<std::uint8_t>(16, 0), "::"},
      {B({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}), "2001:db8::1:0:0:1"},
      {B({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}), "2001:db8:0:1:1:1:1:1"},
      {B({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "fe80::"},
      {B({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0xab, 0xcd, 0, 0}), "2001:db8::abcd:0"},
      {B({}), "<nil>"},
      {B({1, 2, 3, 4, 5}), "?0102030405"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(E::AppendIPAddr(out, IPAddr{c.ip}), "\"" + std::string(c.want) + "\"");
    EXPECT_EQ(IPString(IPAddr{c.ip}), c.want);
  }
  // IPAddr only refers to its bytes, so the vectors are named locals that outlive the list; built
  // from temporaries, the spans would dangle.
  const auto a = B({10, 0, 0, 1}), b = B({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2});
  const IPAddr list[] = {IPAddr{a}, IPAddr{b}};
  std::string out;
  EXPECT_EQ(E::AppendIPAddrs(out, list), R"(["10.0.0.1","::2"])");
}

// RFC 5952 text against Python's ipaddress for addresses with runs of zero groups.
TEST(Encoder, IPv6MatchesPython) {
  std::mt19937_64 rng(5);
  std::ostringstream input;
  std::vector<std::vector<std::uint8_t>> ips;
  // Counts the addresses kept rather than the rounds made, so skipped mapped addresses are
  // replaced and 300 remain.
  while (ips.size() < 300) {
    std::vector<std::uint8_t> ip(16);
    for (int g = 0; g < 8; ++g) {
      // A group is random one time in three, otherwise 1 in a quarter of cases and 0 in the rest.
      // About half of all groups are zero, which makes runs of various lengths, and ties between
      // them, common.
      const unsigned v = rng() % 3 == 0 ? static_cast<unsigned>(rng() % 0x10000) : (rng() % 4 == 0 ? 1u : 0u);
      // High byte first, as addresses are laid out: 0x0db8 becomes 0d then b8.
      ip[2 * g] = static_cast<std::uint8_t>(v >> 8), ip[2 * g + 1] = static_cast<std::uint8_t>(v);
    }
    if (ip[10] == 0xff && ip[11] == 0xff && std::all_of(ip.begin(), ip.begin() + 10, [](auto x) { return x == 0; }))
      continue;  // mapped addresses print as IPv4 here
    // Without the cast to int the stream would write the byte as a character instead of hex
    // digits.
    for (auto x : ip) input << std::hex << static_cast<int>(x) << ' ';
    input << '\n';
    ips.push_back(ip);
  }
  const auto r = testutil::Run(
      {"python3", "-c",
       "import sys, ipaddress\n"
       "for line in sys.stdin:\n"
       "    print(ipaddress.IPv6Address(bytes(int(x, 16) for x in line.split())).compressed)\n"},
      input.str());
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream want(r.out);
  for (const auto& ip : ips) {
    std::string line;
    ASSERT_TRUE(std::getline(want, line));
    EXPECT_EQ(IPString(IPAddr{ip}), line);
  }
}

TEST(Encoder, IPPrefixes) {
  const std::vector<std::uint8_t> mapped = B({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 1, 2, 3, 4});
  // All ones but the last byte, so its final four bytes are ff ff ff 00. Against an IPv4 address,
  // in 4-byte or mapped form, only those four count, which gives /24 rather than /120.
  std::vector<std::uint8_t> mask24_16(16, 0xff);
  mask24_16[15] = 0;
  std::vector<std::uint8_t> v6 = B({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  std::vector<std::uint8_t> mask64(16, 0);
  std::fill(mask64.begin(), mask64.begin() + 8, 0xff);
  const struct {
    std::vector<std::uint8_t> ip, mask;
    std::string_view want;
  } cases[] = {
      {B({10, 1, 2, 3}), B({255, 255, 0, 0}), "10.1.0.0/16"},
      {B({10, 1, 2, 3}), B({255, 255, 255, 255}), "10.1.2.3/32"},
      {B({10, 1, 2, 3}), B({0, 0, 0, 0}), "0.0.0.0/0"},
      {B({10, 1, 2, 3}), B({255, 0, 255, 0}), "10.0.2.0/ff00ff00"},
      {mapped, mask24_16, "1.2.3.0/24"},
      {B({1, 2, 3, 4}), mask24_16, "1.2.3.0/24"},
      {v6, mask64, "2001:db8::/64"},
      {v6, B({255, 0, 0, 0}), "<nil>"},
      {B({}), B({}), "<nil>"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(E::AppendIPPrefix(out, IPPrefix{c.ip, c.mask}), "\"" + std::string(c.want) + "\"");
  }
  const IPPrefix list[] = {IPPrefix{cases[0].ip, cases[0].mask}, IPPrefix{v6, mask64}};
  std::string out;
  EXPECT_EQ(E::AppendIPPrefixes(out, list), R"(["10.1.0.0/16","2001:db8::/64"])");
}

// Each byte keeps its leading zero, and an empty address gives an empty JSON string, seen as the
// final pair of quotes.
TEST(Encoder, MACAddresses) {
  std::string out;
  const auto mac = B({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e});
  E::AppendMACAddr(out, MACAddr{mac});
  E::AppendMACAddr(out, MACAddr{});
  EXPECT_EQ(out, R"("00:1a:2b:3c:4d:5e""")");
}

struct Point {
  int x, y;
};
// nlohmann finds this by argument-dependent lookup when Any::Of assigns the value, so it must stay
// in the same namespace as Point.
void to_json(nlohmann::json& j, const Point& p) { j = nlohmann::json{{"x", p.x}, {"y", p.y}}; }

TEST(Encoder, InterfaceThroughHook) {
  std::string out;
  const Point p{1, -2};
  const std::string bad = "a\xff";
  const std::vector<int> list = {1, 2};
  E::AppendInterface(out, Any::Of(p));
  out += ' ';
  E::AppendInterface(out, Any::Of(list));
  out += ' ';
  // The temporary string lives until the end of the full statement, long enough for the call;
  // keeping the Any in a variable would leave it pointing at a destroyed value.
  E::AppendInterface(out, Any::Of(std::string("<&>")));
  EXPECT_EQ(out, R"({"x":1,"y":-2} [1,2] "<&>")");
  out.clear();
  E::AppendInterface(out, Any::Of(bad));  // nlohmann refuses invalid UTF-8
  // Only the prefix is compared, so the wording of nlohmann's message is free to differ; the next
  // check still demands that the whole text is valid JSON.
  EXPECT_TRUE(out.starts_with("\"marshaling error: ")) << out;
  EXPECT_TRUE(nlohmann::json::accept(out)) << out;

  // The hook is global to the process, so it is restored right after the one call that needs the
  // replacement.
  const MarshalFunc saved = JSONMarshalFunc;
  // The error text contains quotes on purpose: they must come out escaped, or the log line would
  // no longer be valid JSON.
  JSONMarshalFunc = [](const Any&) -> Result<std::string> { return std::unexpected(errors::New("no \"way\"")); };
  out.clear();
  E::AppendInterface(out, Any::Of(p));
  JSONMarshalFunc = saved;
  EXPECT_EQ(out, R"("marshaling error: no \"way\"")");
}

}  // namespace
}  // namespace zelo::json
