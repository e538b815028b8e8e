// PLACEHOLDERS. The values in this file are not published anywhere this code could
// take them from: the network's own chain ids and genesis hash, and the runtime
// code of the system contracts. They are marked stand-ins, kept in this one place;
// nothing in the programs reads them. Replace them when the real values are fixed.
#pragma once

#include <cstdint>

namespace zelo::params::placeholder {

// The network's main and test chain ids.
inline constexpr std::uint64_t ZeloMainnetChainID = 0x7a656c6f;      // "zelo"
inline constexpr std::uint64_t ZeloTestnetChainID = 0x7a656c6f + 1;  // "zelo" + 1

// The network's main genesis block hash (its test chain's is all zeros).
inline constexpr const char* ZeloMainnetGenesisHash =
    "0x0000000000000000000000000000000000000000000000000000000000000001";

// Runtime code of the system contracts, as published with their proposals
// (EIP-4788: 97 bytes, EIP-2935: 83 bytes, EIP-7002: 504 bytes, EIP-7251: 414
// bytes). Stand-ins of those lengths, all zero, until the published code is
// copied in.
inline constexpr std::size_t BeaconRootsCodeSize = 97;
inline constexpr std::size_t HistoryStorageCodeSize = 83;
inline constexpr std::size_t WithdrawalQueueCodeSize = 504;
inline constexpr std::size_t ConsolidationQueueCodeSize = 414;

}  // namespace zelo::params::placeholder
