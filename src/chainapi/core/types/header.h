// Block headers: the 15 base fields and their extensions up to 24 fields, read
// from and written to the network's RLP layouts and Ethereum's. A decoded header
// keeps the bytes it was decoded from, so its hash never depends on the layout
// chosen for writing. Also the two block-level values that travel with headers,
// BlockNonce and Withdrawal.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "chainapi/common/types.h"
#include "chainapi/core/types/receipt.h"
#include "chainapi/rlp/encbuffer.h"
#include "chainapi/rlp/stream.h"
#include "errors/error.h"
#include "math/big/big.h"

namespace zelo::types {

// An 8-byte block nonce.
struct BlockNonce {
  std::array<std::uint8_t, 8> bytes{};

  // The bytes as a big-endian number.
  std::uint64_t Uint64() const;
  // "0x" and 16 lowercase digits.
  std::string MarshalText() const;
  // "0x" and exactly 16 digits; errors name the type "BlockNonce".
  Error UnmarshalText(std::string_view text);
  Error UnmarshalJSON(std::string_view json);

  auto operator<=>(const BlockNonce&) const = default;
};

// Which layout a decoder matched.
enum class RLPFormat : std::uint8_t {
  RLPFormatUnknown = 0,
  RLPFormat15 = 15,
  RLPFormat16 = 16,
  RLPFormat17 = 17,
  RLPFormat18 = 18,
  RLPFormat19Zelo = 19,
  RLPFormat20 = 20,
  RLPFormat21 = 21,
  RLPFormat22 = 22,
  RLPFormat23 = 23,
  RLPFormat24 = 24,
  RLPFormat17Eth = 27,
  RLPFormat19Ptr = 29,
  RLPFormat20Eth = 30,
  RLPFormat21Eth = 31,
};
using enum RLPFormat;

struct Header {
  common::Hash ParentHash;
  common::Hash UncleHash;
  common::Address Coinbase;
  common::Hash Root;
  common::Hash TxHash;
  common::Hash ReceiptHash;
  types::Bloom Bloom;
  std::optional<big::Int> Difficulty;
  std::optional<big::Int> Number;
  std::uint64_t GasLimit = 0;
  std::uint64_t GasUsed = 0;
  std::uint64_t Time = 0;
  base::Bytes Extra;
  common::Hash MixDigest;
  BlockNonce Nonce;
  std::optional<big::Int> BaseFee;
  std::optional<common::Hash> ExtDataHash;
  std::optional<big::Int> ExtDataGasUsed;
  std::optional<big::Int> BlockGasCost;
  std::optional<std::uint64_t> BlobGasUsed;
  std::optional<std::uint64_t> ExcessBlobGas;
  std::optional<common::Hash> ParentBeaconRoot;
  std::optional<common::Hash> WithdrawalsHash;
  std::optional<common::Hash> RequestsHash;

  // The complete encoding the header was decoded from (empty for a header built
  // in memory), and the tag of the layout that decoded it. Neither is in JSON.
  base::Bytes rawRLP;
  RLPFormat rlpFormat = RLPFormatUnknown;

  // Writes the layout the tag names (17: hdr17, 18: hdr18, 19: hdr19val), else
  // the one the fields call for: hdr19val for the network's gas fields without
  // Ethereum's, hdrEth for Ethereum's without the network's, hdr16 for a genesis
  // header, the default layout otherwise. A negative integer gives
  // rlp::ErrNegativeBigInt.
  Error EncodeRLP(rlp::Writer& w) const;
  // Takes the next complete value of the stream and decodes it with DecodeHeader.
  Error DecodeRLP(rlp::Stream& s);

  Error encodeRLP16(rlp::Writer& w) const;
  Error encodeRLP17(rlp::Writer& w) const;
  Error encodeRLP18(rlp::Writer& w) const;
  Error encodeRLP19Zelo(rlp::Writer& w) const;
  Error encodeRLPEth(rlp::Writer& w) const;
  Error encodeRLPDefault(rlp::Writer& w) const;

  // The header's identity: Keccak-256 of rawRLP when it has one, else of the
  // layout its fields call for (see EncodeRLP). A header that cannot be encoded
  // (a negative integer) hashes as Keccak-256 of no input.
  common::Hash Hash() const;
  // Keccak-256 of the hdr16, hdr19val and hdrEth layouts of the header.
  common::Hash Hash16() const;
  common::Hash Hash19() const;
  common::Hash HashEth() const;

  // Members in field order, absent ones as null, then "hash".
  std::string MarshalJSON() const;
  // Every member read as optional first (null is absent, "hash" ignored); then
  // copied in field order, the required ones checked as they are reached
  // ("missing required field 'parentHash' for Header"). rawRLP and the tag stay.
  Error UnmarshalJSON(std::string_view json);

  bool operator==(const Header&) const = default;
};

// Decodes a header from one complete RLP list of 15 to 24 fields, trying the
// layouts of its field count in order. Errors: "count fields: <rlp error>",
// "unsupported field count: <n>", or the RLP error of the last layout tried.
Result<Header> DecodeHeader(ByteView b);

struct Withdrawal {
  std::uint64_t Index = 0;
  std::uint64_t Validator = 0;
  common::Address Address;
  std::uint64_t Amount = 0;

  // The list [Index, Validator, Address, Amount].
  Error EncodeRLP(rlp::Writer& w) const;
  // "index", "validatorIndex", "address", "amount"; all optional on reading.
  std::string MarshalJSON() const;
  Error UnmarshalJSON(std::string_view json);

  bool operator==(const Withdrawal&) const = default;
};

}  // namespace zelo::types
