/*
 * Runs Init and checks the selectors, patterns and bounds against known values.
 */
#include <gtest/gtest.h>

#include "base/bytes.h"
#include "chainapi/accounts/abi/abi.h"

namespace zelo::abi {
namespace {

TEST(Init, SelectorsPatternsAndBounds) {
  Init();
  EXPECT_EQ(base::Hex(revertSelector()), "08c379a0");
  EXPECT_EQ(base::Hex(panicSelector()), "4e487b71");
  std::smatch m;
  const std::string fixed = "fixed128x18";
  ASSERT_TRUE(std::regex_match(fixed, m, typeRegex()));
  EXPECT_EQ(m[1], "fixed");
  // Groups 2 and 4 are the enclosing ones, 128x18 and x18.
  EXPECT_EQ(m[3], "128");
  EXPECT_EQ(m[5], "18");
  const std::string slice = "uint256[12]";
  EXPECT_TRUE(std::regex_search(slice, m, sliceSizeRegex()));
  // The search stops at the first run of digits, so 256 is found, not 12.
  EXPECT_EQ(m[0], "256");
  EXPECT_EQ(MaxUint256().get_str(16), std::string(64, 'f'));
  EXPECT_EQ(MaxInt256().get_str(16), "7" + std::string(63, 'f'));
  EXPECT_EQ(FunctionTy, 12);
}

}  // namespace
}  // namespace zelo::abi
