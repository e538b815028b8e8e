// Writers of the field forms the kind records share (package-internal): Put
// writes one field in its RLP form, PutList a list of fields.
#pragma once

#include <optional>
#include <vector>

#include "chainapi/core/types/transaction.h"
#include "chainapi/rlp/encbuffer.h"

namespace zelo::types {

inline void Put(rlp::EncoderBuffer& w, std::uint64_t v) { w.WriteUint64(v); }
inline void Put(rlp::EncoderBuffer& w, const big::Int& v) { w.WriteBigInt(v); }
// An absent integer is the empty string 0x80, as zero is.
inline void Put(rlp::EncoderBuffer& w, const std::optional<big::Int>& v) {
  if (v) {
    w.WriteBigInt(*v);
  } else {
    w.WriteUint64(0);
  }
}
inline void Put(rlp::EncoderBuffer& w, const big::Uint256& v) { w.WriteUint256(v); }
inline void Put(rlp::EncoderBuffer& w, const std::optional<big::Uint256>& v) { w.WriteUint256(v.value_or(0)); }
inline void Put(rlp::EncoderBuffer& w, const common::Address& a) { w.WriteBytes(a.bytes); }
inline void Put(rlp::EncoderBuffer& w, const common::Hash& h) { w.WriteBytes(h.bytes); }
// An absent address is the empty string 0x80.
inline void Put(rlp::EncoderBuffer& w, const std::optional<common::Address>& a) {
  if (a) {
    w.WriteBytes(a->bytes);
  } else {
    w.WriteBytes({});
  }
}
inline void Put(rlp::EncoderBuffer& w, const base::Bytes& b) { w.WriteBytes(b); }
void Put(rlp::EncoderBuffer& w, const AccessTuple& t);
void Put(rlp::EncoderBuffer& w, const SetCodeAuthorization& a);
template <class T>
void Put(rlp::EncoderBuffer& w, const std::vector<T>& items) {
  std::size_t list = w.List();
  for (const T& item : items) Put(w, item);
  w.ListEnd(list);
}

template <class... F>
void PutList(rlp::EncoderBuffer& w, const F&... fields) {
  std::size_t list = w.List();
  (Put(w, fields), ...);
  w.ListEnd(list);
}

}  // namespace zelo::types
