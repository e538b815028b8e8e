/*
 * Fills the global chain configurations, genesis hashes, blob settings, network names and protocol
 * constants in one pass. Init runs Build once; Build sets the shared values first, then the
 * configurations that copy them, and last the tables derived from the configurations. Small
 * helpers cover the repeated parts: fork blocks set to 0 and common blob schedules. Until Init has
 * returned, the globals hold only their default values, so readers must run after it.
 */
#include "chainapi/params/configs.h"

#include <mutex>

#include "chainapi/params/placeholders.h"

namespace zelo::params {

namespace {

// Takes text because some totals do not fit a 64-bit literal: 58750000000000000000000 is above the
// unsigned limit of about 1.8e19.
big::Int Big(const char* decimal) { return big::Int(decimal); }

// Every block fork from Homestead through `last` present and 0 (the DAO fork
// excepted).
enum class Through { Istanbul, London, GrayGlacier };

// Works in cumulative stages, each early return leaving the later forks as they were.
// Through::London sets the first eight plus Muir Glacier, Berlin and London, while Arrow Glacier
// and Gray Glacier stay absent. A block of 0 means active from the first block, whereas an absent
// one means never active. MergeNetsplitBlock is not touched, so callers set it themselves.
void BlocksAtZero(ChainConfig& c, Through last) {
  // The list holds pointers to the fields so that the loop writes into the caller's configuration
  // rather than into copies.
  for (OptBig* f : {&c.HomesteadBlock, &c.EIP150Block, &c.EIP155Block, &c.EIP158Block, &c.ByzantiumBlock,
                    &c.ConstantinopleBlock, &c.PetersburgBlock, &c.IstanbulBlock}) {
    *f = 0;
  }
  if (last == Through::Istanbul) return;
  for (OptBig* f : {&c.MuirGlacierBlock, &c.BerlinBlock, &c.LondonBlock}) *f = 0;
  if (last == Through::London) return;
  c.ArrowGlacierBlock = 0;
  c.GrayGlacierBlock = 0;
}

// Copies the current default settings, so it must run after Build has assigned them; an earlier
// call would store zeros. Later changes to the defaults do not reach schedules already built.
BlobScheduleConfig MainnetBlobs() {
  BlobScheduleConfig s;
  s.Cancun = DefaultCancunBlobConfig;
  s.Prague = DefaultPragueBlobConfig;
  s.Osaka = DefaultOsakaBlobConfig;
  s.BPO1 = DefaultBPO1BlobConfig;
  s.BPO2 = DefaultBPO2BlobConfig;
  return s;
}

// The same copying rule applies here. BPO1 and BPO2 stay absent, which suits the configurations
// below that set no time for them.
BlobScheduleConfig CancunPragueOsaka() {
  BlobScheduleConfig s;
  s.Cancun = DefaultCancunBlobConfig;
  s.Prague = DefaultPragueBlobConfig;
  s.Osaka = DefaultOsakaBlobConfig;
  return s;
}

base::Bytes Placeholder(std::size_t size) { return base::Bytes(size, 0); }

// The order of the sections matters: totals and blob settings are copied into configurations, and
// the network names and TestRules are computed from finished configurations. It assumes freshly
// constructed globals, as it sets only the present fields and never clears the others.
void Build() {
  // Genesis hashes.
  MainnetGenesisHash = common::HexToHash("0xd4e56740f876aef8c010b86a40d5f56745a118d0906a34e69aec8c0db1cb8fa3");
  HoleskyGenesisHash = common::HexToHash("0xb5f7f912443c940f21fd611f12828d75b534364ed9e95ca4e307729a4661bde4");
  SepoliaGenesisHash = common::HexToHash("0x25a5cc106eea7138acab33231d7160d69cb777ee0c2c553fcddf5138993e6dd9");
  HoodiGenesisHash = common::HexToHash("0xbbe312868b376a3001692a646dd2d7d1e4406380dfd86b98aa8a34d1557c971b");
  ZeloMainnetGenesisHash = common::HexToHash(placeholder::ZeloMainnetGenesisHash);
  ZeloTestnetGenesisHash = common::Hash{};

  MainnetTerminalTotalDifficulty = Big("58750000000000000000000");

  // Blob settings come before the configurations that share them.
  DefaultCancunBlobConfig = {3, 6, 3338477};
  DefaultPragueBlobConfig = {6, 9, 5007716};
  DefaultOsakaBlobConfig = {6, 9, 5007716};
  DefaultBPO1BlobConfig = {10, 15, 8346193};
  DefaultBPO2BlobConfig = {14, 21, 11684671};

  // This is 2^63 - 1, the largest signed 64-bit value, shared by four of the test and development
  // configurations below.
  const big::Int testTTD = Big("9223372036854775807");

  {
    // The reference makes each assignment write straight into the global; the braces let every
    // section reuse the short name.
    ChainConfig& c = MainnetChainConfig;
    c.ChainID = 1;
    c.HomesteadBlock = 1150000;
    c.DAOForkBlock = 1920000;
    c.DAOForkSupport = true;
    c.EIP150Block = 2463000;
    c.EIP155Block = 2675000;
    c.EIP158Block = 2675000;
    c.ByzantiumBlock = 4370000;
    c.ConstantinopleBlock = 7280000;
    // Equal to the Constantinople block, so both become active together at 7280000. Leaving it
    // absent would make IsPetersburg answer the same through its fallback.
    c.PetersburgBlock = 7280000;
    c.IstanbulBlock = 9069000;
    c.MuirGlacierBlock = 9200000;
    c.BerlinBlock = 12244000;
    c.LondonBlock = 12965000;
    c.ArrowGlacierBlock = 13773000;
    c.GrayGlacierBlock = 15050000;
    // From here on forks activate by timestamp, but the predicates still require London, so a
    // block below 12965000 fails whatever its time.
    c.ShanghaiTime = 1681338455;
    c.CancunTime = 1710338135;
    c.PragueTime = 1746612311;
    c.OsakaTime = 1764798551;
    c.BPO1Time = 1765290071;
    c.BPO2Time = 1767747671;
    // Copied from the global set earlier in Build, which therefore has to be assigned first.
    c.TerminalTotalDifficulty = MainnetTerminalTotalDifficulty;
    c.DepositContractAddress = common::HexToAddress("0x00000000219ab540356cbb839cbe05303d7705fa");
    c.Ethash = EthashConfig{};
    c.BlobScheduleConfig = MainnetBlobs();
  }
  {
    ChainConfig& c = HoleskyChainConfig;
    c.ChainID = 17000;
    // Stops at Istanbul and sets Berlin and London by hand so that Muir Glacier stays absent;
    // Through::London would set it to 0.
    BlocksAtZero(c, Through::Istanbul);
    c.BerlinBlock = 0;
    c.LondonBlock = 0;
    c.DAOForkSupport = true;
    c.ShanghaiTime = 1696000704;
    c.CancunTime = 1707305664;
    c.PragueTime = 1740434112;
    c.OsakaTime = 1759308480;
    c.BPO1Time = 1759800000;
    c.BPO2Time = 1760389824;
    c.TerminalTotalDifficulty = 0;
    c.DepositContractAddress = common::HexToAddress("0x4242424242424242424242424242424242424242");
    c.Ethash = EthashConfig{};
    c.BlobScheduleConfig = MainnetBlobs();
  }
  {
    ChainConfig& c = SepoliaChainConfig;
    c.ChainID = 11155111;
    // Includes Muir Glacier, unlike the Holesky section, and leaves Arrow Glacier and Gray Glacier
    // absent.
    BlocksAtZero(c, Through::London);
    c.MergeNetsplitBlock = 1735371;
    c.DAOForkSupport = true;
    c.ShanghaiTime = 1677557088;
    c.CancunTime = 1706655072;
    c.PragueTime = 1741159776;
    c.OsakaTime = 1760427360;
    c.BPO1Time = 1761017184;
    c.BPO2Time = 1761607008;
    c.TerminalTotalDifficulty = Big("17000000000000000");
    c.DepositContractAddress = common::HexToAddress("0x7f02c3e3c98b133055b8b348b2ac625669ed295d");
    c.Ethash = EthashConfig{};
    c.BlobScheduleConfig = MainnetBlobs();
  }
  {
    ChainConfig& c = HoodiChainConfig;
    c.ChainID = 560048;
    BlocksAtZero(c, Through::London);
    c.MergeNetsplitBlock = 0;
    c.DAOForkSupport = true;
    // With London also at 0, Shanghai and Cancun are active from the first block at any time;
    // Prague is the first fork here that waits for a later timestamp.
    c.ShanghaiTime = 0;
    c.CancunTime = 0;
    c.PragueTime = 1742999832;
    c.OsakaTime = 1761677592;
    c.BPO1Time = 1762365720;
    c.BPO2Time = 1762955544;
    c.TerminalTotalDifficulty = 0;
    c.DepositContractAddress = common::HexToAddress("0x00000000219ab540356cBB839Cbe05303d7705Fa");
    c.Ethash = EthashConfig{};
    c.BlobScheduleConfig = MainnetBlobs();
  }
  {
    ChainConfig& c = ZeloMainnetChainConfig;
    c.ChainID = big::Int(static_cast<unsigned long>(placeholder::ZeloMainnetChainID));
    BlocksAtZero(c, Through::London);
    c.MergeNetsplitBlock = 0;
    // The only fork timestamp from the Shanghai-to-Verkle group set here. With no Cancun time,
    // IsCancun is false at every time, and no blob schedule is set either.
    c.ShanghaiTime = 0;
    c.EVMTimestamp = 0;
    c.TerminalTotalDifficulty = 0;
    c.Ethash = EthashConfig{};
  }
  {
    ChainConfig& c = ZeloTestnetChainConfig;
    c.ChainID = big::Int(static_cast<unsigned long>(placeholder::ZeloTestnetChainID));
    BlocksAtZero(c, Through::London);
    c.MergeNetsplitBlock = 0;
    c.ShanghaiTime = 0;
    c.CancunTime = 0;
    c.PragueTime = 0;
    // When Rules is called with isMerge true, this sets IsVerkle and IsEIP4762 from block 0 and
    // turns IsEIP2929 off, although Berlin is active.
    c.VerkleTime = 0;
    c.TerminalTotalDifficulty = 0;
    c.Ethash = EthashConfig{};
    // Built by hand because both schedule helpers would add an Osaka entry, and this chain has no
    // Osaka time.
    BlobScheduleConfig blobs;
    blobs.Cancun = DefaultCancunBlobConfig;
    blobs.Prague = DefaultPragueBlobConfig;
    c.BlobScheduleConfig = blobs;
  }
  {
    ChainConfig& c = TestChainConfig;
    c.ChainID = 1;
    // Sets every block fork the helper knows but no timestamps, so Shanghai and later forks stay
    // inactive at any time.
    BlocksAtZero(c, Through::GrayGlacier);
    c.TerminalTotalDifficulty = testTTD;
    c.Ethash = EthashConfig{};
  }
  {
    ChainConfig& c = DevEthashChainConfig;
    c.ChainID = 1337;
    BlocksAtZero(c, Through::GrayGlacier);
    c.TerminalTotalDifficulty = testTTD;
    c.Ethash = EthashConfig{};
  }
  {
    ChainConfig& c = DevCliqueChainConfig;
    c.ChainID = 1337;
    BlocksAtZero(c, Through::London);
    c.TerminalTotalDifficulty = testTTD;
    // Period 0 and Epoch 30000. Ethash stays absent here, so this configuration carries only the
    // Clique settings.
    c.Clique = CliqueConfig{0, 30000};
  }
  {
    // No fork block or time is set, so every fork predicate returns false for any block and time.
    ChainConfig& c = NonActivatedChainConfig;
    c.ChainID = 1;
    c.TerminalTotalDifficulty = testTTD;
    c.Ethash = EthashConfig{};
  }
  {
    ChainConfig& c = MergedDevChainConfig;
    c.ChainID = 1337;
    BlocksAtZero(c, Through::GrayGlacier);
    // The assignments run from right to left, leaving all four times present with the value 0,
    // which differs from absent: each fork is active at any time once London is.
    c.ShanghaiTime = c.CancunTime = c.PragueTime = c.OsakaTime = 0;
    c.TerminalTotalDifficulty = 0;
    c.BlobScheduleConfig = CancunPragueOsaka();
  }
  {
    ChainConfig& c = MergedTestChainConfig;
    c.ChainID = 1;
    BlocksAtZero(c, Through::GrayGlacier);
    c.MergeNetsplitBlock = 0;
    c.ShanghaiTime = c.CancunTime = c.PragueTime = c.OsakaTime = 0;
    c.TerminalTotalDifficulty = 0;
    c.Ethash = EthashConfig{};
    c.BlobScheduleConfig = CancunPragueOsaka();
  }
  DefaultBlobSchedule = CancunPragueOsaka();

  // Gives the chain id in base 10, so 11155111 becomes the key "11155111". An absent id gives
  // "<nil>" instead of reading an empty optional.
  auto name = [](const ChainConfig& c) { return c.ChainID ? c.ChainID->get_str(10) : std::string("<nil>"); };
  // Reads the ids of the configurations filled above; built any earlier, the keys would all be
  // "<nil>" and collapse into one entry.
  NetworkNames = {
      {name(MainnetChainConfig), "mainnet"},           {name(SepoliaChainConfig), "sepolia"},
      {name(HoleskyChainConfig), "holesky"},           {name(HoodiChainConfig), "hoodi"},
      {name(ZeloMainnetChainConfig), "zelo-mainnet"}, {name(ZeloTestnetChainConfig), "zelo-testnet"},
  };

  // Taken at block 0 without the merge. The block forks are at 0 and therefore active, while
  // Shanghai is false because TestChainConfig has no time for it.
  TestRules = TestChainConfig.Rules(big::Int(0), false, 0);

  const std::string_view extra = "dao-hard-fork";
  // Copies the 13 characters as raw bytes, with no terminating zero.
  DAOForkBlockExtra.assign(extra.begin(), extra.end());
  DAOForkExtraRange = 10;
  DAORefundContract = common::HexToAddress("0xbf4ed7b27f1d666546e30d74d50d173d20bca754");
  DifficultyBoundDivisor = 2048;
  GenesisDifficulty = 131072;
  MinimumDifficulty = 131072;
  DurationLimit = 13;
  SystemAddress = common::HexToAddress("0xfffffffffffffffffffffffffffffffffffffffe");

  BeaconRootsAddress = common::HexToAddress("0x000F3df6D732807Ef1319fB7B8bB8522d0Beac02");
  BeaconRootsCode = Placeholder(placeholder::BeaconRootsCodeSize);
  HistoryStorageAddress = common::HexToAddress("0x0000F90827F1C53a10cb7A02335B175320002935");
  HistoryStorageCode = Placeholder(placeholder::HistoryStorageCodeSize);
  WithdrawalQueueAddress = common::HexToAddress("0x00000961Ef480Eb55e80D19ad83579A64c007002");
  WithdrawalQueueCode = Placeholder(placeholder::WithdrawalQueueCodeSize);
  ConsolidationQueueAddress = common::HexToAddress("0x0000BBdDc7CE488642fb579F8B00f3a590007251");
  ConsolidationQueueCode = Placeholder(placeholder::ConsolidationQueueCodeSize);
}

}  // namespace

void Init() {
  static std::once_flag once;
  // Callers arriving during the first run wait until Build has finished, so none returns to
  // half-filled tables. If Build throws, the flag stays unset and the next call runs it again.
  std::call_once(once, Build);
}

}  // namespace zelo::params
