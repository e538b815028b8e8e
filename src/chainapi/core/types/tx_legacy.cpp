/*
 * Implements the legacy record, whose chain id is not a field but is derived from V, and whose
 * encoding is a bare list without a kind byte.
 */
#include "chainapi/core/types/convert.h"
#include "chainapi/core/types/hashing.h"
#include "chainapi/core/types/rlp_fields.h"
#include "chainapi/core/types/transaction.h"

namespace zelo::types {

big::Int LegacyTx::chainID() const { return deriveChainId(V.value_or(0)); }

std::unique_ptr<TxData> LegacyTx::copy() const {
  auto out = std::make_unique<LegacyTx>(*this);
  // Only the copy is changed; the source keeps its absent values.
  ZeroIfAbsent(out->GasPrice, out->Value, out->V, out->R, out->S);
  return out;
}

Error LegacyTx::decode(ByteView) { errors::Stop("decode called on LegacyTx)"); }

// With no kind byte there is no separate payload to write; encodeFields writes the list.
Error LegacyTx::encode(base::Bytes&) const { errors::Stop("encode called on LegacyTx"); }

big::Int LegacyTx::effectiveGasPrice(const std::optional<big::Int>&) const { return GasPrice.value_or(0); }

// The chain id argument is ignored, since v already carries it.
void LegacyTx::setSignatureValues(const std::optional<big::Int>&, const big::Int& v, const big::Int& r,
                                  const big::Int& s) {
  V = v, R = r, S = s;
}

Error LegacyTx::encodeFields(rlp::EncoderBuffer& w) const { return PutRecord(w, *this); }

// The record's fields as declared, with chainID, 0 and 0 in the places of V, R and S.
Result<common::Hash> LegacyTx::sigHash(const big::Int& chainID) const {
  return rlpHash([&](rlp::EncoderBuffer& w) {
    return PutRecord(w, *this, [&]<auto M>(rlp::Field<M>, const auto& v) {
      if constexpr (SameMember<M, &LegacyTx::V>) {
        return Put(w, chainID);
      } else if constexpr (SameMember<M, &LegacyTx::R> || SameMember<M, &LegacyTx::S>) {
        // Zero is written as an empty string, so for chain 1 the list ends in the bytes 01 80 80.
        return Put(w, std::uint64_t{0});
      } else {
        return Put(w, v);
      }
    });
  });
}

}  // namespace zelo::types
