/*
 * Checks that Init points the names at p2p's records, two by address and two by content, and that
 * the default build yields the four strict kinds.
 */
#include <gtest/gtest.h>

#include "warp/warp.h"

namespace zelo::warp {
namespace {

TEST(Init, ErrorsAreThePeerLayersRecords) {
  Init();
  // May follow warp's Init, which stores only addresses; the records are read afterwards.
  p2p::Init();
  EXPECT_EQ(ErrUnexpected, &p2p::ErrUnexpected);
  EXPECT_EQ(ErrThrottled, &p2p::ErrThrottled);
  EXPECT_EQ(ErrNotValidator->Code, -3);
  EXPECT_EQ(ErrUnregisteredHandler->Error(), "unregistered handler");
  EXPECT_EQ(strictFinalityKinds(), (std::set<FinalityEvidenceKind>{"glim-bls", "nimbrel-threshold",
                                                                  "ostrel-threshold-mldsa", "snev-mldsa-rollup"}));
  EXPECT_EQ(p2p::labelNames(), (std::vector<std::string>{"op", "handlerID"}));
}

}  // namespace
}  // namespace zelo::warp
