#include "nimbrel/hash/hash.h"

#include <algorithm>

#include "mlwe/transcript/transcript.h"

namespace zelo::hash {

Bytes nimbrelSHA3::Hu(ByteView tr, std::size_t out_len) const {
  return transcript::CShake256("", "NIMBREL-HU-v1", tr, out_len);
}

Digest nimbrelSHA3::TranscriptHash(std::span<const ByteView> parts) const {
  Bytes h = transcript::TupleHash256(parts, 32, "NIMBREL-TRANSCRIPT-v1");
  Digest d;
  std::copy(h.begin(), h.end(), d.begin());
  return d;
}

Bytes nimbrelSHA3::PRF(ByteView key, ByteView msg, std::size_t out_len) const {
  return transcript::KMAC256(key, msg, out_len, "NIMBREL-PRF-v1");
}

Bytes nimbrelSHA3::MAC(ByteView key, ByteView msg, std::size_t out_len) const {
  return transcript::KMAC256(key, msg, out_len, "NIMBREL-MAC-v1");
}

}  // namespace zelo::hash
