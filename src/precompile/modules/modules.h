// The process-wide registry in which every precompile package enters itself at
// start-up: its configuration key, its address, its contract and its configurator.
// Only addresses inside the reserved ranges are accepted; keys and addresses are
// unique; the records stay sorted by address.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "chainapi/common/types.h"
#include "errors/error.h"
#include "precompile/contract/contract.h"

namespace zelo::modules {

using common::Address;

struct Module {
  std::string ConfigKey;
  Address address;
  const contract::StatefulPrecompiledContract* Contract = nullptr;
  const contract::Configurator* configurator = nullptr;
  bool AlwaysOn = false;

  Error Configure(precompileconfig::ChainConfig* chain, precompileconfig::Config* cfg, contract::StateDB* state,
                  contract::ConfigurationBlockContext* block) const {
    return configurator->Configure(chain, cfg, state, block);
  }
  std::shared_ptr<precompileconfig::Config> MakeConfig() const { return configurator->MakeConfig(); }
};

struct AddressRange {
  Address Start;
  Address End;
  // Start <= address <= End, comparing the 20 bytes lexicographically.
  bool Contains(const Address& a) const { return Start <= a && a <= End; }
};

// 0x01 followed by 19 zero bytes.
inline constexpr Address BlackholeAddr{{0x01}};

// The 28 reserved ranges, in their order.
const std::vector<AddressRange>& reservedRanges();

// Registers a module after the blackhole, range, key and address checks.
Error RegisterModule(Module module);

// Start-up registration of a precompile package: a refusal ends the program with
// its message and status 2.
void MustRegister(Module module);

// The registered records in address order (for tests).
std::span<const Module> registeredModules();
// Empties the registry (for tests).
void resetForTesting();

}  // namespace zelo::modules
