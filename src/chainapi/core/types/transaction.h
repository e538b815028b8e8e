// The transaction envelope and its kinds: the envelope gives every kind one
// binary form (EIP-2718), one RLP form for nesting, one hash (computed once) and
// one way to attach a signature; each kind record holds its own fields and knows
// its signing hash.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/bytes.h"
#include "chainapi/rlp/typeinfo.h"
#include "chainapi/common/types.h"
#include "errors/error.h"
#include "math/big/big.h"
#include "math/big/uint256.h"


namespace zelo::types {

inline constexpr std::uint8_t LegacyTxType = 0;
inline constexpr std::uint8_t AccessListTxType = 1;
inline constexpr std::uint8_t DynamicFeeTxType = 2;
inline constexpr std::uint8_t BlobTxType = 3;
inline constexpr std::uint8_t SetCodeTxType = 4;
inline constexpr std::uint8_t MLDSATxType = 0x42;

inline const Error ErrTxTypeNotSupported = errors::New("transaction type not supported");
inline const Error errShortTypedTx = errors::New("typed transaction too short");
inline const Error ErrInvalidSig = errors::New("invalid transaction v, r, s values");
inline const Error ErrUnexpectedProtection =
    errors::New("transaction type does not supported EIP-155 protected signatures");
inline const Error ErrInvalidChainId = errors::New("invalid chain id for signer");

inline const Error errInvalidYParity = errors::New("'yParity' field must be 0 or 1");
inline const Error errVYParityMismatch = errors::New("'v' and 'yParity' fields do not match");
inline const Error errVYParityMissing = errors::New("missing 'yParity' or 'v' field in transaction");

// One entry of an access list: an address and the storage slots it will touch.
struct AccessTuple {
  common::Address Address;
  std::vector<common::Hash> StorageKeys;

  static constexpr auto RLPFields() {
    return std::tuple{ZELO_RLP_FIELD(AccessTuple, Address), ZELO_RLP_FIELD(AccessTuple, StorageKeys)};
  }
  static constexpr std::string_view RLPName = "types.AccessTuple";

  std::string MarshalJSON() const;
  // Both members required: "missing required field 'address' for AccessTuple", ... 'storageKeys'.
  Error UnmarshalJSON(std::string_view json);
  bool operator==(const AccessTuple&) const = default;
};
using AccessList = std::vector<AccessTuple>;

// An EIP-7702 authorization carried by a set-code transaction.
struct SetCodeAuthorization {
  big::Uint256 ChainID = 0;
  common::Address Address;
  std::uint64_t Nonce = 0;
  std::uint8_t V = 0;  // y parity
  big::Uint256 R = 0;
  big::Uint256 S = 0;

  static constexpr auto RLPFields() {
    using A = SetCodeAuthorization;
    return std::tuple{ZELO_RLP_FIELD(A, ChainID), ZELO_RLP_FIELD(A, Address), ZELO_RLP_FIELD(A, Nonce),
                      ZELO_RLP_FIELD(A, V),       ZELO_RLP_FIELD(A, R),       ZELO_RLP_FIELD(A, S)};
  }
  static constexpr std::string_view RLPName = "types.SetCodeAuthorization";

  std::string MarshalJSON() const;
  // All six members required, in order; "yParity" keeps its low byte.
  Error UnmarshalJSON(std::string_view json);
  bool operator==(const SetCodeAuthorization&) const = default;
};

// The signature values of a kind as stored (absent where the kind holds none).
struct RawSignature {
  std::optional<big::Int> V, R, S;
};

// The interface of one transaction kind. Records are owned by their envelope and
// never change once it holds them; setSignatureValues is only called on a copy.
class TxData {
 public:
  virtual ~TxData() = default;

