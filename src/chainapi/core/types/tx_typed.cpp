// Encoding, signing hashes, copies and accessors of the typed kinds.
#include "chainapi/core/types/tx_typed.h"

#include <openssl/sha.h>

#include "chainapi/core/types/hashing.h"
#include "chainapi/core/types/rlp_fields.h"

namespace zelo::types {

namespace {

std::optional<big::Int> CopyOrZero(const std::optional<big::Int>& v) { return v ? *v : big::Int(0); }
std::optional<big::Uint256> CopyOrZero(const std::optional<big::Uint256>& v) {
  return v ? *v : big::Uint256(0);
}

big::Int ToBig(const big::Uint256& v) {
  big::Int out;
  out.set_str(v.str(0, std::ios_base::hex), 16);
  return out;
}
big::Int ToBig(const std::optional<big::Uint256>& v) { return v ? ToBig(*v) : big::Int(0); }

// The low 256 bits of a non-negative integer.
big::Uint256 ToU256(const big::Int& v) {
  big::Uint256 out = 0;
  std::string hex = big::Int(abs(v)).get_str(16);
  if (hex.size() > 64) hex = hex.substr(hex.size() - 64);
  for (char c : hex) out = out << 4 | static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
  return out;
}

std::size_t BitLen(const big::Int& v) { return v == 0 ? 0 : mpz_sizeinbase(v.get_mpz_t(), 2); }

// tip + min(feeCap − baseFee, tip) style price: the fee cap without a base fee,
// else min(tip, feeCap − baseFee) + baseFee.
big::Int EffectivePrice(const big::Int& tip, const big::Int& feeCap, const std::optional<big::Int>& baseFee) {
  if (!baseFee) return feeCap;
  big::Int t = feeCap - *baseFee;
  if (t > tip) t = tip;
  return t + *baseFee;
}

}  // namespace

void WriteHashes(rlp::EncoderBuffer& w, const std::vector<common::Hash>& hashes) {
  std::size_t list = w.List();
  for (const auto& h : hashes) w.WriteBytes(h.bytes);
  w.ListEnd(list);
}

void WriteAccessList(rlp::EncoderBuffer& w, const AccessList& al) {
  std::size_t list = w.List();
  for (const auto& tuple : al) {
    std::size_t t = w.List();
    w.WriteBytes(tuple.Address.bytes);
    WriteHashes(w, tuple.StorageKeys);
    w.ListEnd(t);
  }
  w.ListEnd(list);
}

void WriteAuthList(rlp::EncoderBuffer& w, const std::vector<SetCodeAuthorization>& auths) {
  std::size_t list = w.List();
  for (const auto& a : auths) {
    std::size_t t = w.List();
    w.WriteUint256(a.ChainID);
    w.WriteBytes(a.Address.bytes);
    w.WriteUint64(a.Nonce);
    w.WriteUint64(a.V);
    w.WriteUint256(a.R);
    w.WriteUint256(a.S);
    w.ListEnd(t);
  }
  w.ListEnd(list);
}

void AppendFields(const TxData& d, base::Bytes& out) {
  appendRLP(out, [&](rlp::EncoderBuffer& w) { d.encodeFields(w); });
}

// Kind 1.

void AccessListTx::encodeFields(rlp::EncoderBuffer& w) const {
  std::size_t list = w.List();
  WriteOptBig(w, ChainID);
  w.WriteUint64(Nonce);
  WriteOptBig(w, GasPrice);
  w.WriteUint64(Gas);
  WriteOptAddress(w, To);
  WriteOptBig(w, Value);
  w.WriteBytes(Data);
  WriteAccessList(w, AccessList);
  WriteOptBig(w, V);
  WriteOptBig(w, R);
  WriteOptBig(w, S);
  w.ListEnd(list);
}

Error AccessListTx::encode(base::Bytes& out) const {
  AppendFields(*this, out);
  return {};
}

std::unique_ptr<TxData> AccessListTx::copy() const {
  auto out = std::make_unique<AccessListTx>();
  out->ChainID = CopyOrZero(ChainID);
  out->Nonce = Nonce;
  out->GasPrice = CopyOrZero(GasPrice);
  out->Gas = Gas;
  out->To = To;
  out->Value = CopyOrZero(Value);
  out->Data = Data;
  out->AccessList = AccessList;
  out->V = CopyOrZero(V);
  out->R = CopyOrZero(R);
  out->S = CopyOrZero(S);
  return out;
}

void AccessListTx::setSignatureValues(const std::optional<big::Int>& chainID, const big::Int& v, const big::Int& r,
                                      const big::Int& s) {
  ChainID = chainID;
  V = v;
  R = r;
  S = s;
}

common::Hash AccessListTx::sigHash(const big::Int& chainID) const {
  return prefixedRlpHash(AccessListTxType, [&](rlp::EncoderBuffer& w) {
    std::size_t list = w.List();
    w.WriteBigInt(chainID);
    w.WriteUint64(Nonce);
    WriteOptBig(w, GasPrice);
    w.WriteUint64(Gas);
    WriteOptAddress(w, To);
    WriteOptBig(w, Value);
    w.WriteBytes(Data);
    WriteAccessList(w, AccessList);
    w.ListEnd(list);
  });
}

// Kind 2.

void DynamicFeeTx::encodeFields(rlp::EncoderBuffer& w) const {
  std::size_t list = w.List();
  WriteOptBig(w, ChainID);
  w.WriteUint64(Nonce);
  WriteOptBig(w, GasTipCap);
  WriteOptBig(w, GasFeeCap);
  w.WriteUint64(Gas);
  WriteOptAddress(w, To);
  WriteOptBig(w, Value);
  w.WriteBytes(Data);
  WriteAccessList(w, AccessList);
  WriteOptBig(w, V);
  WriteOptBig(w, R);
  WriteOptBig(w, S);
  w.ListEnd(list);
}

Error DynamicFeeTx::encode(base::Bytes& out) const {
  AppendFields(*this, out);
  return {};
}

std::unique_ptr<TxData> DynamicFeeTx::copy() const {
  auto out = std::make_unique<DynamicFeeTx>();
  out->ChainID = CopyOrZero(ChainID);
  out->Nonce = Nonce;
  out->GasTipCap = CopyOrZero(GasTipCap);
  out->GasFeeCap = CopyOrZero(GasFeeCap);
  out->Gas = Gas;
  out->To = To;
  out->Value = CopyOrZero(Value);
  out->Data = Data;
  out->AccessList = AccessList;
  out->V = CopyOrZero(V);
  out->R = CopyOrZero(R);
  out->S = CopyOrZero(S);
  return out;
}

big::Int DynamicFeeTx::effectiveGasPrice(const std::optional<big::Int>& baseFee) const {
  return EffectivePrice(gasTipCap(), gasFeeCap(), baseFee);
}

void DynamicFeeTx::setSignatureValues(const std::optional<big::Int>& chainID, const big::Int& v, const big::Int& r,
                                      const big::Int& s) {
  ChainID = chainID;
  V = v;
  R = r;
  S = s;
}

common::Hash DynamicFeeTx::sigHash(const big::Int& chainID) const {
  return prefixedRlpHash(DynamicFeeTxType, [&](rlp::EncoderBuffer& w) {
    std::size_t list = w.List();
    w.WriteBigInt(chainID);
    w.WriteUint64(Nonce);
    WriteOptBig(w, GasTipCap);
    WriteOptBig(w, GasFeeCap);
    w.WriteUint64(Gas);
    WriteOptAddress(w, To);
    WriteOptBig(w, Value);
    w.WriteBytes(Data);
    WriteAccessList(w, AccessList);
    w.ListEnd(list);
  });
}

// Kind 3.

big::Int BlobTx::chainID() const { return ToBig(ChainID); }
big::Int BlobTx::gasFeeCap() const { return ToBig(GasFeeCap); }
big::Int BlobTx::gasTipCap() const { return ToBig(GasTipCap); }
big::Int BlobTx::value() const { return ToBig(Value); }
big::Int BlobTx::effectiveGasPrice(const std::optional<big::Int>& baseFee) const {
  return EffectivePrice(gasTipCap(), gasFeeCap(), baseFee);
}

RawSignature BlobTx::rawSignatureValues() const {
  RawSignature out;
  if (V) out.V = ToBig(*V);
  if (R) out.R = ToBig(*R);
  if (S) out.S = ToBig(*S);
  return out;
}

void BlobTx::encodeFields(rlp::EncoderBuffer& w) const {
  std::size_t list = w.List();
  WriteOptU256(w, ChainID);
  w.WriteUint64(Nonce);
  WriteOptU256(w, GasTipCap);
  WriteOptU256(w, GasFeeCap);
  w.WriteUint64(Gas);
  w.WriteBytes(To.bytes);
  WriteOptU256(w, Value);
  w.WriteBytes(Data);
  WriteAccessList(w, AccessList);
  WriteOptU256(w, BlobFeeCap);
  WriteHashes(w, BlobHashes);
  WriteOptU256(w, V);
  WriteOptU256(w, R);
  WriteOptU256(w, S);
  w.ListEnd(list);
}

Error BlobTx::encode(base::Bytes& out) const {
  if (!Sidecar) {
    AppendFields(*this, out);
    return {};
  }
  if (Sidecar->Version != BlobSidecarVersion0 && Sidecar->Version != BlobSidecarVersion1) {
    return errors::New("unsupported sidecar version");
  }
  appendRLP(out, [&](rlp::EncoderBuffer& w) {
    std::size_t list = w.List();
    encodeFields(w);
    if (Sidecar->Version == BlobSidecarVersion1) w.WriteUint64(Sidecar->Version);
    std::size_t l = w.List();
    for (const auto& b : Sidecar->Blobs) w.WriteBytes(b.bytes);
    w.ListEnd(l);
    l = w.List();
    for (const auto& c : Sidecar->Commitments) w.WriteBytes(c.bytes);
    w.ListEnd(l);
    l = w.List();
    for (const auto& p : Sidecar->Proofs) w.WriteBytes(p.bytes);
    w.ListEnd(l);
    w.ListEnd(list);
  });
  return {};
}

std::unique_ptr<TxData> BlobTx::copy() const {
  auto out = std::make_unique<BlobTx>();
  out->ChainID = CopyOrZero(ChainID);
  out->Nonce = Nonce;
  out->GasTipCap = CopyOrZero(GasTipCap);
  out->GasFeeCap = CopyOrZero(GasFeeCap);
  out->Gas = Gas;
  out->To = To;
  out->Value = CopyOrZero(Value);
  out->Data = Data;
  out->AccessList = AccessList;
  out->BlobFeeCap = CopyOrZero(BlobFeeCap);
  out->BlobHashes = BlobHashes;
  if (Sidecar) out->Sidecar = std::make_shared<BlobTxSidecar>(*Sidecar);
  out->V = CopyOrZero(V);
  out->R = CopyOrZero(R);
  out->S = CopyOrZero(S);
  return out;
}

void BlobTx::setSignatureValues(const std::optional<big::Int>& chainID, const big::Int& v, const big::Int& r,
                                const big::Int& s) {
  ChainID = ToU256(chainID.value_or(0));
  V = ToU256(v);
  R = ToU256(r);
  S = ToU256(s);
}

common::Hash BlobTx::sigHash(const big::Int& chainID) const {
  return prefixedRlpHash(BlobTxType, [&](rlp::EncoderBuffer& w) {
    std::size_t list = w.List();
    w.WriteBigInt(chainID);
    w.WriteUint64(Nonce);
    WriteOptU256(w, GasTipCap);
    WriteOptU256(w, GasFeeCap);
    w.WriteUint64(Gas);
    w.WriteBytes(To.bytes);
    WriteOptU256(w, Value);
    w.WriteBytes(Data);
    WriteAccessList(w, AccessList);
    WriteOptU256(w, BlobFeeCap);
    WriteHashes(w, BlobHashes);
    w.ListEnd(list);
  });
}

// Kind 4.

big::Int SetCodeTx::chainID() const { return ToBig(ChainID); }
big::Int SetCodeTx::gasFeeCap() const { return ToBig(GasFeeCap); }
big::Int SetCodeTx::gasTipCap() const { return ToBig(GasTipCap); }
big::Int SetCodeTx::value() const { return ToBig(Value); }
big::Int SetCodeTx::effectiveGasPrice(const std::optional<big::Int>& baseFee) const {
  return EffectivePrice(gasTipCap(), gasFeeCap(), baseFee);
}

RawSignature SetCodeTx::rawSignatureValues() const {
  RawSignature out;
  if (V) out.V = ToBig(*V);
  if (R) out.R = ToBig(*R);
  if (S) out.S = ToBig(*S);
  return out;
}

void SetCodeTx::encodeFields(rlp::EncoderBuffer& w) const {
  std::size_t list = w.List();
  WriteOptU256(w, ChainID);
  w.WriteUint64(Nonce);
  WriteOptU256(w, GasTipCap);
  WriteOptU256(w, GasFeeCap);
  w.WriteUint64(Gas);
  w.WriteBytes(To.bytes);
  WriteOptU256(w, Value);
  w.WriteBytes(Data);
  WriteAccessList(w, AccessList);
  WriteAuthList(w, AuthList);
  WriteOptU256(w, V);
  WriteOptU256(w, R);
  WriteOptU256(w, S);
  w.ListEnd(list);
}

Error SetCodeTx::encode(base::Bytes& out) const {
  AppendFields(*this, out);
  return {};
}

std::unique_ptr<TxData> SetCodeTx::copy() const {
  auto out = std::make_unique<SetCodeTx>();
  out->ChainID = CopyOrZero(ChainID);
  out->Nonce = Nonce;
  out->GasTipCap = CopyOrZero(GasTipCap);
  out->GasFeeCap = CopyOrZero(GasFeeCap);
  out->Gas = Gas;
  out->To = To;
  out->Value = CopyOrZero(Value);
  out->Data = Data;
  out->AccessList = AccessList;
  out->AuthList = AuthList;
  out->V = CopyOrZero(V);
  out->R = CopyOrZero(R);
  out->S = CopyOrZero(S);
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
  V = ToU256(v);
  R = ToU256(r);
  S = ToU256(s);
}

common::Hash SetCodeTx::sigHash(const big::Int& chainID) const {
  return prefixedRlpHash(SetCodeTxType, [&](rlp::EncoderBuffer& w) {
    std::size_t list = w.List();
    w.WriteBigInt(chainID);
    w.WriteUint64(Nonce);
    WriteOptU256(w, GasTipCap);
    WriteOptU256(w, GasFeeCap);
    w.WriteUint64(Gas);
    w.WriteBytes(To.bytes);
    WriteOptU256(w, Value);
    w.WriteBytes(Data);
    WriteAccessList(w, AccessList);
    WriteAuthList(w, AuthList);
    w.ListEnd(list);
  });
}

// Kind 0x42.

big::Int MLDSATx::effectiveGasPrice(const std::optional<big::Int>& baseFee) const {
  return EffectivePrice(gasTipCap(), gasFeeCap(), baseFee);
}

void MLDSATx::encodeFields(rlp::EncoderBuffer& w) const {
  std::size_t list = w.List();
  WriteOptBig(w, ChainID);
  w.WriteUint64(Nonce);
  WriteOptBig(w, GasTipCap);
  WriteOptBig(w, GasFeeCap);
  w.WriteUint64(Gas);
  WriteOptAddress(w, To);
  WriteOptBig(w, Value);
  w.WriteBytes(Data);
  WriteAccessList(w, AccessList);
  w.WriteBytes(PubKey);
  w.WriteBytes(Sig);
  w.ListEnd(list);
}

Error MLDSATx::encode(base::Bytes& out) const {
  AppendFields(*this, out);
  return {};
}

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
  AppendFields(unsigned_copy, payload);
  common::Hash h;
  SHA256(payload.data(), payload.size(), h.bytes.data());
  return h;
}

}  // namespace zelo::types
