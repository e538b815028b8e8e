// The typed transaction kinds: access-list (1), dynamic-fee (2), blob (3),
// set-code (4) and the network's post-quantum kind (0x42), which carries an ML-DSA
// key and signature and is signed over a SHA-256 digest.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "chainapi/core/types/transaction.h"
#include "crypto/kzg4844/kzg4844.h"

namespace zelo::types {

// Implements the TxData operations every typed kind answers alike from its
// Nonce, Gas, Data and AccessList members.
#define ZELO_TYPED_TX_COMMON                                                                                \
  types::AccessList accessList() const override { return AccessList; }                                     \
  const base::Bytes& data() const override { return Data; }                                               \
  std::uint64_t gas() const override { return Gas; }                                                      \
  std::uint64_t nonce() const override { return Nonce; }                                                  \
  Error decode(ByteView payload) override;                                                                \
  Error encode(base::Bytes& out) const override;                                                          \
  std::unique_ptr<TxData> copy() const override;                                                          \
  common::Hash sigHash(const big::Int& chainID) const override;                                           \
  void encodeFields(rlp::EncoderBuffer& w) const override;

struct AccessListTx final : TxData {
  static constexpr std::string_view RLPName = "types.AccessListTx";
  static constexpr auto RLPFields() {
    return std::tuple{ZELO_RLP_FIELD(AccessListTx, ChainID),
                      ZELO_RLP_FIELD(AccessListTx, Nonce),
                      ZELO_RLP_FIELD(AccessListTx, GasPrice),
                      ZELO_RLP_FIELD(AccessListTx, Gas),
                      ZELO_RLP_FIELD(AccessListTx, To, "nil"),
                      ZELO_RLP_FIELD(AccessListTx, Value),
                      ZELO_RLP_FIELD(AccessListTx, Data),
                      ZELO_RLP_FIELD(AccessListTx, AccessList),
                      ZELO_RLP_FIELD(AccessListTx, V),
                      ZELO_RLP_FIELD(AccessListTx, R),
                      ZELO_RLP_FIELD(AccessListTx, S)};
  }
  std::optional<big::Int> ChainID;
  std::uint64_t Nonce = 0;
  std::optional<big::Int> GasPrice;
  std::uint64_t Gas = 0;
  std::optional<common::Address> To;
  std::optional<big::Int> Value;
  base::Bytes Data;
  types::AccessList AccessList;
  std::optional<big::Int> V, R, S;

  ZELO_TYPED_TX_COMMON
  big::Int chainID() const override { return ChainID.value_or(0); }
  big::Int effectiveGasPrice(const std::optional<big::Int>&) const override { return gasPrice(); }
  big::Int gasFeeCap() const override { return GasPrice.value_or(0); }
  big::Int gasPrice() const override { return GasPrice.value_or(0); }
  big::Int gasTipCap() const override { return GasPrice.value_or(0); }
  RawSignature rawSignatureValues() const override { return {V, R, S}; }
  void setSignatureValues(const std::optional<big::Int>& chainID, const big::Int& v, const big::Int& r,
                          const big::Int& s) override;
  std::optional<common::Address> to() const override { return To; }
  std::uint8_t txType() const override { return AccessListTxType; }
  big::Int value() const override { return Value.value_or(0); }
};

struct DynamicFeeTx final : TxData {
  static constexpr std::string_view RLPName = "types.DynamicFeeTx";
  static constexpr auto RLPFields() {
    return std::tuple{ZELO_RLP_FIELD(DynamicFeeTx, ChainID),
                      ZELO_RLP_FIELD(DynamicFeeTx, Nonce),
                      ZELO_RLP_FIELD(DynamicFeeTx, GasTipCap),
                      ZELO_RLP_FIELD(DynamicFeeTx, GasFeeCap),
                      ZELO_RLP_FIELD(DynamicFeeTx, Gas),
                      ZELO_RLP_FIELD(DynamicFeeTx, To, "nil"),
                      ZELO_RLP_FIELD(DynamicFeeTx, Value),
                      ZELO_RLP_FIELD(DynamicFeeTx, Data),
                      ZELO_RLP_FIELD(DynamicFeeTx, AccessList),
                      ZELO_RLP_FIELD(DynamicFeeTx, V),
                      ZELO_RLP_FIELD(DynamicFeeTx, R),
                      ZELO_RLP_FIELD(DynamicFeeTx, S)};
  }
  std::optional<big::Int> ChainID;
  std::uint64_t Nonce = 0;
  std::optional<big::Int> GasTipCap;
  std::optional<big::Int> GasFeeCap;
  std::uint64_t Gas = 0;
  std::optional<common::Address> To;
  std::optional<big::Int> Value;
  base::Bytes Data;
  types::AccessList AccessList;
  std::optional<big::Int> V, R, S;

