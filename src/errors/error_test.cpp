/*
 * Fixes the rules callers rely on when they handle errors as values: nil means success, identity
 * decides equality, wrapping keeps the cause reachable, and payloads are found from the outermost
 * error inwards. ErrFixed and ErrOther share one text on purpose, so a comparison by message would
 * make these tests fail.
 */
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
  // Nil matches nil, but a nil error never matches a fixed one.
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
  // The search runs from wrapper to cause only, so the inner error does not match its wrapper.
  EXPECT_FALSE(Is(ErrFixed, outer));
  // Each Unwrap removes one layer: outer, then detailed, then ErrFixed, whose own cause is nil.
  EXPECT_EQ(outer.Unwrap(), detailed);
  EXPECT_EQ(detailed.Unwrap(), ErrFixed);
  EXPECT_FALSE(ErrFixed.Unwrap());
}

struct Code : Payload {
  explicit Code(int c) : code(c) {}
  int code;
};
struct Other : Payload {};

TEST(Error, PayloadIsFoundOnTheErrorAndDownItsChain) {
  Error coded = WithPayload("bad call", std::make_shared<Code>(-32601));
  EXPECT_EQ(coded.Message(), "bad call");
  ASSERT_NE(coded.Payload(), nullptr);
  EXPECT_EQ(As<Code>(coded)->code, -32601);
  EXPECT_EQ(As<Other>(coded), nullptr);
  Error outer = Context("call", coded);
  // Payload looks at the outer error alone, while As walks on to the cause and finds the code
  // there.
  EXPECT_EQ(outer.Payload(), nullptr);
  ASSERT_NE(As<Code>(outer), nullptr);
  EXPECT_EQ(As<Code>(outer)->code, -32601);
  Error on_top = WithPayload("again", std::make_shared<Code>(7), outer);
  // Both 7 and -32601 are on this chain. As stops at the first match from the outside, so the
  // newer payload hides the older one, while Is still finds coded beneath it.
  EXPECT_EQ(As<Code>(on_top)->code, 7);
  EXPECT_TRUE(Is(on_top, coded));
  EXPECT_EQ(As<Code>(Error()), nullptr);
  EXPECT_EQ(As<Code>(ErrFixed), nullptr);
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
  // Stop ends the process, so EXPECT_EXIT runs it in a child process and matches the child's
  // standard error. The first call relies on the default status of 2.
  EXPECT_EXIT(Stop("registry refused"), testing::ExitedWithCode(2), "registry refused");
  EXPECT_EXIT(Stop("size check", 1), testing::ExitedWithCode(1), "size check");
}

}  // namespace
}  // namespace zelo::errors
