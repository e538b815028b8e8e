/*
 * Checks the call data encoders and the square-root price against independent calculations and
 * against fixed values. The encoder comparison collects results and a text description of each
 * case side by side, hands the text to an external script and compares line by line. The price
 * comparison does the same with Python's integer arithmetic. Inputs that must stop the program are
 * run as exit tests expecting status 2.
 */
#include "precompile/cmd/kestrum/calldata.h"

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace zelo::kestrum {
namespace {

using common::HexToAddress;

// Expects each line to end in a newline; the last newline adds no empty entry, and an empty text
// gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t nl = text.find('\n', pos);
    out.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return out;
}

// The field order is part of the script's input format, shared by the initialize and
// modifyLiquidity lines.
std::string Text(const dex::PoolKey& k) {
  return fmt::format("{} {} {} {} {}", k.Currency0.MarshalText(), k.Currency1.MarshalText(), k.Fee, k.TickSpacing,
                     k.Hooks.MarshalText());
}

// Every encoder against tools/oracle/custody_calldata.mjs, which builds the same
// layouts from @noble/hashes' Keccak-256 and BigInt words.
TEST(CallData, MatchesIndependentEncoder) {
  const common::Address native{};
  const common::Address quote = HexToAddress("0x000000000000000000000000000000000000C0DE");
  const common::Address owner = HexToAddress("0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266");
  // The second key takes the ends of the 24-bit ranges, 2^24 - 1 and -2^23, so that zero padding
  // and sign extension both show in the words.
  const dex::PoolKey keys[] = {
      {native, quote, 3000, 60, {}},
      {owner, quote, 0xffffff, -8388608, HexToAddress("0x0000000000000000000000000000000000009013")},
      {quote, owner, 100, -1, owner},
  };
  common::Hash salt;
  salt.bytes[31] = 1;
  common::Hash salt2;
  // The bytes run from a0 to bf, all different, so a swapped or shifted byte changes the result.
  for (std::size_t i = 0; i < 32; ++i) salt2.bytes[i] = static_cast<std::uint8_t>(0xa0 + i);
  const big::Int max256 = big::tt256m1();
  const big::Int minI256 = -(big::tt256() / 2);

  std::vector<Bytes> got;
  std::string input;
  // Adds to both collections at once, which keeps got[i] and line i of the input about the same
  // case.
  auto add = [&](Bytes data, std::string line) {
    got.push_back(std::move(data));
    input += line + "\n";
  };
  // These amounts give 6 cases, balanceOf 1, and each of the 3 keys 3 + 4 more: 28 in all.
  for (const big::Int& amount : {big::Int(0), big::Int(100000), max256}) {
    add(encDeposit(native, amount), fmt::format("deposit {} {}", native.MarshalText(), amount.get_str()));
    add(encWithdraw(owner, amount), fmt::format("withdraw {} {}", owner.MarshalText(), amount.get_str()));
  }
  add(encBalanceOf(owner, native), fmt::format("balanceOf {} {}", owner.MarshalText(), native.MarshalText()));
  for (const auto& k : keys) {
    for (const big::Int& p : {big::BigPow(2, 96), big::Int(1), max256}) {
      add(encInitialize(k, p), fmt::format("initialize {} {}", Text(k), p.get_str()));
    }
    // The deltas include both ends of the signed range: minI256 is -2^255 and max256 / 2 rounds
    // down to 2^255 - 1.
    const std::tuple<int, int, big::Int, common::Hash> ranges[] = {
        {-60, 0, 1000, salt}, {-60, 0, -1000, salt}, {-887272, 887272, minI256, salt2}, {0, -1, max256 / 2, salt2}};
    for (const auto& [lower, upper, delta, s] : ranges) {
      add(encModifyLiquidity(k, lower, upper, delta, s),
          fmt::format("modifyLiquidity {} {} {} {} {}", Text(k), lower, upper, delta.get_str(), s.Hex()));
    }
  }
  auto out = testutil::Oracle("custody_calldata.mjs", {}, input);
  if (!out) GTEST_SKIP() << "Node.js is missing";
  auto want = Lines(*out);
  // Must hold before the loop, which indexes want by the positions of got.
  ASSERT_EQ(want.size(), got.size());
  auto lines = Lines(input);
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(base::Hex(got[i]), want[i]) << lines[i];
}

TEST(CallData, FixedLayouts) {
  // 100000 is 0x186a0: 8 selector digits, 64 zeros for the native address, then the amount padded
  // to 64 digits.
  Bytes dep = encDeposit({}, 100000);
  EXPECT_EQ(base::Hex(dep),
            "47e7ef24" + std::string(64, '0') + std::string(58, '0') + "0186a0");
  const dex::PoolKey k{{}, HexToAddress("0x000000000000000000000000000000000000C0DE"), 3000, 60, {}};
  // 4 selector bytes, 160 for the key and 32 for the price.
  EXPECT_EQ(encInitialize(k, sqrtPriceX96(1.0)).size(), 196u);
  EXPECT_EQ(encModifyLiquidity(k, -60, 0, 1000, {}).size(), 292u);
  // The low 16 bits are 65536 - 1000 = 64536 = 0xfc18.
  EXPECT_EQ(base::Hex(i256(-1000)), std::string(60, 'f') + "fc18");
  EXPECT_EQ(base::Hex(i256(-60)), std::string(62, 'f') + "c4");
  EXPECT_EQ(base::Hex(i256(0)), std::string(64, '0'));
  EXPECT_EQ(word(-5), word(5));  // the sign is not encoded
}

TEST(CallData, WordsBeyond256BitsStop) {
  EXPECT_EXIT(word(big::tt256()), ::testing::ExitedWithCode(2), "buffer too small");
  // i256 takes the signed range only: both ends fit, one past either end stops.
  const big::Int half = big::tt256() / 2;
  EXPECT_EQ(base::Hex(i256(half - 1)), "7f" + std::string(62, 'f'));
  EXPECT_EQ(base::Hex(i256(-half)), "80" + std::string(62, '0'));
  // 2^256 - 1 would fit word, but it is beyond the signed range.
  for (const big::Int& v : {big::Int(-half - 1), half, big::tt256m1(), big::tt256()}) {
    EXPECT_EXIT(i256(v), ::testing::ExitedWithCode(2), "buffer too small") << v.get_str();
  }
  // -0.0 - 1e-300 is a tiny negative number; plain -0.0 compares equal to 0 and would give 0.
  for (double p : {-1.0, -0.0 - 1e-300, std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    EXPECT_EXIT(sqrtPriceX96(p), ::testing::ExitedWithCode(2), "sqrtPriceX96: ") << p;
  }
}

// floor(sqrt(price) * 2^96) from Python's exact integer square root of
// m * 2^(e + 192) for price = m * 2^e; a 256-bit rounded root truncates the same
// way for these prices.
TEST(CallData, SqrtPriceMatchesExactIntegerRoot) {
  EXPECT_EQ(sqrtPriceX96(1.0), big::BigPow(2, 96));
  EXPECT_EQ(sqrtPriceX96(4.0), big::BigPow(2, 97));
  EXPECT_EQ(sqrtPriceX96(0.25), big::BigPow(2, 95));
  EXPECT_EQ(sqrtPriceX96(0.0), 0);
  // 5e-324 is 2^-1074, whose scaled root 2^-441 truncates to 0.
  const double prices[] = {2.0, 3.0, 0.5, 1e-12, 1234.5678, 1e30, 5e-324, 1e60, 0.1};
  // Shifting by 192 before the root scales the root by 2^96, and flooring the quotient first does
  // not change the floored root.
  std::string script =
      "import math,sys\n"
      "for t in sys.argv[1:]:\n"
      "    m,e=float.fromhex(t).as_integer_ratio()\n"
      "    print(math.isqrt((m<<192)//e))\n";
  std::vector<std::string> argv = {"python3", "-c", script};
  // The hexadecimal form carries each double exactly, so Python starts from the same value.
  for (double p : prices) argv.push_back(fmt::format("{:a}", p));
  testutil::ProcessResult r = testutil::Run(argv);
  ASSERT_EQ(r.status, 0) << r.err;
  auto want = Lines(r.out);
  ASSERT_EQ(want.size(), std::size(prices));
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(sqrtPriceX96(prices[i]).get_str(), want[i]) << prices[i];
}

}  // namespace
}  // namespace zelo::kestrum
