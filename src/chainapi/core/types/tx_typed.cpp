// Encoding, signing hashes, copies and signature storage of the typed kinds.
#include "chainapi/core/types/tx_typed.h"

#include <openssl/sha.h>

#include "chainapi/core/types/hashing.h"
#include "chainapi/core/types/rlp_fields.h"

namespace zelo::types {

big::Int EffectivePrice(const big::Int& tip, const big::Int& feeCap, const std::optional<big::Int>& baseFee) {
  if (!baseFee) return feeCap;
  // Room left for the tip under the cap. With tip 2 and cap 10, a base fee of 5 leaves 5, cut to
  // 2, so the price is 7; a base fee of 9 leaves 1, so the price is the cap, 10.
  big::Int t = feeCap - *baseFee;
  if (t > tip) t = tip;
  return t + *baseFee;
}

// PutRecord returns an Error that is true on failure, while Put returns true on success, hence the
// negation.
bool Put(rlp::EncoderBuffer& w, const AccessTuple& t) { return !PutRecord(w, t); }

bool Put(rlp::EncoderBuffer& w, const SetCodeAuthorization& a) {
  return !PutRecord(w, a, [&]<auto M>(rlp::Field<M>, const auto& v) {
    if constexpr (SameMember<M, &SetCodeAuthorization::V>) {
      // Widened so that V is written as an integer. The braces accept only a type that converts
      // without loss.
      return Put(w, std::uint64_t{v});
    } else {
      return Put(w, v);
    }
  });
}

namespace {

// The record's list after its kind byte.
template <class Kind>
Error AppendPayload(const Kind& k, base::Bytes& out) {
  // Writes no kind byte itself, so whoever needs the prefixed form must put it into the buffer
  // first.
  return appendRLP(out, [&](rlp::EncoderBuffer& w) { return k.encodeFields(w); });
}

// The signing hash of kinds 1 to 4: Keccak-256 of the kind byte and the record's
// fields as declared, with chainID in the place of ChainID and without the
// signature values V, R and S.
template <class Kind>
Result<common::Hash> SigHash(const Kind& k, const big::Int& chainID) {
  return prefixedRlpHash(k.txType(), [&](rlp::EncoderBuffer& w) {
    return PutRecord(w, k, [&]<auto M>(rlp::Field<M>, const auto& v) {
      if constexpr (SameMember<M, &Kind::ChainID>) {
        // The hash depends on the argument and not on the record's ChainID, which may still be
        // unset before signing.
        return Put(w, chainID);
      } else if constexpr (SameMember<M, &Kind::V> || SameMember<M, &Kind::R> || SameMember<M, &Kind::S>) {
        // Reports success without writing, so the item is missing from the list: kind 1 has 11
        // fields and signs 8. The legacy hash differs here, as it keeps three places at the end.
        return true;
      } else {
        return Put(w, v);
      }
    });
  });
}

}  // namespace

// Kind 1.

Error AccessListTx::encodeFields(rlp::EncoderBuffer& w) const { return PutRecord(w, *this); }
Error AccessListTx::encode(base::Bytes& out) const { return AppendPayload(*this, out); }

std::unique_ptr<TxData> AccessListTx::copy() const {
  auto out = std::make_unique<AccessListTx>(*this);
  // To is not passed, because an absent recipient has a meaning of its own and must stay absent.
  ZeroIfAbsent(out->ChainID, out->GasPrice, out->Value, out->V, out->R, out->S);
  return out;
}

void AccessListTx::setSignatureValues(const std::optional<big::Int>& chainID, const big::Int& v, const big::Int& r,
                                      const big::Int& s) {
  // An absent chainID clears the stored one, after which chainID() answers 0.
  ChainID = chainID, V = v, R = r, S = s;
}

Result<common::Hash> AccessListTx::sigHash(const big::Int& chainID) const { return SigHash(*this, chainID); }

// Kind 2.

Error DynamicFeeTx::encodeFields(rlp::EncoderBuffer& w) const { return PutRecord(w, *this); }
Error DynamicFeeTx::encode(base::Bytes& out) const { return AppendPayload(*this, out); }

std::unique_ptr<TxData> DynamicFeeTx::copy() const {
  auto out = std::make_unique<DynamicFeeTx>(*this);
  ZeroIfAbsent(out->ChainID, out->GasTipCap, out->GasFeeCap, out->Value, out->V, out->R, out->S);
  return out;
}

void DynamicFeeTx::setSignatureValues(const std::optional<big::Int>& chainID, const big::Int& v, const big::Int& r,
                                      const big::Int& s) {
  ChainID = chainID, V = v, R = r, S = s;
}

Result<common::Hash> DynamicFeeTx::sigHash(const big::Int& chainID) const { return SigHash(*this, chainID); }

// Kind 3.

Error BlobTx::encodeFields(rlp::EncoderBuffer& w) const { return PutRecord(w, *this); }

Error BlobTx::encode(base::Bytes& out) const {
  // Without a sidecar the payload is the record's list, as for the other typed kinds.
  if (!Sidecar) return AppendPayload(*this, out);
  // Checked before anything is written, so out is untouched when the version is refused.
  if (Sidecar->Version != BlobSidecarVersion0 && Sidecar->Version != BlobSidecarVersion1) {
    return errors::New("unsupported sidecar version");
  }
  return appendRLP(out, [&](rlp::EncoderBuffer& w) {
    // The outer list holds the record's own list, then the version if it is written, then blobs,
    // commitments and proofs. It has 4 items for version 0 and 5 for version 1.
    std::size_t list = w.List();
    if (Error err = encodeFields(w)) return err;
    // Version 0 is marked by the absence of a number, so writing a 0 here would change its
    // encoding.
    if (Sidecar->Version == BlobSidecarVersion1) w.WriteUint64(Sidecar->Version);
    auto values = [&](const auto& items) {
      // Each group gets a list of its own, closed before the next one opens, so that the outer
      // list sees it as one item.
      std::size_t l = w.List();
      for (const auto& item : items) w.WriteBytes(item.bytes);
      w.ListEnd(l);
    };
    values(Sidecar->Blobs);
    values(Sidecar->Commitments);
    values(Sidecar->Proofs);
    w.ListEnd(list);
    return Error{};
  });
}

std::unique_ptr<TxData> BlobTx::copy() const {
  auto out = std::make_unique<BlobTx>(*this);
  ZeroIfAbsent(out->ChainID, out->GasTipCap, out->GasFeeCap, out->Value, out->BlobFeeCap, out->V, out->R, out->S);
  // The member-wise copy above shares the sidecar through its pointer. Cloning it keeps later
  // changes to one transaction's blobs out of the other.
  if (Sidecar) out->Sidecar = std::make_shared<BlobTxSidecar>(*Sidecar);
  return out;
}

void BlobTx::setSignatureValues(const std::optional<big::Int>& chainID, const big::Int& v, const big::Int& r,
                                const big::Int& s) {
  // An absent chain id is stored as 0 here, unlike in SetCodeTx, where it stays absent.
  ChainID = ToU256(chainID.value_or(0)), V = ToU256(v), R = ToU256(r), S = ToU256(s);
}

Result<common::Hash> BlobTx::sigHash(const big::Int& chainID) const { return SigHash(*this, chainID); }

// Kind 4.

Error SetCodeTx::encodeFields(rlp::EncoderBuffer& w) const { return PutRecord(w, *this); }
Error SetCodeTx::encode(base::Bytes& out) const { return AppendPayload(*this, out); }

std::unique_ptr<TxData> SetCodeTx::copy() const {
  auto out = std::make_unique<SetCodeTx>(*this);
  ZeroIfAbsent(out->ChainID, out->GasTipCap, out->GasFeeCap, out->Value, out->V, out->R, out->S);
  return out;
}

void SetCodeTx::setSignatureValues(const std::optional<big::Int>& chainID, const big::Int& v, const big::Int& r,
                                   const big::Int& s) {
  if (chainID) {
    // ChainID holds 256 bits, so the largest id that passes is 2^256 - 1.
    if (BitLen(*chainID) > 256) errors::Stop("overflow");
    ChainID = ToU256(*chainID);
  } else {
    ChainID.reset();
  }
  V = ToU256(v), R = ToU256(r), S = ToU256(s);
}

Result<common::Hash> SetCodeTx::sigHash(const big::Int& chainID) const { return SigHash(*this, chainID); }

// Kind 0x42.

Error MLDSATx::encodeFields(rlp::EncoderBuffer& w) const { return PutRecord(w, *this); }
Error MLDSATx::encode(base::Bytes& out) const { return AppendPayload(*this, out); }

// Absent integers stay absent in the copy, unlike in the other kinds; chainID(), value() and the
// fee accessors still read them as 0.
std::unique_ptr<TxData> MLDSATx::copy() const { return std::make_unique<MLDSATx>(*this); }

void MLDSATx::setSignatureValues(const std::optional<big::Int>& chainID, const big::Int&, const big::Int&,
                                 const big::Int&) {
  // An absent chain id leaves the stored one in place, where kinds 1 and 2 would clear it.
  if (chainID) ChainID = *chainID;
}

Result<common::Hash> MLDSATx::sigHash(const big::Int& chainID) const {
  // The record's list with chainID in the place of ChainID and key and signature
  // empty.
  const base::Bytes none;
  // The kind byte goes in first and the list is appended to it, so one buffer holds exactly the
  // bytes to be hashed.
  base::Bytes payload{MLDSATxType};
  Error err = appendRLP(payload, [&](rlp::EncoderBuffer& w) {
    return PutRecord(w, *this, [&]<auto M>(rlp::Field<M>, const auto& v) {
      if constexpr (SameMember<M, &MLDSATx::ChainID>) {
        return Put(w, chainID);
      } else if constexpr (SameMember<M, &MLDSATx::PubKey> || SameMember<M, &MLDSATx::Sig>) {
        // The two places stay in the list as empty strings, so it has 11 items, and the hash is
        // the same before and after key and signature are filled in.
        return Put(w, none);
      } else {
        return Put(w, v);
      }
    });
  });
  // Returned before hashing, so a partly written payload never yields a digest.
  if (err) return std::unexpected(err);
  common::Hash h;
  SHA256(payload.data(), payload.size(), h.bytes.data());
  return h;
}

}  // namespace zelo::types
