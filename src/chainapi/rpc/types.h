// Small wire types of the JSON-RPC package: the block number or tag sent as a call
// argument, subscription ids, and the request id as a log field.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "errors/error.h"

namespace zelo::rpc {

// A block number (non-negative) or one of five tags (negative).
struct BlockNumber {
  std::int64_t value = 0;

  constexpr BlockNumber() = default;
  constexpr explicit BlockNumber(std::int64_t v) : value(v) {}

  // The tag's name, "0x" and lowercase digits for a number, "<invalid %d>" for any
  // other negative value.
  std::string String() const;
  std::string MarshalText() const { return String(); }
  // A tag name or a hexadecimal quantity, quoted or bare, white space around it
  // ignored. Quantity errors are hexutil's, unchanged; above the int64 range
  // "block number larger than int64".
  Error UnmarshalJSON(std::string_view json);
  std::int64_t Int64() const { return value; }

  friend constexpr bool operator==(BlockNumber, BlockNumber) = default;
};

inline constexpr BlockNumber EarliestBlockNumber{-5};
inline constexpr BlockNumber SafeBlockNumber{-4};
inline constexpr BlockNumber FinalizedBlockNumber{-3};
inline constexpr BlockNumber LatestBlockNumber{-2};
inline constexpr BlockNumber PendingBlockNumber{-1};

// A subscription id.
using ID = std::string;

// 16 bytes as a hexadecimal quantity: "0x" and the digits without leading zeros.
ID encodeID(const std::array<std::uint8_t, 16>& b);

// A raw request id as a log field value.
struct idForLog {
  std::string raw;

  // A quoted string loses one level of quoting; anything else stays as it is.
  std::string String() const;
  // The raw id; null when absent.
  std::string MarshalJSON() const { return raw.empty() ? "null" : raw; }
  Error UnmarshalJSON(std::string_view json) {
    raw.assign(json);
    return {};
  }
};

}  // namespace zelo::rpc
