/*
 * Checks a sample of names from both reason enums and the numbered fallback past the end of their
 * tables.
 */
#include <gtest/gtest.h>

#include "chainapi/core/tracing/tracing.h"

namespace zelo::tracing {
namespace {

TEST(String, DisplayNamesAndOutOfRange) {
  EXPECT_EQ(String(BalanceChangeUnspecified), "Unspecified");
  EXPECT_EQ(String(BalanceChangeTransfer), "Transfer");
  EXPECT_EQ(String(BalanceChangeTouchAccount), "TouchAccount");
  EXPECT_EQ(String(BalanceIncreaseRewardTransactionFee), "BalanceIncreaseRewardTransactionFee");
  EXPECT_EQ(String(BalanceChangeRevert), "Revert");
  // Sixteen is the first value without a name and 255 the largest the one-byte enum can hold.
  EXPECT_EQ(String(static_cast<BalanceChangeReason>(16)), "BalanceChangeReason(16)");
  EXPECT_EQ(String(static_cast<BalanceChangeReason>(255)), "BalanceChangeReason(255)");
  EXPECT_EQ(String(NonceChangeEoACall), "EoACall");
  EXPECT_EQ(String(NonceChangeRevert), "Revert");
  // The nonce names cover 0 to 6, so 7 is the first to fall back.
  EXPECT_EQ(String(static_cast<NonceChangeReason>(7)), "NonceChangeReason(7)");
}

}  // namespace
}  // namespace zelo::tracing
