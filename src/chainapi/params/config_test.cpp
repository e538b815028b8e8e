/*
 * Exercises the fork predicates, the Rules snapshot and its hook, the tables built at start-up,
 * and the fork numbering. Small configurations built in place pin the boundary cases, while the
 * start-up tables are checked for selected values. The fixture runs Init before its tests, as
 * those tables hold only default values until then.
 */
#include <gtest/gtest.h>

#include "chainapi/params/configs.h"
#include "chainapi/params/forks/forks.h"

namespace zelo::params {
namespace {

class ParamsTest : public ::testing::Test {
 protected:
  // Runs once for the suite rather than before each test, so changes to the shared globals would
  // carry over from one test to the next.
  static void SetUpTestSuite() { Init(); }
};

TEST_F(ParamsTest, PetersburgFallsBackToConstantinople) {
  ChainConfig c;
  c.ConstantinopleBlock = 5;
  EXPECT_FALSE(c.IsPetersburg(big::Int(4)));
  EXPECT_TRUE(c.IsPetersburg(big::Int(5)));
  EXPECT_FALSE(c.IsPetersburg(std::nullopt));
  // Once set, the explicit block wins: 6 is past Constantinople at 5 but still before Petersburg
  // at 7.
  c.PetersburgBlock = 7;
  EXPECT_FALSE(c.IsPetersburg(big::Int(6)));
  EXPECT_TRUE(c.IsPetersburg(big::Int(7)));
}

TEST_F(ParamsTest, TimeForksWaitForLondon) {
  ChainConfig c;
  c.LondonBlock = 10;
  c.ShanghaiTime = 100;
  // A time far past the fork does not help while the block is below London. The next two checks
  // hold the block at 10 and show that the time limit is inclusive at 100.
  EXPECT_FALSE(c.IsShanghai(big::Int(9), 1000));
  EXPECT_TRUE(c.IsShanghai(big::Int(10), 100));
  EXPECT_FALSE(c.IsShanghai(big::Int(10), 99));
  EXPECT_FALSE(c.IsCancun(big::Int(10), 1000));  // no Cancun time
}

TEST_F(ParamsTest, RulesGateOnTheMergeFlag) {
  // This is a copy, so the two fork times set below do not alter the shared configuration.
  ChainConfig c = MergedTestChainConfig;
  c.AmsterdamTime = 0;
  c.VerkleTime = 0;
  // The fork times from Shanghai to Osaka, and the two set above, are all 0, so any time passes.
  // The merge flag is then the only thing holding back the forks after Shanghai.
  Rules r = c.Rules(big::Int(1), false, 1u << 31);
  EXPECT_TRUE(r.IsShanghai);
  EXPECT_FALSE(r.IsMerge || r.IsCancun || r.IsPrague || r.IsOsaka || r.IsAmsterdam || r.IsVerkle);
  EXPECT_TRUE(r.IsEIP2929);

  Rules merged = c.Rules(big::Int(1), true, 1u << 31);
  EXPECT_TRUE(merged.IsMerge && merged.IsCancun && merged.IsPrague && merged.IsOsaka && merged.IsAmsterdam);
  EXPECT_TRUE(merged.IsVerkle && merged.IsEIP4762);
  // Berlin is active in both results; Verkle alone turns this flag off in the merged one.
  EXPECT_FALSE(merged.IsEIP2929);

  ChainConfig late;
  late.LondonBlock = 10;
  // isMerge is true, but block 5 is below London at 10, so the merge does not count.
  EXPECT_FALSE(late.Rules(big::Int(5), true, 0).IsMerge);
  EXPECT_EQ(late.Rules(big::Int(5), true, 0).ChainID, 0);
}

TEST_F(ParamsTest, RulesHookFillsThePayload) {
  rulesHook = [](const ChainConfig&, Rules& r, const OptBig&, bool merged, std::uint64_t) {
    r.Payload = merged ? 1 : 2;
  };
  Rules r = TestChainConfig.Rules(big::Int(0), false, 0);
  // The hook is a global that every Rules call consults, so it is cleared before the second call,
  // which must leave the payload empty.
  rulesHook = nullptr;
  // isMerge is false, so the hook stored 2. any_cast throws if the payload is empty or holds
  // another type.
  EXPECT_EQ(std::any_cast<int>(r.Payload), 2);
  EXPECT_FALSE(TestChainConfig.Rules(big::Int(0), false, 0).Payload.has_value());
}

TEST_F(ParamsTest, StartUpTables) {
  EXPECT_TRUE(TestRules.IsHomestead && TestRules.IsEIP150 && TestRules.IsEIP155 && TestRules.IsEIP158 &&
              TestRules.IsByzantium && TestRules.IsConstantinople && TestRules.IsPetersburg &&
              TestRules.IsIstanbul && TestRules.IsBerlin && TestRules.IsLondon && TestRules.IsEIP2929);
  EXPECT_FALSE(TestRules.IsMerge || TestRules.IsShanghai || TestRules.IsCancun || TestRules.IsPrague);
  EXPECT_EQ(TestRules.ChainID, 1);

  EXPECT_EQ(NetworkNames.at("11155111"), "sepolia");
  EXPECT_EQ(NetworkNames.at("1"), "mainnet");
  EXPECT_EQ(NetworkNames.at("17000"), "holesky");
  EXPECT_EQ(NetworkNames.at("560048"), "hoodi");
  // Map keys are unique, so two networks with the same chain id would leave fewer than six
  // entries.
  EXPECT_EQ(NetworkNames.size(), 6u);

  EXPECT_EQ(MainnetTerminalTotalDifficulty, big::Int("58750000000000000000000"));
  EXPECT_TRUE(MainnetChainConfig.IsLondon(big::Int(12965000)));
  // One block below the fork, paired with the line above to pin the exact boundary.
  EXPECT_FALSE(MainnetChainConfig.IsLondon(big::Int(12964999)));
  // The time equals mainnet's Prague time exactly, and block 20000000 is past London at 12965000,
  // so both conditions hold.
  EXPECT_TRUE(MainnetChainConfig.IsPrague(big::Int(20000000), 1746612311));
  EXPECT_EQ(MainnetChainConfig.BlobScheduleConfig->BPO2, (BlobConfig{14, 21, 11684671}));
  // Holesky has no Muir Glacier; Sepolia and Hoodi do.
  EXPECT_FALSE(HoleskyChainConfig.MuirGlacierBlock.has_value());
  EXPECT_TRUE(SepoliaChainConfig.MuirGlacierBlock.has_value());
  EXPECT_FALSE(ZeloMainnetChainConfig.BlobScheduleConfig.has_value());
  EXPECT_EQ(ZeloTestnetChainConfig.BlobScheduleConfig->Osaka, std::nullopt);
  EXPECT_EQ(DevCliqueChainConfig.Clique, (CliqueConfig{0, 30000}));
  EXPECT_EQ(std::string(DAOForkBlockExtra.begin(), DAOForkBlockExtra.end()), "dao-hard-fork");
  EXPECT_EQ(SystemAddress.MarshalText(), "0xfffffffffffffffffffffffffffffffffffffffe");
  EXPECT_EQ(BeaconRootsCode.size(), 97u);
  EXPECT_EQ(WithdrawalQueueCode.size(), 504u);
}

// Pins the numeric values because code compares forks by number. Amsterdam is 25 since BPO1 to
// BPO5 take 20 to 24 after Osaka at 19. No start-up is needed for these constants.
TEST(Forks, Numbering) {
  EXPECT_EQ(forks::Frontier, 0);
  EXPECT_EQ(forks::Homestead, 2);
  EXPECT_EQ(forks::SpuriousDragon, 5);
  EXPECT_EQ(forks::Berlin, 11);
  EXPECT_EQ(forks::London, 12);
  EXPECT_EQ(forks::Cancun, 17);
  EXPECT_EQ(forks::Prague, 18);
  EXPECT_EQ(forks::Amsterdam, 25);
}

}  // namespace
}  // namespace zelo::params