  virtual AccessList accessList() const = 0;
  // The chain id carried or implied (legacy: derived from V); 0 when absent.
  virtual big::Int chainID() const = 0;
  // A deep copy sharing no mutable member with this record.
  virtual std::unique_ptr<TxData> copy() const = 0;
  virtual const base::Bytes& data() const = 0;
  // Fills the record from the payload that follows the kind byte.
  virtual Error decode(ByteView payload) = 0;
  virtual big::Int effectiveGasPrice(const std::optional<big::Int>& baseFee) const = 0;
  // Appends the payload that follows the kind byte.
  virtual Error encode(base::Bytes& out) const = 0;
  virtual std::uint64_t gas() const = 0;
  virtual big::Int gasFeeCap() const = 0;
  virtual big::Int gasPrice() const = 0;
  virtual big::Int gasTipCap() const = 0;
  virtual std::uint64_t nonce() const = 0;
  virtual RawSignature rawSignatureValues() const = 0;
  virtual void setSignatureValues(const std::optional<big::Int>& chainID, const big::Int& v, const big::Int& r,
                                  const big::Int& s) = 0;
  // The signing hash for chainID, or rlp::ErrNegativeBigInt for a record with a
  // negative integer (or a negative chainID).
  virtual Result<common::Hash> sigHash(const big::Int& chainID) const = 0;
  virtual std::optional<common::Address> to() const = 0;
  virtual std::uint8_t txType() const = 0;
  virtual big::Int value() const = 0;

  // The record's fields in declared order as one RLP list (a blob sidecar left
  // out): what the transaction hash covers after the kind byte.
  // rlp::ErrNegativeBigInt for a negative integer.
  virtual Error encodeFields(rlp::EncoderBuffer& w) const = 0;
};

// Kind 0: the pre-EIP-2718 transaction, a bare RLP list of nine fields.
struct LegacyTx final : TxData {
  std::uint64_t Nonce = 0;
  std::optional<big::Int> GasPrice;
  std::uint64_t Gas = 0;
  std::optional<common::Address> To;  // absent for contract creation
  std::optional<big::Int> Value;
  base::Bytes Data;
  std::optional<big::Int> V, R, S;

  AccessList accessList() const override { return {}; }
  big::Int chainID() const override;
  std::unique_ptr<TxData> copy() const override;
  const base::Bytes& data() const override { return Data; }
  // Never reached: the envelope decodes kind 0 itself. Stops the program.
  Error decode(ByteView payload) override;
  big::Int effectiveGasPrice(const std::optional<big::Int>& baseFee) const override;
  // Never reached: the envelope encodes kind 0 itself. Stops the program.
  Error encode(base::Bytes& out) const override;
  std::uint64_t gas() const override { return Gas; }
  big::Int gasFeeCap() const override { return GasPrice.value_or(0); }
  big::Int gasPrice() const override { return GasPrice.value_or(0); }
  big::Int gasTipCap() const override { return GasPrice.value_or(0); }
  std::uint64_t nonce() const override { return Nonce; }
  RawSignature rawSignatureValues() const override { return {V, R, S}; }
  void setSignatureValues(const std::optional<big::Int>& chainID, const big::Int& v, const big::Int& r,
                          const big::Int& s) override;
  // Keccak-256 of RLP [nonce, gasPrice, gas, to, value, data, chainID, 0, 0].
  Result<common::Hash> sigHash(const big::Int& chainID) const override;
  std::optional<common::Address> to() const override { return To; }
  std::uint8_t txType() const override { return LegacyTxType; }
  big::Int value() const override { return Value.value_or(0); }
  Error encodeFields(rlp::EncoderBuffer& w) const override;

  static constexpr auto RLPFields() {
    return std::tuple{ZELO_RLP_FIELD(LegacyTx, Nonce), ZELO_RLP_FIELD(LegacyTx, GasPrice),
                      ZELO_RLP_FIELD(LegacyTx, Gas),   ZELO_RLP_FIELD(LegacyTx, To, "nil"),
                      ZELO_RLP_FIELD(LegacyTx, Value), ZELO_RLP_FIELD(LegacyTx, Data),
                      ZELO_RLP_FIELD(LegacyTx, V),     ZELO_RLP_FIELD(LegacyTx, R),
                      ZELO_RLP_FIELD(LegacyTx, S)};
  }
  static constexpr std::string_view RLPName = "types.LegacyTx";
};

class Signer;

// The envelope around exactly one kind. Immutable once built: signing and
// decoding produce new values. Copies share the kind record and the caches.
class Transaction {
 public:
  using Clock = std::chrono::system_clock;

