/*
 * Maps each operation of the suite to one SP 800-185 function under a fixed customisation string.
 * The sponge makers share their strings with the one-shot methods, which piecewise and one-call
 * hashing need in order to agree.
 */
#include "nimbrel/hash/hash.h"

#include <algorithm>

#include "mlwe/transcript/transcript.h"

namespace zelo::nimbrel::hash {

namespace {
constexpr std::string_view kMACCustomization = "NIMBREL-MAC-v1";
constexpr std::string_view kTranscriptCustomization = "NIMBREL-TRANSCRIPT-v1";
constexpr std::string_view kHuCustomization = "NIMBREL-HU-v1";
}  // namespace

keccak::Sponge nimbrelSHA3::MACSponge(ByteView key) { return transcript::KMAC256Sponge(key, kMACCustomization); }

keccak::Sponge nimbrelSHA3::HuSponge() { return transcript::CShake256Sponge("", kHuCustomization); }

keccak::Sponge nimbrelSHA3::TranscriptSponge() { return transcript::TupleHash256Sponge(kTranscriptCustomization); }

Bytes nimbrelSHA3::Hu(ByteView tr, std::size_t out_len) const {
  return transcript::CShake256("", kHuCustomization, tr, out_len);
}

Digest nimbrelSHA3::TranscriptHash(std::span<const ByteView> parts) const {
  // The 32 bytes asked for are exactly the size of Digest, so the copy below fills it and no more.
  Bytes h = transcript::TupleHash256(parts, 32, kTranscriptCustomization);
  Digest d;
  std::copy(h.begin(), h.end(), d.begin());
  return d;
}

Bytes nimbrelSHA3::PRF(ByteView key, ByteView msg, std::size_t out_len) const {
  // MAC is KMAC256 as well, so under one key only this string separates the two.
  return transcript::KMAC256(key, msg, out_len, "NIMBREL-PRF-v1");
}

Bytes nimbrelSHA3::MAC(ByteView key, ByteView msg, std::size_t out_len) const {
  return transcript::KMAC256(key, msg, out_len, kMACCustomization);
}

}  // namespace zelo::nimbrel::hash
