// The typed transaction kinds: access-list (1), dynamic-fee (2), blob (3),
// set-code (4) and the network's post-quantum kind (0x42), which carries an ML-DSA
// key and signature and is signed over a SHA-256 digest.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "chainapi/core/types/convert.h"
#include "chainapi/core/types/transaction.h"
#include "crypto/kzg4844/kzg4844.h"

namespace zelo::types {

// The price paid per gas under a base fee: the fee cap without one, else the base
// fee plus the tip, capped by the fee cap.
big::Int EffectivePrice(const big::Int& tip, const big::Int& feeCap, const std::optional<big::Int>& baseFee);

// Any integer field as an arbitrary-precision one.
inline std::optional<big::Int> AsBig(const std::optional<big::Int>& v) { return v; }
// Together with the overload above, this lets TypedKind use one expression for kinds with
// arbitrary-precision fields and for those with 256-bit fields.
inline std::optional<big::Int> AsBig(const std::optional<big::Uint256>& v) { return ToBig(v); }

// The TxData operations every typed kind answers alike from its fields: integers
// as arbitrary-precision values (0 when absent); a kind with a gas price answers
// the tip and fee cap with it, one with a tip and fee cap answers the gas price
// with the fee cap.
template <class Self>
struct TypedKind : TxData {
  // Each accessor reads the derived record through self(), so a kind has to declare its fields
  // under exactly these names. The type is qualified because the records have a member of the same
  // name.
  types::AccessList accessList() const override { return self().AccessList; }
  big::Int chainID() const override { return AsBig(self().ChainID).value_or(0); }
  // A reference to the record's own bytes, valid only while the record lives.
  const base::Bytes& data() const override { return self().Data; }
  std::uint64_t gas() const override { return self().Gas; }
  std::uint64_t nonce() const override { return self().Nonce; }
  big::Int value() const override { return AsBig(self().Value).value_or(0); }
  // In kinds 3 and 4 To is a plain address, so the result always holds a value there; in the
  // others it is empty when there is no recipient.
  std::optional<common::Address> to() const override { return self().To; }
  // This method and gasPrice() call each other, but in opposite branches. A kind with GasPrice
  // ends in gasPrice(), one without it ends here, so there is no endless recursion. The branch is
  // chosen at compile time from the fields that the kind declares.
  big::Int gasFeeCap() const override {
    if constexpr (requires { self().GasPrice; }) {
      return gasPrice();
    } else {
      return AsBig(self().GasFeeCap).value_or(0);
    }
  }
  big::Int gasTipCap() const override {
    if constexpr (requires { self().GasPrice; }) {
      return gasPrice();
    } else {
      // The tip as declared, not cut to what the fee cap leaves; EffectivePrice does that.
      return AsBig(self().GasTipCap).value_or(0);
    }
  }
  big::Int gasPrice() const override {
    if constexpr (requires { self().GasPrice; }) {
      return AsBig(self().GasPrice).value_or(0);
    } else {
      return gasFeeCap();
    }
  }
  big::Int effectiveGasPrice(const std::optional<big::Int>& baseFee) const override {
    if constexpr (requires { self().GasPrice; }) {
      // A fixed price does not depend on the base fee, so the argument is ignored.
      return gasPrice();
    } else {
      return EffectivePrice(gasTipCap(), gasFeeCap(), baseFee);
    }
  }
  RawSignature rawSignatureValues() const override {
    // MLDSATx has no V, R and S, so it answers with an empty signature instead of failing to
    // compile.
    if constexpr (requires { self().V; }) {
      return {AsBig(self().V), AsBig(self().R), AsBig(self().S)};
    } else {
      return {};
    }
  }

 private:
  // Valid only because each kind passes itself as Self, as in AccessListTx :
  // TypedKind<AccessListTx>. Naming another type would make this cast undefined.
  const Self& self() const { return static_cast<const Self&>(*this); }
};

// The operations each kind defines for itself.
#define ZELO_TYPED_TX_OWN(kind)                                                                             \
  std::uint8_t txType() const override { return kind; }                                                   \
  Error decode(ByteView payload) override;                                                                \
  Error encode(base::Bytes& out) const override;                                                          \
  std::unique_ptr<TxData> copy() const override;                                                          \
  Result<common::Hash> sigHash(const big::Int& chainID) const override;                                   \
  Error encodeFields(rlp::EncoderBuffer& w) const override;                                               \
  void setSignatureValues(const std::optional<big::Int>& chainID, const big::Int& v, const big::Int& r,   \
                          const big::Int& s) override;

// A record with one fixed gas price, which TypedKind also reports as tip and fee cap.
struct AccessListTx final : TypedKind<AccessListTx> {
  static constexpr std::string_view RLPName = "types.AccessListTx";
  // This order is the order of the items in the encoded list and, without V, R and S, in the
  // signing hash. Moving, adding or removing an entry changes both, whereas the order of the
  // members below has no effect on them. The "nil" tag goes with a To that may be absent.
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
  // Signing may start with this unset: sigHash takes the chain id as an argument, and
  // setSignatureValues stores it afterwards.
  std::optional<big::Int> ChainID;
  std::uint64_t Nonce = 0;
  std::optional<big::Int> GasPrice;
  std::uint64_t Gas = 0;
  // Empty when the transaction creates a contract and so has no recipient.
  std::optional<common::Address> To;
  std::optional<big::Int> Value;
  base::Bytes Data;
  // The type is qualified because the member hides the type's name inside the struct.
  types::AccessList AccessList;
  std::optional<big::Int> V, R, S;

