/*
 * Checks the precompile from outside: price, order of the input checks, generated tokens and
 * registration. Input and Encode build wire bytes through PutU32, and Call runs the shared
 * contract object on them. Tables of cases pair inputs with the exact error message or token list
 * and the gas that must be left.
 */
#include "precompile/inference/inference.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zelo::inference {
namespace {

using Tokens = std::vector<std::uint32_t>;

// Writes the most significant byte first: 0x01020304 becomes 1, 2, 3, 4. It does its own shifting
// instead of calling base::AppendUint32BE, so a wrong byte order in the precompile's output would
// not be mirrored in the expected bytes.
void PutU32(Bytes& b, std::uint32_t v) {
  b.insert(b.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                     static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

// An empty prompt gives just 8 bytes, which is enough to be priced by nNew but too short to run.
Bytes Input(std::uint32_t nNew, const Tokens& prompt, std::uint32_t selector = SelectorGenerate) {
  Bytes b;
  PutU32(b, selector);
  PutU32(b, nNew);
  for (std::uint32_t t : prompt) PutU32(b, t);
  return b;
}

Bytes Encode(const Tokens& tokens) {
  Bytes b;
  for (std::uint32_t t : tokens) PutU32(b, t);
  return b;
}

contract::RunResult Call(ByteView input, std::uint64_t gas) {
  // Run leaves its state and address parameters unnamed and unused, so a null state will do here.
  return InferencePrecompile.Run(nullptr, common::Address{}, common::HexToAddress(ContractAddressHex), input, gas,
                                 false);
}

TEST(Inference, RequiredGas) {
  const std::pair<Bytes, std::uint64_t> cases[] = {
      {{}, 100000},
      {Bytes{1, 0, 0, 0, 0, 0, 0}, 100000},  // 7 bytes: nNew not there yet
      {Input(0, {}), 100000},
      {Input(10, {1}), 600000},
      {Input(64, {1}), 3300000},
      {Input(65, {1}), 3300000},
      {Input(1000, {1}, 0xdeadbeef), 3300000},  // charged before the selector is looked at
      {Input(0xffffffff, {}), 3300000},
  };
  for (const auto& [input, want] : cases) EXPECT_EQ(InferencePrecompile.RequiredGas(input), want) << input.size();
}

TEST(Inference, ChecksInOrder) {
  struct Case {
    Bytes input;
    std::uint64_t gas;
    std::string error;
    std::uint64_t remaining;
  };
  // With nNew 3 this makes 257 tokens, one past the limit.
  const Tokens longPrompt(254, 1);
  // Several inputs break more than one rule, and the expected message shows which check wins:
  // selector 0 with nNew 1000 and no prompt reports the selector. The gas left is the supply minus
  // the charge, 4000000 - 3300000 = 700000 there, but 0 when the charge itself is not covered.
  const Case cases[] = {
      {Input(10, {1, 7, 13, 2}), 599999, "out of gas: need 600000 have 599999", 0},
      {Input(1000, {48}, 0), 3299999, "out of gas: need 3300000 have 3299999", 0},
      {Bytes{}, 99999, "out of gas: need 100000 have 99999", 0},
      {Bytes{1, 0, 0}, 100000, "input too short", 0},
      {Bytes{1, 0, 0}, 150000, "input too short", 50000},
      {Bytes{2, 0, 0, 0}, 100000, "unknown selector 0x2000000", 0},
      {Input(1000, {}, 0), 4000000, "unknown selector 0x0", 700000},
      {Input(5, {}, 0xABCDEF01), 350000, "unknown selector 0xabcdef01", 0},
      {Input(5, {}), 350001, "input too short for generate", 1},  // 8 bytes: no prompt
      {Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 100000, "input too short for generate", 0},
      {Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 100000, "prompt not a multiple of 4 bytes", 0},
      {Input(65, {1}), 3300000, "nNew 65 exceeds max 64", 0},
      {Input(1000, {60}), 5000000, "nNew 1000 exceeds max 64", 1700000},
      {Input(0xffffffff, {1}), 3300000, "nNew 4294967295 exceeds max 64", 0},
      {Input(3, longPrompt), 250000, "sequence 257 exceeds max 256", 0},
      {Input(64, Tokens(193, 99)), 3300000, "sequence 257 exceeds max 256", 0},
      {Input(0, Tokens(257, 1)), 100000, "sequence 257 exceeds max 256", 0},
      {Input(1, {0, 47, 48, 49}), 150000, "token 48 out of vocab 48", 0},
      {Input(1, {1, 50, 49}), 150007, "token 50 out of vocab 48", 7},
      {Input(0, {0xffffffff}), 100000, "token 4294967295 out of vocab 48", 0},
  };
  for (const auto& c : cases) {
    const contract::RunResult r = Call(c.input, c.gas);
    EXPECT_EQ(r.err.Message(), c.error);
    EXPECT_EQ(r.remainingGas, c.remaining) << c.error;
    EXPECT_TRUE(r.ret.empty()) << c.error;
    EXPECT_FALSE(errors::Is(r.err, contract::ErrOutOfGas)) << "the package's own out-of-gas error";
  }
}

TEST(Inference, GeneratesThePromptAndItsContinuation) {
  struct Case {
    Bytes input;
    std::uint64_t gas;
    Tokens want;
    std::uint64_t remaining;
  };
  const Tokens prompt253(253, 47);
  // Six new tokens cost 100000 + 6 * 50000 = 400000, so a supply of 1000000 leaves 600000.
  const Case cases[] = {
      // From tools/oracle/inference_model.py.
      {Input(10, {1, 7, 13, 2}), 600000, {1, 7, 13, 2, 4, 28, 21, 17, 2, 19, 43, 35, 36, 15}, 0},
      {Input(6, {0}), 1000000, {0, 32, 12, 32, 12, 32, 12}, 600000},
      {Input(0, {5, 6, 7}), 100000, {5, 6, 7}, 0},
  };
  for (const auto& c : cases) {
    const contract::RunResult r = Call(c.input, c.gas);
    EXPECT_FALSE(r.err) << r.err.Message();
    EXPECT_EQ(r.ret, Encode(c.want));
    EXPECT_EQ(r.remainingGas, c.remaining);
  }

  // The longest sequence runs: 253 prompt tokens and 3 new ones.
  const contract::RunResult r = Call(Input(3, prompt253), 250000);
  ASSERT_FALSE(r.err) << r.err.Message();
  ASSERT_EQ(r.ret.size(), 4u * 256);
  // Compares the echoed prompt only; for the three generated tokens just their number is checked.
  EXPECT_TRUE(std::equal(r.ret.begin(), r.ret.begin() + 4 * 253, Encode(prompt253).begin()));
}

TEST(Inference, InitRegistersTheModule) {
  // Init registers once per process, so the call below has to be the first one: after an earlier
  // call, the reset registry would stay empty.
  modules::resetForTesting();
  Init();
  EXPECT_EQ(ContractAddress.Hex(), "0x0300000000000000000000000000000000000003");
  ASSERT_EQ(modules::registeredModules().size(), 1u);
  const modules::Module& m = modules::registeredModules()[0];
  EXPECT_EQ(m.ConfigKey, "aiInferenceConfig");
  EXPECT_EQ(m.address, ContractAddress);
  EXPECT_EQ(m.Contract, &InferencePrecompile);
  EXPECT_FALSE(m.AlwaysOn);
  Init();  // a second call registers nothing more
  EXPECT_EQ(modules::registeredModules().size(), 1u);
  modules::resetForTesting();
}

}  // namespace
}  // namespace zelo::inference
