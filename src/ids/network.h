// The network's own data that the identifier and constant tables are built from.
//
// PLACEHOLDER VALUES: the letters and names of the lettered chains, the order of
// the chain configuration's members, the network's main and test chain ids and
// the virtual-machine names are the network's own data, which this project does
// not have. The values below stand in for them; this file is the one place to
// change when the real data is known.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace zelo::ids {

// The two builds of the network tables: the one linked into the precompile
// programs (morvadump, morvaverify, ondrel) and the custody client's (kestrum).
enum class Build { kPrecompile, kCustody };

struct ChainLetter {
  char letter;
  std::string_view name;
};

// The platform chain, first in both builds, carries a name of its own.
inline constexpr char kPlatformLetter = 'P';

// PLACEHOLDER: thirteen lettered chains.
inline constexpr std::array<ChainLetter, 13> kPrecompileChains{{
    {'P', "platform"}, {'C', "contract"}, {'X', "exchange"}, {'Q', "quantum"}, {'A', "attestation"},
    {'B', "bridge"},   {'D', "dex"},      {'G', "graph"},    {'I', "identity"}, {'K', "key"},
    {'M', "mpc"},      {'T', "threshold"}, {'Z', "zk"},
}};
// PLACEHOLDER: twelve lettered chains, differing from the build above in three
// letters (no T and Z; Y added).
inline constexpr std::array<ChainLetter, 12> kCustodyChains{{
    {'P', "platform"}, {'C', "contract"}, {'X', "exchange"}, {'Q', "quantum"}, {'A', "attestation"},
    {'B', "bridge"},   {'D', "dex"},      {'G', "graph"},    {'I', "identity"}, {'K', "key"},
    {'M', "mpc"},      {'Y', "yield"},
}};

inline std::span<const ChainLetter> Chains(Build b) {
  if (b == Build::kPrecompile) return kPrecompileChains;
  return kCustodyChains;
}

// PLACEHOLDER: the members of a chain configuration are every chain of the build
// but the platform chain, in the build's order above. The default configurations
// leave two of them zero: the tenth and eleventh (precompile build) or the ninth
// and tenth (custody build), counted from one.
inline constexpr std::array<int, 2> kPrecompileZeroMembers{10, 11};
inline constexpr std::array<int, 2> kCustodyZeroMembers{9, 10};

// PLACEHOLDER: the network's main and test chain ids.
inline constexpr std::uint32_t kMainChainID = 96369;
inline constexpr std::uint32_t kTestChainID = 96368;

// PLACEHOLDER: the eight virtual-machine names, each with its short alias.
struct VMName {
  std::string_view name;
  std::string_view alias;
};
inline constexpr std::array<VMName, 8> kVMNames{{
    {"evm", "EVM"},
    {"platformvm", "PVM"},
    {"exchangevm", "XVM"},
    {"quantumvm", "QVM"},
    {"attestationvm", "AVM"},
    {"bridgevm", "BVM"},
    {"thresholdvm", "TVM"},
    {"zkvm", "ZVM"},
}};

}  // namespace zelo::ids
