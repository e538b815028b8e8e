// Signers: for one chain, which transaction kinds may be signed, what hash a
// kind's signature covers, and how a 65-byte recoverable signature R ‖ S ‖ V
// becomes the V, R and S values the kind stores.
#pragma once

#include <memory>
#include <optional>

#include "chainapi/core/types/transaction.h"
#include "chainapi/params/forks/forks.h"
#include "crypto/crypto.h"

namespace zelo::types {

// R, S and V as a signer hands them to a kind record.
struct SignatureValues {
  big::Int R, S, V;
};

class Signer {
 public:
  virtual ~Signer() = default;
  // The chain signed for; absent for signers without one.
  virtual std::optional<big::Int> ChainID() const = 0;
  virtual bool Equal(const Signer& other) const = 0;
  // The signing hash of a transaction, or rlp::ErrNegativeBigInt when a value it
  // covers (the chain id included) is negative.
  virtual Result<common::Hash> Hash(const Transaction& tx) const = 0;
  // The sender recovered from the transaction's signature.
  virtual Result<common::Address> Sender(const Transaction& tx) const = 0;
  // The values a 65-byte signature gives for this transaction. A signature of
  // another length stops the program.
  virtual Result<types::SignatureValues> SignatureValues(const Transaction& tx, ByteView sig) const = 0;
};

using SignerPtr = std::shared_ptr<const Signer>;

// Legacy transactions without replay protection.
class FrontierSigner : public Signer {
 public:
  std::optional<big::Int> ChainID() const override { return std::nullopt; }
  bool Equal(const Signer& other) const override;
  // Keccak-256 of RLP [nonce, gasPrice, gas, to, value, data].
  Result<common::Hash> Hash(const Transaction& tx) const override;
  Result<common::Address> Sender(const Transaction& tx) const override;
  Result<types::SignatureValues> SignatureValues(const Transaction& tx, ByteView sig) const override;
};

// Frontier's answers, under its own name.
class HomesteadSigner final : public FrontierSigner {
 public:
  bool Equal(const Signer& other) const override;
};

// Legacy transactions with EIP-155 replay protection.
class EIP155Signer final : public Signer {
 public:
  // An absent chain id counts as 0.
  explicit EIP155Signer(const std::optional<big::Int>& chainId);
  std::optional<big::Int> ChainID() const override { return chainId_; }
  bool Equal(const Signer& other) const override;
  Result<common::Hash> Hash(const Transaction& tx) const override;
  Result<common::Address> Sender(const Transaction& tx) const override;
  // V = recovery id + 35 + 2·chainId (recovery id + 27 for chain id 0).
  Result<types::SignatureValues> SignatureValues(const Transaction& tx, ByteView sig) const override;

 private:
  big::Int chainId_, chainIdMul_;
};

EIP155Signer NewEIP155Signer(const std::optional<big::Int>& chainId);

// The signer of every kind enabled up to a fork, with the legacy signer of that fork.
class modernSigner final : public Signer {
 public:
  std::optional<big::Int> ChainID() const override { return chainID_; }
  bool Equal(const Signer& other) const override;
  Result<common::Hash> Hash(const Transaction& tx) const override;
  Result<common::Address> Sender(const Transaction& tx) const override;
  Result<types::SignatureValues> SignatureValues(const Transaction& tx, ByteView sig) const override;

  bool supports(std::uint8_t kind) const { return kind < 128 && (txtypes_[kind / 64] >> (kind % 64) & 1) != 0; }

 private:
  friend Result<SignerPtr> newModernSigner(const big::Int& chainID, forks::Fork fork);
  modernSigner() = default;

  std::uint64_t txtypes_[2] = {0, 0};
  big::Int chainID_;
  SignerPtr legacy_;
};

// A chain id of zero or below is refused with "invalid chainID %v".
Result<SignerPtr> newModernSigner(const big::Int& chainID, forks::Fork fork);

// No chain id: a HomesteadSigner. Otherwise the modern signer at Prague (its legacy
// signer EIP-155); a chain id of zero or below gives "invalid chainID %v".
Result<SignerPtr> LatestSignerForChainID(const std::optional<big::Int>& chainID);

// The sender of tx as signer recovers it. The result is remembered in the
// transaction (and its copies), replaced atomically, and given again without
// recovery to a later call with a signer equal to this one.
Result<common::Address> Sender(const SignerPtr& signer, const Transaction& tx);

// Signing hash, recoverable signature, then a new transaction carrying it.
Result<Transaction> SignTx(const Transaction& tx, const Signer& s, const crypto::PrivateKey& prv);

// r, s and v = sig[64] + 27 (in 8 bits) of a 65-byte signature; another length
// stops the program.
types::SignatureValues decodeSignature(ByteView sig);

}  // namespace zelo::types
