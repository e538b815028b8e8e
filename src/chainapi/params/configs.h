// The configurations, tables and protocol values built at start-up (Init).
#pragma once

#include <map>
#include <string>

#include "base/bytes.h"
#include "chainapi/common/types.h"
#include "chainapi/params/config.h"

namespace zelo::params {

// Builds everything below, once; later calls do nothing.
void Init();

inline common::Hash MainnetGenesisHash, HoleskyGenesisHash, SepoliaGenesisHash, HoodiGenesisHash;
inline common::Hash ZeloMainnetGenesisHash, ZeloTestnetGenesisHash;

inline big::Int MainnetTerminalTotalDifficulty;

inline ChainConfig MainnetChainConfig, HoleskyChainConfig, SepoliaChainConfig, HoodiChainConfig;
inline ChainConfig ZeloMainnetChainConfig, ZeloTestnetChainConfig, TestChainConfig;
// The five further configurations (development and test chains) and the blob
// schedule built on its own; nothing reads them.
inline ChainConfig DevEthashChainConfig, DevCliqueChainConfig, NonActivatedChainConfig, MergedDevChainConfig,
    MergedTestChainConfig;
inline BlobScheduleConfig DefaultBlobSchedule;

inline BlobConfig DefaultCancunBlobConfig, DefaultPragueBlobConfig, DefaultOsakaBlobConfig, DefaultBPO1BlobConfig,
    DefaultBPO2BlobConfig;

// Chain id in decimal → network name.
inline std::map<std::string, std::string> NetworkNames;

inline Rules TestRules;

inline base::Bytes DAOForkBlockExtra;
inline big::Int DAOForkExtraRange;
inline common::Address DAORefundContract;
inline big::Int DifficultyBoundDivisor, GenesisDifficulty, MinimumDifficulty, DurationLimit;
inline common::Address SystemAddress;

inline common::Address BeaconRootsAddress, HistoryStorageAddress, WithdrawalQueueAddress, ConsolidationQueueAddress;
inline base::Bytes BeaconRootsCode, HistoryStorageCode, WithdrawalQueueCode, ConsolidationQueueCode;

}  // namespace zelo::params
