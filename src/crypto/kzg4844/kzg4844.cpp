/*
 * Reads blobs, commitments and proofs from JSON through one shared fixed-length parser, which gets
 * the type's name and its byte array.
 */
#include "crypto/kzg4844/kzg4844.h"

#include "chainapi/common/hexutil/hexutil.h"

namespace zelo::kzg4844 {

Error Blob::UnmarshalJSON(std::string_view json) { return hexutil::UnmarshalFixedJSON("kzg4844.Blob", json, bytes); }

Error Commitment::UnmarshalJSON(std::string_view json) {
  return hexutil::UnmarshalFixedJSON("kzg4844.Commitment", json, bytes);
}

Error Proof::UnmarshalJSON(std::string_view json) {
  return hexutil::UnmarshalFixedJSON("kzg4844.Proof", json, bytes);
}

}  // namespace zelo::kzg4844
