/*
 * Fills the process-wide network, proposal, chain and virtual-machine tables and keeps a registry
 * of chain configurations by network id. Init does its work once: it sets the tables from literals
 * and from ids, then registers what DefaultConfig returns for four networks. The tables are plain
 * globals without a lock, so Init has to finish before other threads read them; the registry
 * guards its map and may change later.
 */
#include "constants/constants.h"

#include <algorithm>
#include <mutex>

namespace zelo::constants {

U32Set ActivatedACPs, CurrentACPs, ScheduledACPs, CurrentZPs, ScheduledZPs, ActivatedZPs;
ids::ID PrimaryNetworkID;
ids::ID PlatformChainID;
std::map<char, ids::ID> ChainIDs;
std::map<std::string, std::uint32_t> NetworkNameToNetworkID;
std::map<std::string, std::uint32_t> NetworkHRPToNetworkID;
U32Set ProductionNetworkIDs;
std::map<std::uint32_t, std::chrono::system_clock::time_point> QuorvaneActivationTime;
std::vector<VMID> VMIDs;

void ChainRegistry::RegisterConfig(ChainConfig config) {
  auto stored = std::make_shared<const ChainConfig>(std::move(config));
  std::unique_lock lock(mu_);
  // std::move is only a cast here, so the key is read through stored before the assignment empties
  // it. Whoever already holds the replaced configuration keeps it alive through their own pointer.
  configs_[stored->NetworkID] = std::move(stored);
}

std::shared_ptr<const ChainConfig> ChainRegistry::Get(std::uint32_t networkID) const {
  std::shared_lock lock(mu_);
  auto it = configs_.find(networkID);
  return it == configs_.end() ? nullptr : it->second;
}

std::vector<std::uint32_t> ChainRegistry::NetworkIDs() const {
  std::shared_lock lock(mu_);
  std::vector<std::uint32_t> out;
  for (const auto& [id, config] : configs_) out.push_back(id);
  return out;
}

ChainRegistry& DefaultRegistry() {
  static ChainRegistry registry;
  return registry;
}

namespace {

std::chrono::system_clock::time_point UTC(int y, unsigned m, unsigned d, int hour) {
  using namespace std::chrono;
  return sys_days{year{y} / month{m} / day{d}} + hours{hour};
}

ids::ID Padded(std::string_view name) {
  ids::ID id;
  // A name longer than the id is cut to the id's size.
  std::copy_n(name.begin(), std::min(name.size(), id.bytes.size()), id.bytes.begin());
  return id;
}

}  // namespace

ChainConfig DefaultConfig(std::uint32_t networkID, ids::Build build) {
  const auto& zero = build == ids::Build::kPrecompile ? ids::kPrecompileZeroMembers : ids::kCustodyZeroMembers;
  ChainConfig c{networkID, {}};
  int member = 0;
  for (const ids::ChainID& chain : ids::ChainIDsOf(build)) {
    if (chain.letter == ids::kPlatformLetter) continue;
    ++member;
    // Positions count from 1 and skip the platform chain. In the precompile build members 10 and
    // 11, at indexes 9 and 10 of Chains, keep their letter but get the empty id.
    const bool left = std::find(zero.begin(), zero.end(), member) != zero.end();
    c.Chains.emplace_back(chain.letter, left ? ids::Empty : chain.id);
  }
  return c;
}

void Init(ids::Build build) {
  static std::once_flag once;
  // Later calls do nothing, even with another build. Without this guard the push_back below would
  // list the virtual machines twice.
  std::call_once(once, [build] {
    ActivatedACPs = set::Of<std::uint32_t>({23, 24, 25, 30, 31, 41, 62, 77, 103, 118, 125, 131, 151});
    CurrentACPs = set::Of<std::uint32_t>({176});
    ScheduledACPs = set::Of<std::uint32_t>({176});
    CurrentZPs = set::Of<std::uint32_t>({176});
    ScheduledZPs = set::Of<std::uint32_t>({176});
    ActivatedZPs = set::Of<std::uint32_t>({176});
    PrimaryNetworkID = ids::Empty;
    // These ids follow the build given to ids::Init, while the registry below follows this
    // function's argument, so the two must agree.
    for (const ids::ChainID& chain : ids::ChainIDs()) {
      if (chain.letter == ids::kPlatformLetter) {
        PlatformChainID = chain.id;
      } else {
        ChainIDs[chain.letter] = chain.id;
      }
    }
    NetworkNameToNetworkID = {{"mainnet", 1}, {"testnet", 2}, {"devnet", 3},
                              {"local", 1337}, {"custom", 0}, {"testing", 369}};
    NetworkHRPToNetworkID = {{"zelo", 1}, {"test", 2}, {"dev", 3}, {"local", 1337}, {"custom", 0}, {"testing", 369}};
    ProductionNetworkIDs = set::Of<std::uint32_t>({1, 2, ids::kMainChainID, ids::kTestChainID});
    // Network 1337 gets the epoch, so any present-day time is past its activation; network 3 has
    // no entry.
    QuorvaneActivationTime = {
        {2, UTC(2024, 11, 25, 16)},
        {1, UTC(2024, 12, 16, 17)},
        {1337, std::chrono::system_clock::time_point{}},
    };
    for (const ids::VMName& vm : ids::kVMNames) {
      const ids::ID id = Padded(vm.name);
      VMIDs.push_back({std::string(vm.name), std::string(vm.alias), id, id});
    }

    for (std::uint32_t network : {1u, 2u, 3u, 0u}) DefaultRegistry().RegisterConfig(DefaultConfig(network, build));
  });
}

}  // namespace zelo::constants
