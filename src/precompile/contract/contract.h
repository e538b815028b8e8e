// The interfaces every precompile and its host share. A precompile is a native
// function at a fixed address: it is called with a byte string and a gas
// allowance and answers with a byte string, the gas left over and an error.
//
// Calling convention of every precompile here: the charge is worked out from the
// input alone and compared with the supplied gas before anything else; when the
// gas is short, Run returns no output, zero remaining gas and an out-of-gas error.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "chainapi/common/types.h"
#include "errors/error.h"
#include "math/big/big.h"
#include "precompile/precompileconfig/precompileconfig.h"

namespace zelo::types {
struct Log;
}
namespace zelo::tracing {
enum class BalanceChangeReason : std::uint8_t;
enum class NonceChangeReason : std::uint8_t;
}  // namespace zelo::tracing

namespace zelo::contract {

inline const Error ErrOutOfGas = errors::New("out of gas");
inline const Error ErrInvalidInput = errors::New("invalid input");

inline constexpr std::size_t SelectorLen = 4;
inline constexpr std::uint64_t WriteGasCostPerSlot = 20000;
inline constexpr std::uint64_t ReadGasCostPerSlot = 5000;
inline constexpr std::uint64_t LogGas = 375;
inline constexpr std::uint64_t LogTopicGas = 375;
inline constexpr std::uint64_t LogDataGas = 8;

using common::Address;
using common::Hash;

// The account and storage interface a precompile may use (statedb.h); the
// chain node implements it.
class StateDB;

class BlockContext {
 public:
  virtual ~BlockContext() = default;
  virtual base::Bytes GetPredicateResults(const Hash& tx, const Address& precompile) = 0;
  virtual big::Int Number() = 0;
  virtual std::uint64_t Timestamp() = 0;
};

class ConfigurationBlockContext {
 public:
  virtual ~ConfigurationBlockContext() = default;
  virtual big::Int Number() = 0;
  virtual std::uint64_t Timestamp() = 0;
};

class PrecompileEnvironment {
 public:
  virtual ~PrecompileEnvironment() = default;
  virtual bool ReadOnly() = 0;
};

// The host's cancellation and request context.
class ConsensusContext {
 public:
  virtual ~ConsensusContext() = default;
};

// What a node offers a precompile. The precompiles here read none of it and are
// called with an absent state.
class AccessibleState {
 public:
  virtual ~AccessibleState() = default;
  virtual BlockContext* GetBlockContext() = 0;
  virtual precompileconfig::ChainConfig* GetChainConfig() = 0;
  virtual ConsensusContext* GetConsensusContext() = 0;
  virtual PrecompileEnvironment* GetPrecompileEnv() = 0;
  virtual StateDB* GetStateDB() = 0;
};

// What Run answers: output bytes, the gas that remains, and an error.
struct RunResult {
  base::Bytes ret;
  std::uint64_t remainingGas = 0;
  Error err;
};

// The gas prologue every precompile here shares ("charge, then run"): when
// suppliedGas covers charge, answers body(rest) with rest = suppliedGas - charge;
// otherwise answers no output, zero remaining gas and ErrOutOfGas, or the error
// outOfGas(charge, suppliedGas) where the package names its own.
template <class Body>
RunResult ChargeThenRun(std::uint64_t charge, std::uint64_t suppliedGas, Body&& body) {
  if (suppliedGas < charge) return {{}, 0, ErrOutOfGas};
  return std::forward<Body>(body)(suppliedGas - charge);
}
template <class Body, class OutOfGas>
RunResult ChargeThenRun(std::uint64_t charge, std::uint64_t suppliedGas, Body&& body, OutOfGas&& outOfGas) {
  if (suppliedGas < charge) return {{}, 0, std::forward<OutOfGas>(outOfGas)(charge, suppliedGas)};
  return std::forward<Body>(body)(suppliedGas - charge);
}

class StatefulPrecompiledContract {
 public:
  virtual ~StatefulPrecompiledContract() = default;
  virtual RunResult Run(AccessibleState* state, const Address& caller, const Address& addr, ByteView input,
                        std::uint64_t suppliedGas, bool readOnly) const = 0;
};

// The configuration hooks of a precompile package.
class Configurator {
 public:
  virtual ~Configurator() = default;
  virtual Error Configure(precompileconfig::ChainConfig* chain, precompileconfig::Config* cfg, StateDB* state,
                          ConfigurationBlockContext* block) const = 0;
  virtual std::shared_ptr<precompileconfig::Config> MakeConfig() const = 0;
};

// The configurator every precompile package here supplies: it has no behaviour.
class EmptyConfigurator final : public Configurator {
 public:
  Error Configure(precompileconfig::ChainConfig*, precompileconfig::Config*, StateDB*,
                  ConfigurationBlockContext*) const override {
    return {};
  }
  std::shared_ptr<precompileconfig::Config> MakeConfig() const override { return nullptr; }
};

}  // namespace zelo::contract
