/*
 * Tests the registry of sub-ring contexts: one sub-ring yields one shared context, whether
 * requested in sequence or from eight threads at once, and a refused sub-ring fails alike on both
 * attempts.
 */
#include "lattice/gpu/gpu.h"

#include <gtest/gtest.h>

#include <thread>

namespace zelo::gpu {
namespace {

// kQ - 1 = 2^48 + 37 * 512 is divisible by 512 = 2N, as a negacyclic transform of degree 256
// requires.
constexpr std::uint64_t kQ = 281474976729601;

TEST(Gpu, RegisteringTwiceGivesTheSameContext) {
  auto r = ring::NewRing(256, {kQ});
  ASSERT_FALSE(r.err);
  auto first = RegisterSubRing(r.ring->SubRings[0]);
  ASSERT_TRUE(first);
  auto second = RegisterSubRing(r.ring->SubRings[0]);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ((*first)->N, 256u);
  EXPECT_EQ((*first)->Q, kQ);
  EXPECT_FALSE((*first)->closed);

  // Concurrent registrations of one new sub-ring yield one context.
  auto other = ring::NewRing(256, {0x1FFFFFFFFFE00001});
  // Sized before the threads start, so the references they capture stay valid and each thread
  // writes a slot of its own.
  std::vector<std::shared_ptr<MontgomeryNTTContext>> got(8);
  std::vector<std::thread> threads;
  for (auto& g : got) threads.emplace_back([&g, &other] { g = *RegisterSubRing(other.ring->SubRings[0]); });
  for (auto& t : threads) t.join();
  for (auto& g : got) EXPECT_EQ(g, got[0]);
}

TEST(Gpu, RefusedSubRingsAreNotRecorded) {
  auto pow2 = ring::NewRing(256, {1u << 18});
  ASSERT_TRUE(pow2.ring);
  for (int i = 0; i < 2; ++i) {  // the second attempt fails the same way: nothing was recorded
    auto ctx = RegisterSubRing(pow2.ring->SubRings[0]);
    ASSERT_FALSE(ctx);
    EXPECT_EQ(ctx.error().Message(), "SubRing roots length mismatch: have RootsForward=0 RootsBackward=0, need >= N=256");
  }
  EXPECT_EQ(RegisterSubRing(nullptr).error(), ErrNilSubRing);
  // A default sub-ring has no table, and that is reported ahead of its zero N.
  auto bare = std::make_shared<ring::SubRing>();
  EXPECT_EQ(NewMontgomeryNTTContext(bare).error(), ErrNilNTTTable);
  bare->Table = std::make_shared<ring::NTTTable>();
  EXPECT_EQ(NewMontgomeryNTTContext(bare).error().Message(), "invalid SubRing.N=0");
}

}  // namespace
}  // namespace zelo::gpu
