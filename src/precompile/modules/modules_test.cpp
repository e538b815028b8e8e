/*
 * Drives RegisterModule through accepted and refused addresses, collisions and shuffled orders,
 * and compares complete error texts. The registry is shared by the whole process, so the fixture
 * empties it before and after each test; without that, records of one test would collide with
 * those of the next.
 */
#include "precompile/modules/modules.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

namespace zelo::modules {
namespace {

using common::HexToAddress;

class Registry : public testing::Test {
 protected:
  void SetUp() override { resetForTesting(); }
  void TearDown() override { resetForTesting(); }
  static Module Make(std::string key, std::string_view address) {
    // A module holds only a pointer to its configurator, so this one is static and outlives the
    // modules made here.
    static const contract::EmptyConfigurator configurator;
    return Module{std::move(key), HexToAddress(address), nullptr, &configurator, false};
  }
};

TEST_F(Registry, ReservedRangesDecideWhatIsAccepted) {
  struct Case {
    std::string address;
    std::string error;  // empty: accepted
  };
  // The bounds are inclusive and compared from the first byte on. 0x32ff00…00 is the end of its
  // range, so the same address ending in 01 is out, while 0x3200…abcdef is in because its second
  // byte, 00, is already below ff. 0x12fff closes the block that starts at 0x12000, and 0x1000
  // falls in the gap between 0x01ff and 0x2000. Expected messages show addresses in the mixed case
  // in which they are printed.
  const Case cases[] = {
      {"0x0100000000000000000000000000000000000000",
       "address 0x0100000000000000000000000000000000000000 overlaps with blackhole address"},
      {"0x0100000000000000000000000000000000000001", ""},
      {"0x0a000000000000000000000000000000000000ff", ""},
      {"0x0100000000000000000000000000000000000100",
       "address 0x0100000000000000000000000000000000000100 not in a reserved range"},  // byte 18 non-zero
      {"0x0b00000000000000000000000000000000000000",
       "address 0x0B00000000000000000000000000000000000000 not in a reserved range"},
      {"0x0000000000000000000000000000000000000000", ""},
      {"0x000000000000000000000000000000000000dead", ""},
      {"0x000000000000000000000000000000000000deae",
       "address 0x000000000000000000000000000000000000dEAe not in a reserved range"},
      {"0xdead000000000000000000000000000000000000", ""},
      {"0x32ff000000000000000000000000000000000000", ""},
      {"0x32ff000000000000000000000000000000000001",
       "address 0x32Ff000000000000000000000000000000000001 not in a reserved range"},
      {"0x3200000000000000000000000000000000abcdef", ""},
      {"0x0000000000000000000000000000000000012fff", ""},
      {"0x0000000000000000000000000000000000013000",
       "address 0x0000000000000000000000000000000000013000 not in a reserved range"},
      {"0x0000000000000000000000000000000000001000",
       "address 0x0000000000000000000000000000000000001000 not in a reserved range"},
      {"0x00000000000000000000000000000000000000ff", ""},
  };
  // Accepted modules stay registered while the loop runs, so every case needs a key of its own and
  // an address not used before; otherwise a collision message would replace the expected result.
  int n = 0;
  for (const auto& c : cases) {
    Error err = RegisterModule(Make("key" + std::to_string(n++), c.address));
    EXPECT_EQ(err ? err.Message() : "", c.error) << c.address;
  }
  EXPECT_EQ(reservedRanges().size(), 28u);
  // Ten one-byte-prefix ranges come first, so indices 16 and 19 are the seventh and tenth short
  // prefixes, both "9".
  EXPECT_EQ(reservedRanges()[16].Start, reservedRanges()[19].Start) << "row 17 is listed twice";
}

TEST_F(Registry, KeyAndAddressCollisions) {
  // An Error converts to true when it holds a refusal, so false means that the module was
  // accepted.
  ASSERT_FALSE(RegisterModule(Make("alpha", "0x12206")));
  ASSERT_FALSE(RegisterModule(Make("beta", "0x12207")));

  // A taken key is refused even at a free address, and wins over a taken address.
  EXPECT_EQ(RegisterModule(Make("alpha", "0x12208")).Message(),
            "precompile config key collision: \"alpha\" already registered by "
            "0x0000000000000000000000000000000000012206 \u2014 each precompile must have a globally unique ConfigKey");
  EXPECT_EQ(RegisterModule(Make("alpha", "0x12206")).Message(),
            "precompile config key collision: \"alpha\" already registered by "
            "0x0000000000000000000000000000000000012206 \u2014 each precompile must have a globally unique ConfigKey");
  // The module at the lower address is visited first: its address matches before
  // the later module's key does.
  EXPECT_EQ(RegisterModule(Make("beta", "0x12206")).Message(),
            "precompile address collision: 0x0000000000000000000000000000000000012206 already used by \"alpha\" "
            "\u2014 trying to register \"beta\" at the same address (import-order-independent fail-fast)");
  EXPECT_EQ(registeredModules().size(), 2u) << "refusals leave the list unchanged";
}

TEST_F(Registry, TheSystemsModulesRegisterInAnyOrderSortedByAddress) {
  std::vector<Module> all = {
      Make("cggmp21Verify", "0x0800000000000000000000000000000000000003"),
      Make("nimbrelThreshold", "0x0000000000000000000000000000000000012206"),
      Make("velquistVerify", "0x0000000000000000000000000000000000012207"),
      Make("ostrelVerify", "0x0000000000000000000000000000000000012204"),
      Make("aiInferenceConfig", "0x0300000000000000000000000000000000000003"),
      Make("dexConfig", "0x0000000000000000000000000000000000009010"),
      Make("routerConfig", "0x0000000000000000000000000000000000009012"),
  };
  // Address order, not name order: 0x9010 precedes 0x12204 because the third byte from the end is
  // 00 against 01, and addresses starting with 03 or 08 come after all those starting with 00.
  const std::vector<std::string> want = {"dexConfig",        "routerConfig",      "ostrelVerify", "nimbrelThreshold",
                                         "velquistVerify",   "aiInferenceConfig", "cggmp21Verify"};
  // The fixed seed keeps a failing order repeatable.
  std::mt19937 rng(7);
  for (int round = 0; round < 5; ++round) {
    resetForTesting();
    std::shuffle(all.begin(), all.end(), rng);
    for (const auto& m : all) ASSERT_FALSE(RegisterModule(m)) << m.ConfigKey;
    std::vector<std::string> got;
    for (const auto& m : registeredModules()) got.push_back(m.ConfigKey);
    EXPECT_EQ(got, want);
  }
}

TEST_F(Registry, MustRegisterStopsTheProgramOnRefusal) {
  // The statement runs in a child process, so the exit does not end the test run; the text is
  // matched against what the child writes to standard error.
  EXPECT_EXIT(MustRegister(Make("x", "0x0100000000000000000000000000000000000000")), testing::ExitedWithCode(2),
              "overlaps with blackhole address");
}

}  // namespace
}  // namespace zelo::modules
