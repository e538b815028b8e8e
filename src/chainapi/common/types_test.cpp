/*
 * Checks the address and hash types along their two ways in, the lenient hex path that gives a
 * value for any text and the strict text and JSON path that reports errors, and then their fmt
 * output. Strict failures are compared by whole message and must leave the destination unchanged.
 * Checksum casing is tested against a fixed address and again against a separate script on
 * generated addresses; that second test is skipped when the script gives no result.
 */
#include "chainapi/common/types.h"

#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "chainapi/common/constants.h"
#include "chainapi/common/hexutil/hexutil.h"
#include "testutil/testutil.h"

namespace zelo::common {
namespace {

using testutil::Unhex;

TEST(Common, HexParsingIsLenientAndRightAligned) {
  struct Case {
    std::string_view in;
    std::string_view want;  // 40 or 64 digits
  };
  // The aabb row is longer than an address and loses its leading bytes. The last row stops at
  // "zz", so the valid 34 behind it is dropped as well.
  const Case addresses[] = {
      {"0x1", "0000000000000000000000000000000000000001"},
      {"0x", "0000000000000000000000000000000000000000"},
      {"", "0000000000000000000000000000000000000000"},
      {"0xaabb000000000000000000000000000000000000000001", "0000000000000000000000000000000000000001"},
      {"0X00ff", "00000000000000000000000000000000000000ff"},
      {"ff", "00000000000000000000000000000000000000ff"},
      {"0x0000000000000000000000000000000000000012zz34", "0000000000000000000000000000000000000012"},
  };
  for (const auto& c : addresses) EXPECT_EQ(base::Hex(HexToAddress(c.in).bytes), c.want) << c.in;

  // Only the byte 12 is decoded before the bad pair, and it is then placed at the right-hand end.
  EXPECT_EQ(HexToHash("0x12zz34").Hex(), "0x" + std::string(62, '0') + "12");
  std::string digits = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  EXPECT_EQ(HexToHash(digits).Hex(), "0x" + digits) << "the prefix is optional";
  EXPECT_EQ(base::Hex(FromHex("0x123")), "0123");
  EXPECT_EQ(MaxAddress().MarshalText(), "0x" + std::string(40, 'f'));
  EXPECT_EQ(MaxHash().Hex(), "0x" + std::string(64, 'f'));
  EXPECT_EQ(BytesToHash(Unhex("0102")).Hex(), "0x" + std::string(60, '0') + "0102");
}

TEST(Common, AddressDisplayFormsFollowEIP55) {
  // Bytes carry no letter case, so the mixed case expected below comes wholly from the checksum.
  Address a = BytesToAddress(Unhex("5aaeb6053f3e94c9b9a09f33669435e7ef1beaed"));
  EXPECT_EQ(a.Hex(), "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed");
  EXPECT_EQ(a.String(), a.Hex());
  EXPECT_EQ(a.MarshalText(), "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed");
  // With no letters among the digits, the checksum has nothing to raise.
  EXPECT_EQ(Address{}.Hex(), "0x" + std::string(40, '0'));

  EXPECT_EQ(fmt::format("{}", a), "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed");
  EXPECT_EQ(fmt::format("{:s}", a), a.Hex());
  EXPECT_EQ(fmt::format("{:q}", a), "\"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed\"");
  // The x and X directives work from the raw bytes, so checksum casing does not appear in them.
  EXPECT_EQ(fmt::format("{:x}", a), "5aaeb6053f3e94c9b9a09f33669435e7ef1beaed");
  EXPECT_EQ(fmt::format("{:#x}", a), "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed");
  EXPECT_EQ(fmt::format("{:X}", a), "5AAEB6053F3E94C9B9A09F33669435E7EF1BEAED");
  EXPECT_EQ(fmt::format("{:#X}", a), "0X5AAEB6053F3E94C9B9A09F33669435E7EF1BEAED");
  EXPECT_EQ(fmt::format("{:d}", BytesToAddress(Unhex("0102"))), "[0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 2]");
  // An unknown directive does not throw; the verb, the kind and the digits end up in the text.
  EXPECT_EQ(fmt::format("{:e}", a), "%!e(address=5aaeb6053f3e94c9b9a09f33669435e7ef1beaed)");
}

TEST(Common, AddressLiteralAgreesWithHexToAddress) {
  // AddressLiteral reads either letter case without testing it as a checksum, so this arbitrary
  // mix equals the lowercase text.
  static constexpr Address kMixed = AddressLiteral("0X0123456789abcdefABCDEF00ff11223344556677");
  EXPECT_EQ(kMixed, HexToAddress("0x0123456789abcdefabcdef00ff11223344556677"));
  // A failure here stops the build and not the test run.
  static_assert(AddressLiteral("0x0000000000000000000000000000000000000000") == Address{});
  constexpr Address kLast = AddressLiteral("0x0300000000000000000000000000000000000003");
  static_assert(kLast.bytes[0] == 0x03 && kLast.bytes[19] == 0x03 && kLast.bytes[10] == 0);
}

TEST(Common, HashFormatting) {
  // A hash has no checksum form: its default text stays lowercase, with 62 zero digits in front of
  // "ab".
  Hash h = HexToHash("0xab");
  std::string digits = std::string(62, '0') + "ab";
  EXPECT_EQ(fmt::format("{}", h), "0x" + digits);
  EXPECT_EQ(fmt::format("{:#X}", h), "0X" + std::string(62, '0') + "AB");
  EXPECT_EQ(fmt::format("{:q}", h), "\"0x" + digits + "\"");
  EXPECT_EQ(fmt::format("{:e}", h), "%!e(hash=" + digits + ")");
}

TEST(Common, EIP55MatchesAnIndependentChecksum) {
  // The fixed seed gives the same addresses on each run, so a mismatch can be reproduced.
  std::mt19937_64 rng(55);
  std::vector<Address> addrs(64);
  std::ostringstream in;
  for (auto& a : addrs) {
    for (auto& b : a.bytes) b = static_cast<std::uint8_t>(rng());
    in << base::Hex(a.bytes) << "\n";
  }
  // The script receives one unprefixed lowercase address per line and must answer in the same
  // order, since the lines are matched by position below.
  auto out = testutil::Oracle("eip55.mjs", {}, in.str());
  if (!out) GTEST_SKIP() << "Node.js is not installed";
  std::istringstream lines(*out);
  for (const auto& a : addrs) {
    std::string line;
    // Asserts, so that too few output lines end the test here and are not compared as empty text.
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(a.Hex(), line);
  }
}

TEST(Common, TextAndJSONParsing) {
  Address a;
  // An uppercase prefix and uppercase digits are accepted, but the text written back is lowercase.
  ASSERT_FALSE(a.UnmarshalJSON("\"0X" + std::string(40, 'A') + "\""));
  EXPECT_EQ(a.MarshalText(), "0x" + std::string(40, 'a'));
  const Address before = a;

  struct Case {
    std::string json;
    std::string message;
    Error cause;
  };
  // The digit count decides which error wins. 38 and 42 are even, so they fail on length and are
  // reported without the "json:" wrapping; 39 and 41 are odd and fail on that first, wrapped with
  // a cause. The "g" row has the right 40 digits, so it gets as far as the digit check.
  const Case cases[] = {
      {"\"0x" + std::string(38, '1') + "\"", "hex string has length 38, want 40 for common.Address", {}},
      {"\"0x" + std::string(42, '1') + "\"", "hex string has length 42, want 40 for common.Address", {}},
      {"\"0x" + std::string(39, '1') + "\"",
       "json: cannot unmarshal hex string of odd length into value of type common.Address", hexutil::ErrOddLength},
      {"\"0x" + std::string(41, '1') + "\"",
       "json: cannot unmarshal hex string of odd length into value of type common.Address", hexutil::ErrOddLength},
      {"\"0x" + std::string(39, '1') + "g\"",
       "json: cannot unmarshal invalid hex string into value of type common.Address", hexutil::ErrSyntax},
      {"\"" + std::string(40, '1') + "\"",
       "json: cannot unmarshal hex string without 0x prefix into value of type common.Address",
       hexutil::ErrMissingPrefix},
      {"12", "json: cannot unmarshal non-string into value of type common.Address", {}},
      {"\"\"", "hex string has length 0, want 40 for common.Address", {}},
  };
  for (const auto& c : cases) {
    Error err = a.UnmarshalJSON(c.json);
    EXPECT_EQ(err.Message(), c.message) << c.json;
    // Rows without a cause are the length errors and the non-string, where the message alone is
    // checked.
    if (c.cause) {
      EXPECT_TRUE(errors::Is(err, c.cause)) << c.json;
    }
    // The same address is reused for all rows, so a write by any failed parse would show here.
    EXPECT_EQ(a, before) << "a failed parse leaves the address unchanged: " << c.json;
  }
  // The text form names the type plainly, while the JSON form below uses the qualified
  // "common.Hash".
  EXPECT_EQ(a.UnmarshalText("0x12").Message(), "hex string has length 2, want 40 for Address");
  Hash h;
  EXPECT_EQ(h.UnmarshalText("0x12").Message(), "hex string has length 2, want 64 for Hash");
  EXPECT_EQ(h.UnmarshalJSON("\"0x12\"").Message(), "hex string has length 2, want 64 for common.Hash");
  EXPECT_EQ(h.UnmarshalJSON("null").Message(), "json: cannot unmarshal non-string into value of type common.Hash");
}

TEST(Common, Constants) {
  EXPECT_EQ(Big257(), 257);
  EXPECT_EQ(Big32(), 32);
  // Five decimals match and three do not. The expression is searched for within the text, not
  // matched against all of it.
  EXPECT_TRUE(std::regex_search("1.23456s", prettyDurationRe()));
  EXPECT_FALSE(std::regex_search("1.234s", prettyDurationRe()));
}

}  // namespace
}  // namespace zelo::common
