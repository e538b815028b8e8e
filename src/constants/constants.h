// Network ids and names, proposal sets, activation times, virtual-machine ids and
// the chain registry that maps a network id to the chain identifiers of that
// network. Init builds every table and registers the four default
// configurations; nothing reads them afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "ids/ids.h"
#include "math/set/set.h"

namespace zelo::constants {

// A network id and one chain identifier per lettered chain of the build but the
// platform chain, in the build's order.
struct ChainConfig {
  std::uint32_t NetworkID = 0;
  std::vector<std::pair<char, ids::ID>> Chains;
};

class ChainRegistry {
 public:
  // Stores config under its NetworkID, replacing any earlier entry.
  void RegisterConfig(ChainConfig config);
  // The configuration of a network, or null.
  std::shared_ptr<const ChainConfig> Get(std::uint32_t networkID) const;
  // The registered network ids, ascending.
  std::vector<std::uint32_t> NetworkIDs() const;

 private:
  mutable std::shared_mutex mu_;
  std::map<std::uint32_t, std::shared_ptr<const ChainConfig>> configs_;
  std::vector<std::function<void()>> onMigrate_;  // never set
};

inline ChainRegistry NewChainRegistry() { return {}; }

// The process-wide registry.
ChainRegistry& DefaultRegistry();

using U32Set = set::Set<std::uint32_t>;

struct VMID {
  std::string name, alias;
  ids::ID id;       // the name's ASCII bytes, zero-padded
  ids::ID aliasID;  // a copy of id under the short alias
};

// Tables built by Init.
extern U32Set ActivatedACPs, CurrentACPs, ScheduledACPs, CurrentZPs, ScheduledZPs, ActivatedZPs;
extern ids::ID PrimaryNetworkID;
extern ids::ID PlatformChainID;
// A copy of every other lettered chain's identifier, by letter.
extern std::map<char, ids::ID> ChainIDs;
extern std::map<std::string, std::uint32_t> NetworkNameToNetworkID;
extern std::map<std::string, std::uint32_t> NetworkHRPToNetworkID;
extern U32Set ProductionNetworkIDs;
extern std::map<std::uint32_t, std::chrono::system_clock::time_point> QuorvaneActivationTime;
extern std::vector<VMID> VMIDs;

// The default configuration of a network in a build: every chain of the build
// but the platform chain, two of them left zero (see ids/network.h).
ChainConfig DefaultConfig(std::uint32_t networkID, ids::Build build);

// Start-up, after ids::Init of the same build: the tables, then the default
// mainnet, testnet, devnet and custom configurations (networks 1, 2, 3, 0).
void Init(ids::Build build = ids::Build::kPrecompile);

}  // namespace zelo::constants
