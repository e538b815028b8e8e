// Receipts, their logs and the 256-byte log filter, with the JSON form in which
// a node reports them and the receipt's consensus binary form.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "chainapi/rlp/typeinfo.h"
#include "chainapi/common/types.h"
#include "errors/error.h"
#include "math/big/big.h"


namespace zelo::types {

inline constexpr std::size_t BloomByteLength = 256;
inline constexpr std::size_t BloomBitLength = 8 * BloomByteLength;

inline constexpr std::uint64_t ReceiptStatusFailed = 0;
inline constexpr std::uint64_t ReceiptStatusSuccessful = 1;

// The log filter of a receipt or a block header: a plain 256-byte value.
struct Bloom {
  std::array<std::uint8_t, BloomByteLength> bytes{};

  base::Bytes Bytes() const { return {bytes.begin(), bytes.end()}; }
  // "0x" followed by 512 lowercase digits.
  std::string MarshalText() const;
  // "0x" or "0X" and exactly 512 digits of either case; errors name the type "Bloom".
  Error UnmarshalText(std::string_view text);
  Error UnmarshalJSON(std::string_view json);

  auto operator<=>(const Bloom&) const = default;
};

// One event record. Only Address, Topics and Data take part in the consensus form.
struct Log {
  common::Address Address;
  std::vector<common::Hash> Topics;
  base::Bytes Data;
  std::uint64_t BlockNumber = 0;
  common::Hash TxHash;
  std::uint64_t TxIndex = 0;
  common::Hash BlockHash;
  std::uint64_t BlockTimestamp = 0;
  std::uint64_t Index = 0;
  bool Removed = false;

  // Members in order, no spaces.
  std::string MarshalJSON() const;
  // Two phases: every member read first, then "address", "topics", "data" and
  // "transactionHash" required in that order ("missing required field 'x' for Log").
  // A member that fails to parse leaves the log unchanged.
  Error UnmarshalJSON(std::string_view json);

  // The consensus list [address, [topic, ...], data]. The RLP decoder reads the
  // same three fields through RLPFields and leaves the others zero.
  Error EncodeRLP(rlp::Writer& w) const;
  static constexpr auto RLPFields() {
    return std::tuple{ZELO_RLP_FIELD(Log, Address), ZELO_RLP_FIELD(Log, Topics), ZELO_RLP_FIELD(Log, Data)};
  }
  static constexpr std::string_view RLPName = "types.Log";

  bool operator==(const Log&) const = default;
};

// The execution result of one transaction.
struct Receipt {
  std::uint8_t Type = 0;
  base::Bytes PostState;
  std::uint64_t Status = 0;
  std::uint64_t CumulativeGasUsed = 0;
  types::Bloom Bloom;
  // Absent: never set (written as null). An element may be empty (written as null).
  std::optional<std::vector<std::shared_ptr<Log>>> Logs;
  common::Hash TxHash;
  common::Address ContractAddress;
  std::uint64_t GasUsed = 0;
  std::optional<big::Int> EffectiveGasPrice;
  std::uint64_t BlobGasUsed = 0;
  std::optional<big::Int> BlobGasPrice;
  common::Hash BlockHash;
  std::optional<big::Int> BlockNumber;
  std::uint64_t TransactionIndex = 0;

  std::string MarshalJSON() const;
  // Two phases: every member read (keys matched without regard to case, the last
  // duplicate wins, null counts as absent, unknown keys ignored) and the first
  // parse error returned before anything is set; then present members copied in
  // order and "cumulativeGasUsed", "logsBloom", "logs", "transactionHash",
  // "gasUsed" required as they are reached ("missing required field 'x' for
  // Receipt"). Members copied before a missing one stay set.
  Error UnmarshalJSON(std::string_view json);

  // Kind 0: the consensus list; other kinds: one RLP string holding the kind byte
  // and the list.
  Error EncodeRLP(rlp::Writer& w) const;
  Error DecodeRLP(rlp::Stream& s);
  // Kind 0: the list; other kinds: the kind byte followed by the list.
  Result<base::Bytes> MarshalBinary() const;
  Error UnmarshalBinary(ByteView b);
};

inline const Error errShortTypedReceipt = errors::New("typed receipt too short");

}  // namespace zelo::types
