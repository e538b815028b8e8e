/*
 * Tests the option parser through its public functions: accepted forms, time limits, refusals with
 * their messages, and the overwriting of the key in argv. Argv supplies writable argument strings,
 * because parseOptions changes them, and the tests then inspect both the outcome and those
 * strings. The larger groups are tables, with a failing row identified by its text or message.
 */
#include "precompile/cmd/kestrum/options.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zelo::kestrum {
namespace {

struct Argv {
  std::vector<std::string> storage;
  std::vector<char*> ptrs;
  // The program name goes in before the pointers are taken, since an insertion moves the strings
  // and would leave earlier pointers dangling. For the same reason storage must not change
  // afterwards. The given arguments therefore start at ptrs[1].
  explicit Argv(std::vector<std::string> args) : storage(std::move(args)) {
    storage.insert(storage.begin(), "kestrum");
    for (auto& s : storage) ptrs.push_back(s.data());
  }
  // Runs on the stored strings themselves, so a second call after a -pk option would find the key
  // already overwritten.
  ParseOutcome Parse() { return parseOptions(static_cast<int>(ptrs.size()), ptrs.data()); }
};

// 64 hex digits, though parseOptions does not check the form of a key.
const std::string kPk = "ac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80";

TEST(Options, FormsOfTheTwoOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string rpc, pk;
  };
  // Rows to keep in mind when changing the parser: "-rpc=" sets an empty URL instead of keeping
  // the default, and a repeated option takes its last value.
  const Case cases[] = {
      {{}, std::string(kDefaultRPC), ""},
      {{"-rpc", "http://127.0.0.1:1/x", "-pk", kPk}, "http://127.0.0.1:1/x", kPk},
      {{"--rpc=http://a/b", "--pk=" + kPk}, "http://a/b", kPk},
      {{"-rpc=", "--pk", kPk}, "", kPk},
      {{"-rpc", "-pk"}, "-pk", ""},  // the next argument is the value, whatever it is
      {{"-rpc", "u1", "stray", "-pk", kPk}, "u1", ""},  // parsing stops at a non-option
      {{"--", "-pk", kPk}, std::string(kDefaultRPC), ""},
      {{"-", "-pk", kPk}, std::string(kDefaultRPC), ""},
      {{"-rpc", "u1", "-rpc", "u2"}, "u2", ""},
  };
  for (const Case& c : cases) {
    Argv argv(c.args);
    ParseOutcome out = argv.Parse();
    EXPECT_EQ(out.exitStatus, -1) << out.message;
    EXPECT_EQ(out.options.rpcURL, c.rpc);
    EXPECT_EQ(out.options.pkHex, c.pk);
  }
}

