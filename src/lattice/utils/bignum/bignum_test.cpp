/*
 * Checks each NewInt overload against a known value, and that malformed text ends the process with
 * exit code 2.
 */
#include "lattice/utils/bignum/bignum.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace zelo::bignum {
namespace {

TEST(Bignum, NewIntFromEveryKind) {
  EXPECT_EQ(NewInt(), 0);
  EXPECT_EQ(NewInt(std::int64_t{-5}), -5);
  // All 64 bits set must stay a large positive number and not turn into -1.
  EXPECT_EQ(NewInt(~std::uint64_t{0}).get_str(), "18446744073709551615");
  EXPECT_EQ(NewInt(std::int64_t{INT64_MIN}).get_str(), "-9223372036854775808");
  EXPECT_EQ(NewInt(7), 7);
  EXPECT_EQ(NewInt("281474976729601").get_str(), "281474976729601");
  EXPECT_EQ(NewInt("0x1000000004A01").get_str(), "281474976729601");
  EXPECT_EQ(NewInt("-0b101"), -5);
  EXPECT_EQ(NewInt("0o17"), 15);
  EXPECT_EQ(NewInt("017"), 15);
  EXPECT_EQ(NewInt("0"), 0);
  // Truncation gives -2, where rounding down would give -3.
  EXPECT_EQ(NewInt(mpf_class(-2.75)), -2);
  mpz_class big("123456789012345678901234567890");
  mpz_class copy = NewInt(big);
  copy += 1;
  EXPECT_EQ(big.get_str(), "123456789012345678901234567890");
}

TEST(BignumDeathTest, TextThatIsNoInteger) {
  EXPECT_EXIT(NewInt("12a"), testing::ExitedWithCode(2), "is not an integer");
  // Once the prefix is stripped no digits are left, which counts as malformed.
  EXPECT_EXIT(NewInt("0x"), testing::ExitedWithCode(2), "is not an integer");
}

}  // namespace
}  // namespace zelo::bignum
