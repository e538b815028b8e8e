// Writers and readers of the field forms the kind records share (package-internal).
#pragma once

#include <optional>

#include "chainapi/core/types/transaction.h"
#include "chainapi/rlp/encbuffer.h"

namespace zelo::types {

// An absent integer is the empty string 0x80, as zero is.
inline void WriteOptBig(rlp::EncoderBuffer& w, const std::optional<big::Int>& v) {
  if (v) {
    w.WriteBigInt(*v);
  } else {
    w.WriteUint64(0);
  }
}
inline void WriteOptU256(rlp::EncoderBuffer& w, const std::optional<big::Uint256>& v) {
  w.WriteUint256(v.value_or(0));
}
// An absent address is the empty string 0x80.
inline void WriteOptAddress(rlp::EncoderBuffer& w, const std::optional<common::Address>& a) {
  if (a) {
    w.WriteBytes(a->bytes);
  } else {
    w.WriteBytes({});
  }
}
void WriteAccessList(rlp::EncoderBuffer& w, const AccessList& list);
void WriteHashes(rlp::EncoderBuffer& w, const std::vector<common::Hash>& hashes);
void WriteAuthList(rlp::EncoderBuffer& w, const std::vector<SetCodeAuthorization>& list);

// The record's list into a fresh byte string (appended to out).
void AppendFields(const TxData& d, base::Bytes& out);

}  // namespace zelo::types
