#include "errors/error.h"

#include <gtest/gtest.h>

namespace zelo::errors {
namespace {

const Error ErrFixed = New("invalid input");
const Error ErrOther = New("invalid input");  // same text, different identity

TEST(Error, NilIsSuccessAndPrintsNil) {
  Error err;
  EXPECT_FALSE(err);
  EXPECT_EQ(err.Message(), "<nil>");
  EXPECT_EQ(fmt::format("{}", err), "<nil>");
  EXPECT_TRUE(Is(err, Error()));
  EXPECT_FALSE(Is(err, ErrFixed));
}

TEST(Error, FixedErrorsCompareByIdentityNotText) {
  EXPECT_TRUE(ErrFixed);
  EXPECT_EQ(ErrFixed, ErrFixed);
  EXPECT_NE(ErrFixed, ErrOther);
  EXPECT_FALSE(Is(ErrFixed, ErrOther));
  Error copy = ErrFixed;
  EXPECT_TRUE(Is(copy, ErrFixed));
}

TEST(Error, WrappingKeepsTheCauseRecognisable) {
  Error detailed = Detail(ErrFixed, "expected at least 40 bytes, got 3");
  EXPECT_EQ(detailed.Message(), "invalid input: expected at least 40 bytes, got 3");
  Error outer = Context("verification error", detailed);
  EXPECT_EQ(outer.Message(), "verification error: invalid input: expected at least 40 bytes, got 3");
  EXPECT_TRUE(Is(outer, ErrFixed));
  EXPECT_TRUE(Is(outer, detailed));
  EXPECT_FALSE(Is(outer, ErrOther));
  EXPECT_FALSE(Is(ErrFixed, outer));
  EXPECT_EQ(outer.Unwrap(), detailed);
  EXPECT_EQ(detailed.Unwrap(), ErrFixed);
  EXPECT_FALSE(ErrFixed.Unwrap());
}

TEST(Error, ErrorfMakesAFreshErrorWithoutCause) {
  Error err = Errorf("need {} have {}", 10, 3);
  EXPECT_EQ(err.Message(), "need 10 have 3");
  EXPECT_FALSE(err.Unwrap());
  Result<int> r = std::unexpected(err);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), err);
}

TEST(ErrorDeathTest, StopWritesTheMessageAndExits) {
  EXPECT_EXIT(Stop("registry refused"), testing::ExitedWithCode(2), "registry refused");
  EXPECT_EXIT(Stop("size check", 1), testing::ExitedWithCode(1), "size check");
}

}  // namespace
}  // namespace zelo::errors
