/*
 * Checks the level texts in both directions: printing through String, MarshalText and fmt, then
 * parsing names, numbers and malformed input with the exact error messages. The last test swaps
 * the process-wide LevelFieldMarshalFunc and puts it back, since the other tests count on the
 * default texts.
 */
#include "log/level.h"

#include <gtest/gtest.h>

namespace zelo::log {
namespace {

TEST(Level, Text) {
  // Levels 8 and -2 lie just outside the named range -1 to 7, and -128 and 127 are the ends of
  // int8_t; these rows reach the numeric branch of String.
  const struct {
    int level;
    std::string_view want;
  } cases[] = {{-1, "trace"}, {0, "debug"},    {1, "info"}, {2, "warn"},  {3, "error"},  {4, "fatal"},
               {5, "panic"},  {6, ""},         {7, "disabled"}, {8, "8"}, {-2, "-2"},    {-128, "-128"},
               {127, "127"}};
  for (const auto& c : cases) {
    const Level l(static_cast<std::int8_t>(c.level));
    EXPECT_EQ(l.String(), c.want) << c.level;
    EXPECT_EQ(l.MarshalText(), c.want) << c.level;
    EXPECT_EQ(fmt::format("{}", l), c.want);
  }
  EXPECT_LT(TraceLevel, DebugLevel);
  EXPECT_LT(PanicLevel, NoLevel);
}

TEST(Level, Parse) {
  // A number may name a level: "+5" is PanicLevel and "0007" is Disabled. "-129" passes the
  // three-digit length check and fails the range check, while the twenty-digit row fails by its
  // length.
  const struct {
    std::string_view text;
    Level want;
    std::string_view err;
  } cases[] = {
      {"Warn", WarnLevel, ""},
      {"INFO", InfoLevel, ""},
      {"trace", TraceLevel, ""},
      {"panic", PanicLevel, ""},
      {"disabled", Disabled, ""},
      {"", NoLevel, ""},
      {"42", Level(42), ""},
      {"+5", PanicLevel, ""},
      {"-128", Level(-128), ""},
      {"0007", Disabled, ""},
      {"200", NoLevel, "Out-Of-Bounds Level: '200', defaulting to NoLevel"},
      {"-129", NoLevel, "Out-Of-Bounds Level: '-129', defaulting to NoLevel"},
      {"99999999999999999999", NoLevel, "Out-Of-Bounds Level: '99999999999999999999', defaulting to NoLevel"},
      {"loud", NoLevel, "Unknown Level String: 'loud', defaulting to NoLevel"},
      {"4 2", NoLevel, "Unknown Level String: '4 2', defaulting to NoLevel"},
      {"-", NoLevel, "Unknown Level String: '-', defaulting to NoLevel"},
      {"warning", NoLevel, "Unknown Level String: 'warning', defaulting to NoLevel"},
  };
  for (const auto& c : cases) {
    auto [level, err] = ParseLevel(c.text);
    EXPECT_EQ(level, c.want) << c.text;
    EXPECT_EQ(err ? err.Message() : "", c.err) << c.text;
  }
}

TEST(Level, UnmarshalText) {
  EXPECT_EQ(UnmarshalText(nullptr, "info").Message(), "can't unmarshal a nil *Level");
  Level l = WarnLevel;
  EXPECT_TRUE(UnmarshalText(&l, "ERROR").IsNil());
  EXPECT_EQ(l, ErrorLevel);
  EXPECT_EQ(UnmarshalText(&l, "loud").Message(), "Unknown Level String: 'loud', defaulting to NoLevel");
  // The failed parse has overwritten the ErrorLevel stored above.
  EXPECT_EQ(l, NoLevel);
}

// The texts come from LevelFieldMarshalFunc, in printing and in parsing alike.
TEST(Level, CustomTexts) {
  const LevelMarshalFunc saved = LevelFieldMarshalFunc;
  LevelFieldMarshalFunc = [](Level l) { return l == WarnLevel ? std::string("WARNING") : l.String(); };
  EXPECT_EQ(WarnLevel.MarshalText(), "WARNING");
  EXPECT_EQ(WarnLevel.String(), "warn");
  EXPECT_EQ(ParseLevel("warning").first, WarnLevel);
  // WarnLevel's text is now "WARNING", so "warn" matches no name, and it is no number either.
  EXPECT_TRUE(ParseLevel("warn").second);
  LevelFieldMarshalFunc = saved;
}

}  // namespace
}  // namespace zelo::log
