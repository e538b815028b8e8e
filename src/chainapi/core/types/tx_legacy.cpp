#include "chainapi/core/types/hashing.h"
#include "chainapi/core/types/rlp_fields.h"
#include "chainapi/core/types/transaction.h"

namespace zelo::types {

namespace {

std::optional<big::Int> CopyOrZero(const std::optional<big::Int>& v) { return v ? *v : big::Int(0); }

}  // namespace

big::Int LegacyTx::chainID() const { return deriveChainId(V.value_or(0)); }

std::unique_ptr<TxData> LegacyTx::copy() const {
  auto out = std::make_unique<LegacyTx>();
  out->Nonce = Nonce;
  out->GasPrice = CopyOrZero(GasPrice);
  out->Gas = Gas;
  out->To = To;
  out->Value = CopyOrZero(Value);
  out->Data = Data;
  out->V = CopyOrZero(V);
  out->R = CopyOrZero(R);
  out->S = CopyOrZero(S);
  return out;
}

Error LegacyTx::decode(ByteView) { errors::Stop("decode called on LegacyTx)"); }

Error LegacyTx::encode(base::Bytes&) const { errors::Stop("encode called on LegacyTx"); }

big::Int LegacyTx::effectiveGasPrice(const std::optional<big::Int>&) const { return GasPrice.value_or(0); }

void LegacyTx::setSignatureValues(const std::optional<big::Int>&, const big::Int& v, const big::Int& r,
                                  const big::Int& s) {
  V = v;
  R = r;
  S = s;
}

void LegacyTx::encodeFields(rlp::EncoderBuffer& w) const {
  std::size_t list = w.List();
  w.WriteUint64(Nonce);
  WriteOptBig(w, GasPrice);
  w.WriteUint64(Gas);
  WriteOptAddress(w, To);
  WriteOptBig(w, Value);
  w.WriteBytes(Data);
  WriteOptBig(w, V);
  WriteOptBig(w, R);
  WriteOptBig(w, S);
  w.ListEnd(list);
}

common::Hash LegacyTx::sigHash(const big::Int& chainID) const {
  return rlpHash([&](rlp::EncoderBuffer& w) {
    std::size_t list = w.List();
    w.WriteUint64(Nonce);
    WriteOptBig(w, GasPrice);
    w.WriteUint64(Gas);
    WriteOptAddress(w, To);
    WriteOptBig(w, Value);
    w.WriteBytes(Data);
    w.WriteBigInt(chainID);
    w.WriteUint64(0);
    w.WriteUint64(0);
    w.ListEnd(list);
  });
}

}  // namespace zelo::types
