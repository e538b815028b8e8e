// An EVM chain's configuration: its chain id, the block numbers and timestamps at
// which each fork activates, and the settings that go with them. ChainConfig
// answers fork questions for a block; Rules freezes the answers for one block.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "chainapi/common/types.h"
#include "math/big/big.h"
#include "pq/pq.h"

namespace zelo::params {

using OptBig = std::optional<big::Int>;
using OptTime = std::optional<std::uint64_t>;

struct EthashConfig {
  bool operator==(const EthashConfig&) const = default;
};

struct CliqueConfig {
  std::uint64_t Period = 0;
  std::uint64_t Epoch = 0;
  bool operator==(const CliqueConfig&) const = default;
};

struct BlobConfig {
  int Target = 0;
  int Max = 0;
  std::uint64_t UpdateFraction = 0;
  bool operator==(const BlobConfig&) const = default;
};

struct BlobScheduleConfig {
  std::optional<BlobConfig> Cancun, Prague, Osaka, Verkle, BPO1, BPO2, BPO3, BPO4, BPO5, Amsterdam;
  bool operator==(const BlobScheduleConfig&) const = default;
};

struct Rules;

struct ChainConfig {
  OptBig ChainID;

  OptBig HomesteadBlock;
  OptBig DAOForkBlock;
  bool DAOForkSupport = false;
  OptBig EIP150Block;
  OptBig EIP155Block;
  OptBig EIP158Block;
  OptBig ByzantiumBlock;
  OptBig ConstantinopleBlock;
  OptBig PetersburgBlock;
  OptBig IstanbulBlock;
  OptBig MuirGlacierBlock;
  OptBig BerlinBlock;
  OptBig LondonBlock;
  OptBig ArrowGlacierBlock;
  OptBig GrayGlacierBlock;
  OptBig MergeNetsplitBlock;

  OptTime ShanghaiTime;
  OptTime CancunTime;
  OptTime PragueTime;
  OptTime OsakaTime;
  OptTime BPO1Time;
  OptTime BPO2Time;
  OptTime BPO3Time;
  OptTime BPO4Time;
  OptTime BPO5Time;
  OptTime AmsterdamTime;
  OptTime VerkleTime;
  OptTime EVMTimestamp;

  OptBig TerminalTotalDifficulty;
  common::Address DepositContractAddress;
  bool EnableVerkleAtGenesis = false;

  std::optional<EthashConfig> Ethash;
  std::optional<CliqueConfig> Clique;
  std::optional<params::BlobScheduleConfig> BlobScheduleConfig;
  std::optional<pq::Profile> PQ;

  // A block fork is active when its block and the number are present and the fork
  // block is at most the number.
  bool IsHomestead(const OptBig& num) const;
  bool IsDAOFork(const OptBig& num) const;
  bool IsEIP150(const OptBig& num) const;
  bool IsEIP155(const OptBig& num) const;
  bool IsEIP158(const OptBig& num) const;
  bool IsByzantium(const OptBig& num) const;
  bool IsConstantinople(const OptBig& num) const;
  // By PetersburgBlock, or by ConstantinopleBlock when PetersburgBlock is absent.
  bool IsPetersburg(const OptBig& num) const;
  bool IsIstanbul(const OptBig& num) const;
  bool IsMuirGlacier(const OptBig& num) const;
  bool IsBerlin(const OptBig& num) const;
  bool IsLondon(const OptBig& num) const;
  bool IsArrowGlacier(const OptBig& num) const;
  bool IsGrayGlacier(const OptBig& num) const;

  // London active at num, the fork time present and time at least that.
  bool IsShanghai(const OptBig& num, std::uint64_t time) const;
  bool IsCancun(const OptBig& num, std::uint64_t time) const;
  bool IsPrague(const OptBig& num, std::uint64_t time) const;
  bool IsOsaka(const OptBig& num, std::uint64_t time) const;
  bool IsAmsterdam(const OptBig& num, std::uint64_t time) const;
  bool IsVerkle(const OptBig& num, std::uint64_t time) const;

  params::Rules Rules(const OptBig& num, bool isMerge, std::uint64_t time) const;
};

struct Rules {
  big::Int ChainID;
  bool IsHomestead = false, IsEIP150 = false, IsEIP155 = false, IsEIP158 = false;
  bool IsEIP2929 = false, IsEIP4762 = false;
  bool IsByzantium = false, IsConstantinople = false, IsPetersburg = false, IsIstanbul = false;
  bool IsBerlin = false, IsLondon = false;
  bool IsMerge = false, IsShanghai = false, IsCancun = false, IsPrague = false, IsOsaka = false;
  bool IsAmsterdam = false, IsVerkle = false;
  std::any Payload;
};

// An optional hook that may fill a new Rules' Payload; nothing sets it.
using RulesHook = std::function<void(const ChainConfig&, Rules&, const OptBig& num, bool merged, std::uint64_t time)>;
extern RulesHook rulesHook;

}  // namespace zelo::params