  // An empty legacy transaction (the value decoders fill).
  Transaction();

  const TxData& inner() const { return *inner_; }

  // The consensus binary form: legacy as its RLP list, typed as kind byte + payload.
  Result<base::Bytes> MarshalBinary() const;
  // On error the envelope keeps its contents.
  Error UnmarshalBinary(ByteView b);
  // The form in which a transaction nests in other RLP values: legacy as its
  // list, typed as one RLP string holding the binary form.
  Error EncodeRLP(rlp::Writer& w) const;
  Error DecodeRLP(rlp::Stream& s);

  // Keccak-256 of the consensus form, computed once. A record the codec refuses
  // (a negative integer) has no consensus form: its hash is that of the kind byte
  // alone (legacy: of no input), which no encodable transaction has.
  common::Hash Hash() const;

  std::uint8_t Type() const { return inner_->txType(); }
  big::Int ChainId() const { return inner_->chainID(); }
  // Legacy: V present and EIP-155 protected. Other kinds: true.
  bool Protected() const;
  big::Int GasPrice() const { return inner_->gasPrice(); }
  big::Int GasTipCap() const { return inner_->gasTipCap(); }
  big::Int GasFeeCap() const { return inner_->gasFeeCap(); }
  big::Int Value() const { return inner_->value(); }
  std::uint64_t Nonce() const { return inner_->nonce(); }
  std::uint64_t Gas() const { return inner_->gas(); }
  std::optional<common::Address> To() const { return inner_->to(); }
  base::Bytes Data() const { return inner_->data(); }
  types::AccessList AccessList() const { return inner_->accessList(); }
  RawSignature RawSignatureValues() const { return inner_->rawSignatureValues(); }
  // Blob gas used: BlobTxBlobGasPerBlob for each blob hash of kind 3, else 0.
  std::uint64_t BlobGas() const;
  // The fee cap per blob gas of kind 3; absent for the other kinds.
  std::optional<big::Int> BlobGasFeeCap() const;
  // The most the sender can pay: gas × gas price + value, and for kind 3 also
  // blob gas × blob fee cap.
  big::Int Cost() const;
  // The encoded size a decoder recorded; 0 when none was.
  std::uint64_t Size() const { return caches_->size.load(std::memory_order_relaxed); }
  Clock::time_point Time() const { return time_; }

  // JSON form (txJSON).
  Result<std::string> MarshalJSON() const;
  Error UnmarshalJSON(std::string_view json);

  friend Transaction NewTx(const TxData& inner);
  friend Result<common::Address> Sender(const std::shared_ptr<const Signer>& signer, const Transaction& tx);
  // A new envelope holding a copy of the record with the signature's values; this
  // one is not changed.
  Result<Transaction> WithSignature(const Signer& signer, ByteView sig) const;

 private:
  // A sender recovered by a signer (see Sender).
  struct senderCache {
    std::shared_ptr<const Signer> signer;
    common::Address from;
  };
  struct Caches {
    std::atomic<std::shared_ptr<const common::Hash>> hash;
    std::atomic<std::uint64_t> size{0};
    std::atomic<std::shared_ptr<const senderCache>> from;
  };
  Transaction(std::shared_ptr<const TxData> inner, Clock::time_point time);
  void setDecoded(std::unique_ptr<TxData> inner, std::uint64_t size);

  std::shared_ptr<const TxData> inner_;
  Clock::time_point time_;
  std::shared_ptr<Caches> caches_;
};

// The envelope around a copy of inner, stamped now, with no cached hash or size.
Transaction NewTx(const TxData& inner);

// V arithmetic shared by the legacy kind, the signers and the JSON form.
bool isProtectedV(const big::Int& V);
big::Int deriveChainId(const big::Int& V);
Error sanityCheckSignature(const big::Int& v, const big::Int& r, const big::Int& s, bool maybeProtected);

// Kind byte + payload of a typed transaction into a fresh record; ErrTxTypeNotSupported
// for an unknown kind byte, errShortTypedTx below two bytes.
Result<std::unique_ptr<TxData>> decodeTyped(ByteView b);

}  // namespace zelo::types
