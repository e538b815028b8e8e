// 32-byte identifiers and the network's well-known chain identifiers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"
#include "ids/network.h"

namespace zelo::ids {

struct ID {
  std::array<std::uint8_t, 32> bytes{};

  bool IsZero() const;
  std::string Hex() const;  // 64 lowercase digits
  std::string String() const { return Hex(); }
  std::string MarshalText() const { return Hex(); }
  Error UnmarshalText(std::string_view text);  // exactly 64 hexadecimal digits
  std::string MarshalJSON() const;             // the text form as a JSON string
  Error UnmarshalJSON(std::string_view json);

  auto operator<=>(const ID&) const = default;
};

inline constexpr ID Empty{};

struct ChainID {
  char letter;
  ID id;
};

// The chain ids of a build in its order, each 31 zero bytes and the chain's
// ASCII capital letter.
std::vector<ChainID> ChainIDsOf(Build build);

// The build's chain ids in its order, each 31 zero bytes and the chain's ASCII
// capital letter; filled by Init.
const std::vector<ChainID>& ChainIDs();
// The id of a lettered chain of the build; Empty when the build has none.
ID ChainIDOf(char letter);

// Start-up: fills the chain-id table of the build. The first call decides the build.
void Init(Build build = Build::kPrecompile);

}  // namespace zelo::ids
