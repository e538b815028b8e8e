// The shape the post-quantum key records share (mldsa, slhdsa): a public key is a
// mode and its encoding; a private key is a mode, its encoding, wiped on release,
// and its public key. Each scheme's package adds verifying and signing.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <utility>

#include "base/bytes.h"

namespace zelo::keyrecord {

// Fills its argument with random bytes; base::RandomBytes is the system's source.
using RandomSource = std::function<void(std::span<std::uint8_t>)>;

template <class Mode>
class PublicKey {
 public:
  PublicKey(Mode mode, zelo::Bytes encoded) : mode_(mode), public_key_(std::move(encoded)) {}

  Mode mode() const { return mode_; }
  // The encoded public key.
  ByteView Bytes() const { return public_key_; }

 protected:
  Mode mode_;
  zelo::Bytes public_key_;
};

template <class Mode, class PublicKeyOfMode>
class PrivateKey {
 public:
  PrivateKey(Mode mode, base::SecretBytes secret_key, PublicKeyOfMode public_key)
      : mode_(mode), secret_key_(std::move(secret_key)), public_(std::move(public_key)) {}

  Mode mode() const { return mode_; }
  const PublicKeyOfMode& Public() const { return public_; }

  // Overwrites the secret key bytes with zeros.
  void Zeroize() { base::Wipe(secret_key_); }

  // The encoded secret key, for the scheme packages' tests.
  ByteView secretKey() const { return secret_key_; }

 protected:
  Mode mode_;
  base::SecretBytes secret_key_;  // wiped on release and before reassignment
  PublicKeyOfMode public_;
};

}  // namespace zelo::keyrecord
