// Encoding, signing hashes, copies and signature storage of the typed kinds.
#include "chainapi/core/types/tx_typed.h"

#include <openssl/sha.h>

#include "chainapi/core/types/hashing.h"
#include "chainapi/core/types/rlp_fields.h"

namespace zelo::types {

big::Int EffectivePrice(const big::Int& tip, const big::Int& feeCap, const std::optional<big::Int>& baseFee) {
  if (!baseFee) return feeCap;
  big::Int t = feeCap - *baseFee;
  if (t > tip) t = tip;
  return t + *baseFee;
}

void Put(rlp::EncoderBuffer& w, const AccessTuple& t) { PutList(w, t.Address, t.StorageKeys); }

void Put(rlp::EncoderBuffer& w, const SetCodeAuthorization& a) {
  PutList(w, a.ChainID, a.Address, a.Nonce, std::uint64_t{a.V}, a.R, a.S);
}

namespace {

// The record's list after its kind byte.
template <class Kind>
Error AppendPayload(const Kind& k, base::Bytes& out) {
  appendRLP(out, [&](rlp::EncoderBuffer& w) { k.encodeFields(w); });
  return {};
}

// Typed kinds 1 to 4 sign Keccak-256 of the kind byte and a list of fields.
template <class... F>
common::Hash SigHash(std::uint8_t kind, const F&... fields) {
  return prefixedRlpHash(kind, [&](rlp::EncoderBuffer& w) { PutList(w, fields...); });
}

}  // namespace

// Kind 1.

void AccessListTx::encodeFields(rlp::EncoderBuffer& w) const {
  PutList(w, ChainID, Nonce, GasPrice, Gas, To, Value, Data, AccessList, V, R, S);
}
Error AccessListTx::encode(base::Bytes& out) const { return AppendPayload(*this, out); }

std::unique_ptr<TxData> AccessListTx::copy() const {
  auto out = std::make_unique<AccessListTx>(*this);
  ZeroIfAbsent(out->ChainID, out->GasPrice, out->Value, out->V, out->R, out->S);
  return out;
}

void AccessListTx::setSignatureValues(const std::optional<big::Int>& chainID, const big::Int& v, const big::Int& r,
                                      const big::Int& s) {
  ChainID = chainID, V = v, R = r, S = s;
}

common::Hash AccessListTx::sigHash(const big::Int& chainID) const {
  return SigHash(AccessListTxType, chainID, Nonce, GasPrice, Gas, To, Value, Data, AccessList);
}

// Kind 2.

void DynamicFeeTx::encodeFields(rlp::EncoderBuffer& w) const {
  PutList(w, ChainID, Nonce, GasTipCap, GasFeeCap, Gas, To, Value, Data, AccessList, V, R, S);
}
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

common::Hash DynamicFeeTx::sigHash(const big::Int& chainID) const {
  return SigHash(DynamicFeeTxType, chainID, Nonce, GasTipCap, GasFeeCap, Gas, To, Value, Data, AccessList);
}

// Kind 3.

void BlobTx::encodeFields(rlp::EncoderBuffer& w) const {
  PutList(w, ChainID, Nonce, GasTipCap, GasFeeCap, Gas, To, Value, Data, AccessList, BlobFeeCap, BlobHashes, V, R,
          S);
}

Error BlobTx::encode(base::Bytes& out) const {
  if (!Sidecar) return AppendPayload(*this, out);
  if (Sidecar->Version != BlobSidecarVersion0 && Sidecar->Version != BlobSidecarVersion1) {
    return errors::New("unsupported sidecar version");
  }
  appendRLP(out, [&](rlp::EncoderBuffer& w) {
    std::size_t list = w.List();
    encodeFields(w);
    if (Sidecar->Version == BlobSidecarVersion1) w.WriteUint64(Sidecar->Version);
    auto values = [&](const auto& items) {
      std::size_t l = w.List();
      for (const auto& item : items) w.WriteBytes(item.bytes);
      w.ListEnd(l);
    };
    values(Sidecar->Blobs);
    values(Sidecar->Commitments);
    values(Sidecar->Proofs);
    w.ListEnd(list);
  });
  return {};
}

std::unique_ptr<TxData> BlobTx::copy() const {
  auto out = std::make_unique<BlobTx>(*this);
  ZeroIfAbsent(out->ChainID, out->GasTipCap, out->GasFeeCap, out->Value, out->BlobFeeCap, out->V, out->R, out->S);
  if (Sidecar) out->Sidecar = std::make_shared<BlobTxSidecar>(*Sidecar);
  return out;
}

void BlobTx::setSignatureValues(const std::optional<big::Int>& chainID, const big::Int& v, const big::Int& r,
                                const big::Int& s) {
  ChainID = ToU256(chainID.value_or(0)), V = ToU256(v), R = ToU256(r), S = ToU256(s);
}

common::Hash BlobTx::sigHash(const big::Int& chainID) const {
  return SigHash(BlobTxType, chainID, Nonce, GasTipCap, GasFeeCap, Gas, To, Value, Data, AccessList, BlobFeeCap,
                 BlobHashes);
}

// Kind 4.

void SetCodeTx::encodeFields(rlp::EncoderBuffer& w) const {
  PutList(w, ChainID, Nonce, GasTipCap, GasFeeCap, Gas, To, Value, Data, AccessList, AuthList, V, R, S);
}
Error SetCodeTx::encode(base::Bytes& out) const { return AppendPayload(*this, out); }

std::unique_ptr<TxData> SetCodeTx::copy() const {
  auto out = std::make_unique<SetCodeTx>(*this);
  ZeroIfAbsent(out->ChainID, out->GasTipCap, out->GasFeeCap, out->Value, out->V, out->R, out->S);
  return out;
}

void SetCodeTx::setSignatureValues(const std::optional<big::Int>& chainID, const big::Int& v, const big::Int& r,
                                   const big::Int& s) {
  if (chainID) {
    if (BitLen(*chainID) > 256) errors::Stop("overflow");
    ChainID = ToU256(*chainID);
  } else {
    ChainID.reset();
  }
  V = ToU256(v), R = ToU256(r), S = ToU256(s);
}

common::Hash SetCodeTx::sigHash(const big::Int& chainID) const {
  return SigHash(SetCodeTxType, chainID, Nonce, GasTipCap, GasFeeCap, Gas, To, Value, Data, AccessList, AuthList);
}

// Kind 0x42.

void MLDSATx::encodeFields(rlp::EncoderBuffer& w) const {
  PutList(w, ChainID, Nonce, GasTipCap, GasFeeCap, Gas, To, Value, Data, AccessList, PubKey, Sig);
}
Error MLDSATx::encode(base::Bytes& out) const { return AppendPayload(*this, out); }

std::unique_ptr<TxData> MLDSATx::copy() const { return std::make_unique<MLDSATx>(*this); }

void MLDSATx::setSignatureValues(const std::optional<big::Int>& chainID, const big::Int&, const big::Int&,
                                 const big::Int&) {
  if (chainID) ChainID = *chainID;
}

common::Hash MLDSATx::sigHash(const big::Int& chainID) const {
  MLDSATx unsigned_copy = *this;
  unsigned_copy.PubKey.clear();
  unsigned_copy.Sig.clear();
  unsigned_copy.ChainID = chainID;
  base::Bytes payload{MLDSATxType};
  (void)AppendPayload(unsigned_copy, payload);
  common::Hash h;
  SHA256(payload.data(), payload.size(), h.bytes.data());
  return h;
}

}  // namespace zelo::types