  ZELO_TYPED_TX_OWN(AccessListTxType)
};

// Replaces the fixed price with a tip and a cap, from which the price paid follows once the base
// fee is known.
struct DynamicFeeTx final : TypedKind<DynamicFeeTx> {
  static constexpr std::string_view RLPName = "types.DynamicFeeTx";
  // The tip comes before the cap and both before Gas. The list has 12 items, 9 of them signed.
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
  // The most that is paid per gas on top of the base fee. It is cut when base fee and tip together
  // would pass GasFeeCap.
  std::optional<big::Int> GasTipCap;
  std::optional<big::Int> GasFeeCap;
  std::uint64_t Gas = 0;
  std::optional<common::Address> To;
  std::optional<big::Int> Value;
  base::Bytes Data;
  types::AccessList AccessList;
  std::optional<big::Int> V, R, S;

  ZELO_TYPED_TX_OWN(DynamicFeeTxType)
};

// Blob gas per blob of a blob transaction (2^17).
inline constexpr std::uint64_t BlobTxBlobGasPerBlob = 1 << 17;

// BlobTx::encode accepts just these two versions and writes the number only for version 1, so a
// further version needs a change there as well.
inline constexpr std::uint8_t BlobSidecarVersion0 = 0;
inline constexpr std::uint8_t BlobSidecarVersion1 = 1;

// The blob data that travels beside a blob transaction. BlobTx::encode writes the three vectors as
// separate lists in this order.
struct BlobTxSidecar {
  std::uint8_t Version = BlobSidecarVersion0;
  std::vector<kzg4844::Blob> Blobs;
  std::vector<kzg4844::Commitment> Commitments;
  std::vector<kzg4844::Proof> Proofs;
};

// Its integers are 256 bits wide, so setSignatureValues converts the arbitrary-precision values it
// is given, and the accessors convert back through AsBig.
struct BlobTx final : TypedKind<BlobTx> {
  static constexpr std::string_view RLPName = "types.BlobTx";
  // Sidecar has no entry, so attaching or dropping it leaves the signing hash unchanged.
  // BlobHashes has one and is signed. The list has 14 items, 11 of them signed.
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
  // Not optional, so this kind cannot express contract creation. If it is never set, the default
  // address is encoded.
  common::Address To;
  std::optional<big::Uint256> Value;
  base::Bytes Data;
  types::AccessList AccessList;
  // A separate cap for blob gas; gasFeeCap() and effectiveGasPrice() do not take it into account.
  std::optional<big::Uint256> BlobFeeCap;
  std::vector<common::Hash> BlobHashes;
  // Copying the struct itself shares this object between both records; copy() clones it.
  std::shared_ptr<BlobTxSidecar> Sidecar;  // never part of the record's own list
  std::optional<big::Uint256> V, R, S;

  ZELO_TYPED_TX_OWN(BlobTxType)
};

// Like the blob kind, this one has 256-bit integers and a required recipient, but it carries a
// list of authorizations instead of blob fields.
struct SetCodeTx final : TypedKind<SetCodeTx> {
  static constexpr std::string_view RLPName = "types.SetCodeTx";
  // AuthList stands between the access list and the signature values, so the sender's signature
  // covers it. The list has 13 items, 10 of them signed.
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
  // Stays absent when setSignatureValues gets no chain id; chainID() then answers 0.
  std::optional<big::Uint256> ChainID;
  std::uint64_t Nonce = 0;
  std::optional<big::Uint256> GasTipCap;
  std::optional<big::Uint256> GasFeeCap;
  std::uint64_t Gas = 0;
  common::Address To;
  std::optional<big::Uint256> Value;
  base::Bytes Data;
  types::AccessList AccessList;
  // Each entry has its own chain id, nonce and signature values, independent of the V, R and S
  // below, which belong to the transaction as a whole.
  std::vector<SetCodeAuthorization> AuthList;
  std::optional<big::Uint256> V, R, S;

  ZELO_TYPED_TX_OWN(SetCodeTxType)
};

// The network's post-quantum kind: no V, R, S; the ML-DSA public key and
// signature travel in the transaction. Its signing hash is SHA-256 of 0x42 and the
// record with key and signature emptied.
struct MLDSATx final : TypedKind<MLDSATx> {
  static constexpr std::string_view RLPName = "types.MLDSATx";
  // PubKey and Sig take the last places, where the other kinds have V, R and S. The full encoding
  // writes their contents, while sigHash writes both as empty strings.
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
  // Not set to zero by copy(), so an unset value can still be told from a 0 in a copied record.
  std::optional<big::Int> ChainID;
  std::uint64_t Nonce = 0;
  std::optional<big::Int> GasTipCap;
  std::optional<big::Int> GasFeeCap;
  std::uint64_t Gas = 0;
  std::optional<common::Address> To;
  std::optional<big::Int> Value;
  base::Bytes Data;
  types::AccessList AccessList;
  // No method declared here fills in the key or the signature; setSignatureValues leaves both
  // alone, so they have to be assigned directly.
  base::Bytes PubKey;
  base::Bytes Sig;

  // Only the chain id is taken from a signature; v, r and s are ignored.
  ZELO_TYPED_TX_OWN(MLDSATxType)
};

#undef ZELO_TYPED_TX_OWN

}  // namespace zelo::types
