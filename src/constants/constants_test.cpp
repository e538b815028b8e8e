/*
 * Checks the tables and default configurations against expected values, and the registry's
 * replacement and locking. The two Init tests work on process-wide state, so each calls ids::Init
 * first, and they pass in either order because a repeated Init changes nothing. The other two
 * tests use local objects.
 */
#include <thread>

#include <gtest/gtest.h>

#include "constants/constants.h"

namespace zelo::constants {
namespace {

TEST(Init, DefaultRegistryHoldsTheFourNetworks) {
  ids::Init();
  Init();
  Init();
  EXPECT_EQ(DefaultRegistry().NetworkIDs(), (std::vector<std::uint32_t>{0, 1, 2, 3}));
  for (std::uint32_t network : {0u, 1u, 2u, 3u}) {
    auto c = DefaultRegistry().Get(network);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->NetworkID, network);
    ASSERT_EQ(c->Chains.size(), 12u);
    for (std::size_t i = 0; i < c->Chains.size(); ++i) {
      const auto& [letter, id] = c->Chains[i];
      EXPECT_NE(letter, ids::kPlatformLetter);
      // Members ten and eleven stay zero.
      EXPECT_EQ(id, (i == 9 || i == 10) ? ids::Empty : ids::ChainIDOf(letter)) << i;
    }
  }
}

TEST(Init, Tables) {
  ids::Init();
  Init();
  EXPECT_EQ(ActivatedACPs.Len(), 13u);
  EXPECT_TRUE(ActivatedACPs.Contains(151));
  EXPECT_TRUE(ScheduledZPs.Contains(176));
  EXPECT_EQ(PlatformChainID, ids::ChainIDOf('P'));
  EXPECT_EQ(ChainIDs.size(), 12u);
  EXPECT_EQ(NetworkNameToNetworkID.at("testing"), 369u);
  EXPECT_EQ(NetworkHRPToNetworkID.at("zelo"), 1u);
  EXPECT_EQ(ProductionNetworkIDs.Len(), 4u);
  using namespace std::chrono;
  // 16 December 2024 is day 20073 after the epoch: 20073 * 86400 + 17 * 3600 = 1734368400.
  EXPECT_EQ(duration_cast<seconds>(QuorvaneActivationTime.at(1).time_since_epoch()).count(), 1734368400);
  EXPECT_EQ(duration_cast<seconds>(QuorvaneActivationTime.at(2).time_since_epoch()).count(), 1732550400);
  EXPECT_EQ(QuorvaneActivationTime.at(1337).time_since_epoch().count(), 0);
  ASSERT_EQ(VMIDs.size(), 8u);
  EXPECT_EQ(VMIDs[0].id.bytes[0], 'e');
  EXPECT_EQ(VMIDs[0].id.bytes[3], 0);
  EXPECT_EQ(VMIDs[0].aliasID, VMIDs[0].id);
}

TEST(DefaultConfig, CustodyBuild) {
  const ChainConfig c = DefaultConfig(2, ids::Build::kCustody);
  EXPECT_EQ(c.NetworkID, 2u);
  ASSERT_EQ(c.Chains.size(), 11u);
  for (std::size_t i = 0; i < c.Chains.size(); ++i) {
    const auto& [letter, id] = c.Chains[i];
    // In this build a chain's id is zero but for its last byte, which holds the letter.
    ids::ID want;
    want.bytes[31] = static_cast<std::uint8_t>(letter);
    // Members nine and ten stay zero.
    EXPECT_EQ(id, (i == 8 || i == 9) ? ids::Empty : want) << i;
  }
  EXPECT_EQ(c.Chains.back().first, 'Y');
}

TEST(Registry, LaterConfigReplacesAndWritersMayRace) {
  // The registry's mutex makes it immovable, so r is constructed in place by the call.
  ChainRegistry r = NewChainRegistry();
  ids::ID x;
  x.bytes[0] = 1;
  r.RegisterConfig({7, {{'C', ids::Empty}}});
  r.RegisterConfig({7, {{'C', x}}});
  ASSERT_TRUE(r.Get(7));
  EXPECT_EQ(r.Get(7)->Chains[0].second, x);
  EXPECT_EQ(r.Get(8), nullptr);

  std::vector<std::thread> threads;
  for (std::uint32_t t = 0; t < 4; ++t) {
    threads.emplace_back([&r, t] {
      // Thread t writes the ids 100 + 4k + t for k from 0 to 9, ten times each, so the threads
      // share the map but no key: i = 13 and t = 2 give 114. That makes 40 ids, and network 7 is
      // the 41st.
      for (std::uint32_t i = 0; i < 100; ++i) r.RegisterConfig({100 + (i % 10) * 4 + t, {}});
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(r.NetworkIDs().size(), 41u);
}

}  // namespace
}  // namespace zelo::constants