  ZELO_TYPED_TX_COMMON
  big::Int chainID() const override { return ChainID.value_or(0); }
  big::Int effectiveGasPrice(const std::optional<big::Int>& baseFee) const override;
  big::Int gasFeeCap() const override { return GasFeeCap.value_or(0); }
  big::Int gasPrice() const override { return GasFeeCap.value_or(0); }
  big::Int gasTipCap() const override { return GasTipCap.value_or(0); }
  RawSignature rawSignatureValues() const override { return {V, R, S}; }
  void setSignatureValues(const std::optional<big::Int>& chainID, const big::Int& v, const big::Int& r,
                          const big::Int& s) override;
  std::optional<common::Address> to() const override { return To; }
  std::uint8_t txType() const override { return DynamicFeeTxType; }
  big::Int value() const override { return Value.value_or(0); }
};

inline constexpr std::uint8_t BlobSidecarVersion0 = 0;
inline constexpr std::uint8_t BlobSidecarVersion1 = 1;

struct BlobTxSidecar {
  std::uint8_t Version = BlobSidecarVersion0;
  std::vector<kzg4844::Blob> Blobs;
  std::vector<kzg4844::Commitment> Commitments;
  std::vector<kzg4844::Proof> Proofs;
};

struct BlobTx final : TxData {
  static constexpr std::string_view RLPName = "types.BlobTx";
  static constexpr auto RLPFields() {
    return std::tuple{ZELO_RLP_FIELD(BlobTx, ChainID),
                      ZELO_RLP_FIELD(BlobTx, Nonce),
                      ZELO_RLP_FIELD(BlobTx, GasTipCap),
                      ZELO_RLP_FIELD(BlobTx, GasFeeCap),
                      ZELO_RLP_FIELD(BlobTx, Gas),
                      ZELO_RLP_FIELD(BlobTx, To),
                      ZELO_RLP_FIELD(BlobTx, Value),
                      ZELO_RLP_FIELD(BlobTx, Data),
                      ZELO_RLP_FIELD(BlobTx, AccessList),
                      ZELO_RLP_FIELD(BlobTx, BlobFeeCap),
                      ZELO_RLP_FIELD(BlobTx, BlobHashes),
                      ZELO_RLP_FIELD(BlobTx, V),
                      ZELO_RLP_FIELD(BlobTx, R),
                      ZELO_RLP_FIELD(BlobTx, S)};
  }
  std::optional<big::Uint256> ChainID;
  std::uint64_t Nonce = 0;
  std::optional<big::Uint256> GasTipCap;
  std::optional<big::Uint256> GasFeeCap;
  std::uint64_t Gas = 0;
  common::Address To;
  std::optional<big::Uint256> Value;
  base::Bytes Data;
  types::AccessList AccessList;
  std::optional<big::Uint256> BlobFeeCap;
  std::vector<common::Hash> BlobHashes;
  std::shared_ptr<BlobTxSidecar> Sidecar;  // never part of the record's own list
  std::optional<big::Uint256> V, R, S;

