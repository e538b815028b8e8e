// End to end: the built program, its output lines, errors and exit statuses.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace zelo {
namespace {

// The {} is a placeholder that AddressLine replaces with the expected gas.
const std::string kAddressLine =
    "  precompile 0x0300000000000000000000000000000000000003 \u00b7 gas {} \u00b7 deterministic: every validator "
    "computes this exact output\n";

std::string AddressLine(std::string gas) {
  std::string line = kAddressLine;
  line.replace(line.find("{}"), 2, gas);
  return line;
}

testutil::ProcessResult Ondrel(std::vector<std::string> args) {
  // The program path goes first, ahead of its arguments, as testutil::Run expects a whole command.
  args.insert(args.begin(), testutil::BinaryPath("bin/ondrel"));
  return testutil::Run(args);
}

// Joins n copies with single spaces, the way the program prints a list: "3" three times gives "3 3
// 3".
std::string Repeat(const std::string& item, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? " " : "") + item;
  return s;
}

// The expected gas follows the number of new tokens, not the prompt: every figure in these tests
// equals 100,000 plus 50,000 for each, so 10 tokens give 600,000 and 5 give 350,000. The third
// case also shows that "+5" is a valid count and that "047" is read as decimal 47.
TEST(Ondrel, PrintsTheContinuation) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Continuations from tools/oracle/inference_model.py.
  const Case cases[] = {
      {{},
       "  you  \u2192 [1 7 13 2]\n"
       "  ondrel \u2192 [4 28 21 17 2 19 43 35 36 15]\n"
       "\n  (full: [1 7 13 2 4 28 21 17 2 19 43 35 36 15])\n" +
           AddressLine("600000")},
      {{"0", "-n", "6"},
       "  you  \u2192 [0]\n"
       "  ondrel \u2192 [32 12 32 12 32 12]\n"
       "\n  (full: [0 32 12 32 12 32 12])\n" +
           AddressLine("400000")},
      // Tokens around the count; a later count replaces an earlier one.
      {{"47", "--new", "9", "47", "-n", "+5", "047"},
       "  you  \u2192 [47 47 47]\n"
       "  ondrel \u2192 [14 8 6 6 6]\n"
       "\n  (full: [47 47 47 14 8 6 6 6])\n" +
           AddressLine("350000")},
  };
  for (const auto& c : cases) {
    const auto r = Ondrel(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

// The variables are set through env for the child process alone. Even an unknown backend name must
// give the same tokens and leave the error stream empty.
TEST(Ondrel, RunsUnderEveryBackendSetting) {
  for (std::string backend : {"CRYPTO_BACKEND=accel", "CRYPTO_BACKEND=nonsense"}) {
    const auto r = testutil::Run(
        {"/usr/bin/env", backend, "GPU_DISABLE=yes", testutil::BinaryPath("bin/ondrel"), "0", "-n", "6"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("  you  \u2192 [0]\n  ondrel \u2192 [32 12 32 12 32 12]\n")) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST(Ondrel, LimitsOfTheCall) {
  // 64 new tokens are charged 3,300,000; 253 + 3 tokens fill the sequence.
  auto r = Ondrel({"5", "-n", "64"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with(AddressLine("3300000"))) << r.out;

  // 253 + 3 = 256 is the longest sequence accepted; Refusals uses 254 + 3 = 257 to step just over
  // it.
  std::vector<std::string> args(253, "3");
  args.insert(args.end(), {"-n", "3"});
  r = Ondrel(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("  you  \u2192 [" + Repeat("3", 253) + "]\n")) << r.out;
  EXPECT_TRUE(r.out.ends_with(AddressLine("250000"))) << r.out;
}

TEST(Ondrel, Refusals) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
    int status;
  };
  const std::string badToken = " \u2014 use integer token ids 0..47 (ondrel's MVP vocab is 48)\n";
  std::vector<std::string> tooLong(254, "3");
  tooLong.insert(tooLong.end(), {"-n", "3"});
  // Messages that begin with "ondrel:" come from the precompile, the others from argument parsing.
  // The boundary shows in the counts: 4294967295 still fits in 32 bits, so it reaches the
  // precompile and exceeds its limit of 64, while 4294967296 is stopped by the parser.
  const Case cases[] = {
      {{"-n", "65"}, "ondrel: nNew 65 exceeds max 64\n", 1},
      {{"-n", "4294967295"}, "ondrel: nNew 4294967295 exceeds max 64\n", 1},
      {tooLong, "ondrel: sequence 257 exceeds max 256\n", 1},
      {{"-n", "0"}, "bad -n value \"0\"\n", 1},
      {{"-n", "-3"}, "bad -n value \"-3\"\n", 1},
      {{"--new", "ten"}, "bad -n value \"ten\"\n", 1},
      {{"-n", ""}, "bad -n value \"\"\n", 1},
      // Counts that do not fit in 32 bits are refused, not wrapped to 0 or 1.
      {{"-n", "4294967296"}, "bad -n value \"4294967296\"\n", 1},
      {{"-n", "4294967297"}, "bad -n value \"4294967297\"\n", 1},
      {{"-n", "99999999999999999999"}, "bad -n value \"99999999999999999999\"\n", 1},
      {{"48"}, "bad token \"48\"" + badToken, 1},
      {{"-1"}, "bad token \"-1\"" + badToken, 1},
      {{"abc"}, "bad token \"abc\"" + badToken, 1},
      {{"1", "2.5"}, "bad token \"2.5\"" + badToken, 1},
      {{"1", "-n"}, "bad token \"-n\"" + badToken, 1},  // a final -n has no count
      {{"\xff"}, "bad token \"\\xff\"" + badToken, 1},
  };
  for (const auto& c : cases) {
    const auto r = Ondrel(c.args);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status) << c.err;
    // Results are printed only after the call has succeeded, so a refusal leaves standard output
    // empty.
    EXPECT_EQ(r.out, "") << c.err;
  }
}

}  // namespace
}  // namespace zelo