TEST(Options, TimeLimits) {
  using std::chrono::milliseconds;
  Argv defaults({});
  // Parsing the same Argv twice is fine here: it holds no key, and each call starts from a fresh
  // Options.
  EXPECT_EQ(defaults.Parse().options.rpcTimeout, milliseconds(30000));
  EXPECT_EQ(defaults.Parse().options.receiptWait, milliseconds(25000));
  Argv given({"-rpc-timeout", "1.5s", "--receipt-wait=250ms", "-pk", kPk});
  ParseOutcome out = given.Parse();
  EXPECT_EQ(out.exitStatus, -1) << out.message;
  EXPECT_EQ(out.options.rpcTimeout, milliseconds(1500));
  EXPECT_EQ(out.options.receiptWait, milliseconds(250));
  EXPECT_EQ(out.options.pkHex, kPk);

  struct Case {
    std::string text;
    std::optional<milliseconds> want;
  };
  // The limits are probed from both sides: "1000h" is exactly 3600000000 ms and passes while
  // "1001h" does not, and "1ms" passes while "0.5ms" truncates to zero. A bare "30" fails for want
  // of a unit.
  const Case cases[] = {
      {"30s", milliseconds(30000)}, {"1m30s", milliseconds(90000)}, {"0.3s", milliseconds(300)},
      {"2h", milliseconds(7200000)}, {".5s", milliseconds(500)},    {"1000h", milliseconds(3600000000)},
      {"1ms", milliseconds(1)},      {"", std::nullopt},            {"30", std::nullopt},
      {"0s", std::nullopt},          {"0.5ms", std::nullopt},       {"-1s", std::nullopt},
      {"1d", std::nullopt},          {"s", std::nullopt},           {"1.2.3s", std::nullopt},
      {"1001h", std::nullopt},       {"99999999999999999999h", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseDuration(c.text), c.want) << c.text;
}

TEST(Options, HelpAndErrors) {
  const std::string usageText = usage("kestrum");
  EXPECT_TRUE(usageText.starts_with("Usage of kestrum:\n  -pk string\n"));
  EXPECT_NE(usageText.find("\tKelt-Chain RPC (default \"http://127.0.0.1:9650/ext/bc/C/rpc\")\n"), std::string::npos);
  EXPECT_NE(usageText.find("  -rpc-timeout duration\n    \ttime limit of each JSON-RPC call (default 30s)\n"),
            std::string::npos);
  EXPECT_NE(usageText.find("  -receipt-wait duration\n    \thow long to poll for each transaction's receipt (default 25s)\n"),
            std::string::npos);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string first;  // the message's first line
  };
  // The error names the option with one dash and without its value, however it was typed, so
  // "--nope=1" is reported as -nope. Help after a valid option still ends with status 0.
  const Case cases[] = {
      {{"-h"}, 0, "Usage of kestrum:"},
      {{"--help"}, 0, "Usage of kestrum:"},
      {{"-rpc", "x", "-help"}, 0, "Usage of kestrum:"},
      {{"-nope"}, 2, "flag provided but not defined: -nope"},
      {{"--nope=1"}, 2, "flag provided but not defined: -nope"},
      {{"-rpc"}, 2, "flag needs an argument: -rpc"},
      {{"---rpc"}, 2, "bad flag syntax: ---rpc"},
      {{"-=x"}, 2, "bad flag syntax: -=x"},
      {{"-rpc-timeout", "soon"}, 2, "invalid value \"soon\" for flag -rpc-timeout: parse error"},
      {{"--receipt-wait=0s"}, 2, "invalid value \"0s\" for flag -receipt-wait: parse error"},
      {{"-receipt-wait"}, 2, "flag needs an argument: -receipt-wait"},
  };
  for (const Case& c : cases) {
    Argv argv(c.args);
    ParseOutcome out = argv.Parse();
    EXPECT_EQ(out.exitStatus, c.status) << c.first;
    EXPECT_EQ(out.message.substr(0, out.message.find('\n')), c.first);
    // Holds for help too, where the message is the usage and nothing else.
    EXPECT_TRUE(out.message.ends_with(usageText)) << c.first;
  }
}

TEST(Options, KeyTextIsWipedFromTheArguments) {
  Argv a({"-pk", kPk});
  EXPECT_EQ(a.Parse().options.pkHex, kPk);
  // ptrs[2] is the key, after the program name and "-pk". A length of zero shows that its first
  // character is now NUL.
  EXPECT_EQ(std::strlen(a.ptrs[2]), 0u);
  Argv refused({"-pk", kPk, "-nope"});  // a key read before a refusal is not kept
  ParseOutcome out = refused.Parse();
  EXPECT_EQ(out.exitStatus, 2);
  EXPECT_EQ(out.options.pkHex, "");
  EXPECT_EQ(std::strlen(refused.ptrs[2]), 0u);
  Argv b({"--pk=" + kPk, "-rpc", "u"});
  EXPECT_EQ(b.Parse().options.pkHex, kPk);
  // With an attached value the overwriting starts after the "=", so the option's name remains, and
  // the argument that follows is untouched.
  EXPECT_STREQ(b.ptrs[1], "--pk=");
  EXPECT_STREQ(b.ptrs[3], "u");
}

}  // namespace
}  // namespace zelo::kestrum
