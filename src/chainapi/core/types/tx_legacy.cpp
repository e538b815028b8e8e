#include "chainapi/core/types/convert.h"
#include "chainapi/core/types/hashing.h"
#include "chainapi/core/types/rlp_fields.h"
#include "chainapi/core/types/transaction.h"

namespace zelo::types {

big::Int LegacyTx::chainID() const { return deriveChainId(V.value_or(0)); }

std::unique_ptr<TxData> LegacyTx::copy() const {
  auto out = std::make_unique<LegacyTx>(*this);
  ZeroIfAbsent(out->GasPrice, out->Value, out->V, out->R, out->S);
  return out;
}

Error LegacyTx::decode(ByteView) { errors::Stop("decode called on LegacyTx)"); }

Error LegacyTx::encode(base::Bytes&) const { errors::Stop("encode called on LegacyTx"); }

big::Int LegacyTx::effectiveGasPrice(const std::optional<big::Int>&) const { return GasPrice.value_or(0); }

void LegacyTx::setSignatureValues(const std::optional<big::Int>&, const big::Int& v, const big::Int& r,
                                  const big::Int& s) {
  V = v, R = r, S = s;
}

void LegacyTx::encodeFields(rlp::EncoderBuffer& w) const {
  PutList(w, Nonce, GasPrice, Gas, To, Value, Data, V, R, S);
}

common::Hash LegacyTx::sigHash(const big::Int& chainID) const {
  return rlpHash([&](rlp::EncoderBuffer& w) {
    PutList(w, Nonce, GasPrice, Gas, To, Value, Data, chainID, std::uint64_t{0}, std::uint64_t{0});
  });
}

}  // namespace zelo::types
