// The configuration hooks a precompile offers its chain.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "errors/error.h"

namespace zelo::precompileconfig {

// The chain configuration as a precompile sees it.
class ChainConfig {
 public:
  virtual ~ChainConfig() = default;
};

class Config {
 public:
  virtual ~Config() = default;
  virtual bool Equal(const Config& other) const = 0;
  virtual bool IsDisabled() const = 0;
  virtual std::string Key() const = 0;
  virtual std::optional<std::uint64_t> Timestamp() const = 0;
  virtual Error Verify(const ChainConfig& chain) const = 0;
};

}  // namespace zelo::precompileconfig