  ZELO_TYPED_TX_COMMON
  big::Int chainID() const override;
  big::Int effectiveGasPrice(const std::optional<big::Int>& baseFee) const override;
  big::Int gasFeeCap() const override;
  big::Int gasPrice() const override { return gasFeeCap(); }
  big::Int gasTipCap() const override;
  RawSignature rawSignatureValues() const override;
  void setSignatureValues(const std::optional<big::Int>& chainID, const big::Int& v, const big::Int& r,
                          const big::Int& s) override;
  std::optional<common::Address> to() const override { return To; }
  std::uint8_t txType() const override { return BlobTxType; }
  big::Int value() const override;
};

struct SetCodeTx final : TxData {
  static constexpr std::string_view RLPName = "types.SetCodeTx";
  static constexpr auto RLPFields() {
    return std::tuple{ZELO_RLP_FIELD(SetCodeTx, ChainID),
                      ZELO_RLP_FIELD(SetCodeTx, Nonce),
                      ZELO_RLP_FIELD(SetCodeTx, GasTipCap),
                      ZELO_RLP_FIELD(SetCodeTx, GasFeeCap),
                      ZELO_RLP_FIELD(SetCodeTx, Gas),
                      ZELO_RLP_FIELD(SetCodeTx, To),
                      ZELO_RLP_FIELD(SetCodeTx, Value),
                      ZELO_RLP_FIELD(SetCodeTx, Data),
                      ZELO_RLP_FIELD(SetCodeTx, AccessList),
                      ZELO_RLP_FIELD(SetCodeTx, AuthList),
                      ZELO_RLP_FIELD(SetCodeTx, V),
                      ZELO_RLP_FIELD(SetCodeTx, R),
                      ZELO_RLP_FIELD(SetCodeTx, S)};
  }
  std::optional<big::Uint256> ChainID;
  std::uint64_t Nonce = 0;
  std::optional<big::Uint256> GasTipCap;
  std::optional<big::Uint256> GasFeeCap;
  std::uint64_t Gas = 0;
  common::Address To;
  std::optional<big::Uint256> Value;
  base::Bytes Data;
  types::AccessList AccessList;
  std::vector<SetCodeAuthorization> AuthList;
  std::optional<big::Uint256> V, R, S;

  ZELO_TYPED_TX_COMMON
  big::Int chainID() const override;
  big::Int effectiveGasPrice(const std::optional<big::Int>& baseFee) const override;
  big::Int gasFeeCap() const override;
  big::Int gasPrice() const override { return gasFeeCap(); }
  big::Int gasTipCap() const override;
  RawSignature rawSignatureValues() const override;
  void setSignatureValues(const std::optional<big::Int>& chainID, const big::Int& v, const big::Int& r,
                          const big::Int& s) override;
  std::optional<common::Address> to() const override { return To; }
  std::uint8_t txType() const override { return SetCodeTxType; }
  big::Int value() const override;
};

// The network's post-quantum kind: no V, R, S; the ML-DSA public key and
// signature travel in the transaction. Its signing hash is SHA-256 of 0x42 and the
// record with key and signature emptied.
struct MLDSATx final : TxData {
  static constexpr std::string_view RLPName = "types.MLDSATx";
  static constexpr auto RLPFields() {
    return std::tuple{ZELO_RLP_FIELD(MLDSATx, ChainID),
                      ZELO_RLP_FIELD(MLDSATx, Nonce),
                      ZELO_RLP_FIELD(MLDSATx, GasTipCap),
                      ZELO_RLP_FIELD(MLDSATx, GasFeeCap),
                      ZELO_RLP_FIELD(MLDSATx, Gas),
                      ZELO_RLP_FIELD(MLDSATx, To, "nil"),
                      ZELO_RLP_FIELD(MLDSATx, Value),
                      ZELO_RLP_FIELD(MLDSATx, Data),
                      ZELO_RLP_FIELD(MLDSATx, AccessList),
                      ZELO_RLP_FIELD(MLDSATx, PubKey),
                      ZELO_RLP_FIELD(MLDSATx, Sig)};
  }
  std::optional<big::Int> ChainID;
  std::uint64_t Nonce = 0;
  std::optional<big::Int> GasTipCap;
  std::optional<big::Int> GasFeeCap;
  std::uint64_t Gas = 0;
  std::optional<common::Address> To;
  std::optional<big::Int> Value;
  base::Bytes Data;
  types::AccessList AccessList;
  base::Bytes PubKey;
  base::Bytes Sig;

  ZELO_TYPED_TX_COMMON
  big::Int chainID() const override { return ChainID.value_or(0); }
  big::Int effectiveGasPrice(const std::optional<big::Int>& baseFee) const override;
  big::Int gasFeeCap() const override { return GasFeeCap.value_or(0); }
  big::Int gasPrice() const override { return GasFeeCap.value_or(0); }
  big::Int gasTipCap() const override { return GasTipCap.value_or(0); }
  RawSignature rawSignatureValues() const override { return {}; }
  // Only the chain id is taken; v, r and s are ignored.
  void setSignatureValues(const std::optional<big::Int>& chainID, const big::Int& v, const big::Int& r,
                          const big::Int& s) override;
  std::optional<common::Address> to() const override { return To; }
  std::uint8_t txType() const override { return MLDSATxType; }
  big::Int value() const override { return Value.value_or(0); }
};

#undef ZELO_TYPED_TX_COMMON

}  // namespace zelo::types
