// Writers of the field forms the kind records share (package-internal): Put
// writes one field in its RLP form, PutList a list of fields, PutRecord a record's
// fields in the order its RLPFields declares them. A value the codec refuses (a
// negative integer) stops the writing: Put answers false, PutList and PutRecord
// rlp::ErrNegativeBigInt. This is the one place the kinds' integers are written.
#pragma once

#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

#include "chainapi/core/types/transaction.h"
#include "chainapi/rlp/encbuffer.h"
#include "chainapi/rlp/errors.h"

namespace zelo::types {

inline bool Put(rlp::EncoderBuffer& w, std::uint64_t v) {
  w.WriteUint64(v);
  return true;
}
inline bool Put(rlp::EncoderBuffer& w, const big::Int& v) {
  if (sgn(v) < 0) return false;
  w.WriteBigInt(v);
  return true;
}
// An absent integer is the empty string 0x80, as zero is.
inline bool Put(rlp::EncoderBuffer& w, const std::optional<big::Int>& v) {
  if (v) return Put(w, *v);
  w.WriteUint64(0);
  return true;
}
inline bool Put(rlp::EncoderBuffer& w, const big::Uint256& v) {
  w.WriteUint256(v);
  return true;
}
inline bool Put(rlp::EncoderBuffer& w, const std::optional<big::Uint256>& v) {
  w.WriteUint256(v.value_or(0));
  return true;
}
inline bool Put(rlp::EncoderBuffer& w, const common::Address& a) {
  w.WriteBytes(a.bytes);
  return true;
}
inline bool Put(rlp::EncoderBuffer& w, const common::Hash& h) {
  w.WriteBytes(h.bytes);
  return true;
}
// An absent address is the empty string 0x80.
inline bool Put(rlp::EncoderBuffer& w, const std::optional<common::Address>& a) {
  if (a) {
    w.WriteBytes(a->bytes);
  } else {
    w.WriteBytes({});
  }
  return true;
}
inline bool Put(rlp::EncoderBuffer& w, const base::Bytes& b) {
  w.WriteBytes(b);
  return true;
}
bool Put(rlp::EncoderBuffer& w, const AccessTuple& t);
bool Put(rlp::EncoderBuffer& w, const SetCodeAuthorization& a);
template <class T>
bool Put(rlp::EncoderBuffer& w, const std::vector<T>& items) {
  std::size_t list = w.List();
  for (const T& item : items) {
    if (!Put(w, item)) return false;
  }
  w.ListEnd(list);
  return true;
}

template <class... F>
Error PutList(rlp::EncoderBuffer& w, const F&... fields) {
  std::size_t list = w.List();
  if (!(Put(w, fields) && ...)) return rlp::ErrNegativeBigInt;
  w.ListEnd(list);
  return {};
}

// Calls put(field, value) for each field Rec::RLPFields declares, in order, with
// the field's declaration (an rlp::Field<&Rec::member>) and the member's value;
// stops at the first false and answers it.
template <class Rec, class F>
bool EachField(const Rec& r, F&& put) {
  return std::apply([&](auto... f) { return (put(f, r.*(decltype(f)::member)) && ...); }, Rec::RLPFields());
}

// Whether two member pointers, of any types, name the same member.
template <auto A, auto B>
constexpr bool SameMember = [] {
  if constexpr (std::is_same_v<decltype(A), decltype(B)>) {
    return A == B;
  } else {
    return false;
  }
}();

// The record's fields as one list, each written by put(field, value) (see
// EachField), which may write another value in a field's place or none at all.
template <class Rec, class F>
Error PutRecord(rlp::EncoderBuffer& w, const Rec& r, F&& put) {
  std::size_t list = w.List();
  if (!EachField(r, put)) return rlp::ErrNegativeBigInt;
  w.ListEnd(list);
  return {};
}
// The record's fields as declared, as one list.
template <class Rec>
Error PutRecord(rlp::EncoderBuffer& w, const Rec& r) {
  return PutRecord(w, r, [&](auto, const auto& v) { return Put(w, v); });
}

}  // namespace zelo::types
