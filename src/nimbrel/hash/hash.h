// The hash suite of the Nimbrel threshold scheme: every hash the scheme computes
// (session identifiers, nonce keys, pairwise MACs, masks, the transcript hash and
// the seeds of the Gaussian vector and the challenge) goes through this interface,
// so that all domain separation sits in one place.
#pragma once

#include <array>
#include <initializer_list>
#include <span>

#include "base/bytes.h"
#include "platform/keccak/keccak.h"

namespace zelo::nimbrel::hash {

using Digest = std::array<std::uint8_t, 32>;

class HashSuite {
 public:
  // Hash to a seed of out_len bytes.
  virtual Bytes Hu(ByteView tr, std::size_t out_len) const = 0;
  // Keyed message authentication code of out_len bytes.
  virtual Bytes MAC(ByteView key, ByteView msg, std::size_t out_len) const = 0;
  // Keyed pseudo-random function of out_len bytes.
  virtual Bytes PRF(ByteView key, ByteView msg, std::size_t out_len) const = 0;
  // Unambiguous hash of a list of byte strings.
  virtual Digest TranscriptHash(std::span<const ByteView> parts) const = 0;
  Digest TranscriptHash(std::initializer_list<ByteView> parts) const {
    return TranscriptHash(std::span(parts.begin(), parts.size()));
  }

 protected:
  constexpr HashSuite() = default;
  constexpr ~HashSuite() = default;
};

// The suite on the SP 800-185 functions: cSHAKE256, TupleHash256 and KMAC256, each
// under its own customisation string. Stateless; safe to share between threads.
class nimbrelSHA3 final : public HashSuite {
 public:
  constexpr nimbrelSHA3() = default;
  Bytes Hu(ByteView tr, std::size_t out_len) const override;
  Bytes MAC(ByteView key, ByteView msg, std::size_t out_len) const override;
  Bytes PRF(ByteView key, ByteView msg, std::size_t out_len) const override;
  Digest TranscriptHash(std::span<const ByteView> parts) const override;
  using HashSuite::TranscriptHash;

  // MAC and TranscriptHash as sponges before their message, for callers that absorb
  // messages in pieces and several side by side: MAC(key, msg, n) is MACSponge(key)
  // after msg || transcript::RightEncode(8n), squeezed to n bytes; TranscriptHash(parts)
  // is TranscriptSponge() after each part's transcript::EncodeString, then
  // transcript::RightEncode(256), squeezed to 32 bytes.
  // Hu(tr, n) is HuSponge() after tr, squeezed to n bytes.
  static keccak::Sponge MACSponge(ByteView key);
  static keccak::Sponge TranscriptSponge();
  static keccak::Sponge HuSponge();
};

inline constexpr nimbrelSHA3 defaultSuite;

// The suite given, or defaultSuite when given none.
inline const HashSuite& Resolve(const HashSuite* suite) { return suite ? *suite : defaultSuite; }

// Whether suite computes as nimbrelSHA3 (it is one, or none is given), so that its
// sponges may be used directly.
inline bool IsSHA3(const HashSuite* suite) { return !suite || dynamic_cast<const nimbrelSHA3*>(suite); }

}  // namespace zelo::nimbrel::hash
