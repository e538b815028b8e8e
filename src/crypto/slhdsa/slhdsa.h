// SLH-DSA keys behind a small record: a mode (the parameter set) and the standard
// FIPS 205 encodings. The signing side makes keys and signs deterministically
// with a context string; the verifying side reads public keys and checks
// signatures.
#pragma once

#include <cstddef>
#include <optional>

#include "base/bytes.h"
#include "crypto/keyrecord/keyrecord.h"
#include "errors/error.h"
#include "platform/fips205/fips205.h"

namespace zelo::slhdsa {

// The parameter set, each the FIPS 205 set of that name (SHA2_128s is
// SLH-DSA-SHA2-128s). Other numbers are representable and refused with
// ErrInvalidMode.
enum Mode : int {
  SHA2_128s = 0,
  SHAKE_128s = 1,
  SHA2_128f = 2,
  SHAKE_128f = 3,
  SHA2_192s = 4,
  SHAKE_192s = 5,
  SHA2_192f = 6,
  SHAKE_192f = 7,
  SHA2_256s = 8,
  SHAKE_256s = 9,
  SHA2_256f = 10,
  SHAKE_256f = 11,
};

inline const Error ErrInvalidMode = errors::New("invalid SLH-DSA mode");
inline const Error ErrInvalidKeySize = errors::New("invalid key size");

using keyrecord::RandomSource;

// The FIPS 205 parameter set of a mode, or none.
std::optional<fips205::ParameterSet> modeToID(Mode mode);

// Bytes of a public key: 32 for modes 0-3, 48 for 4-7, 64 for 8-11, 0 otherwise.
std::size_t GetPublicKeySize(Mode mode);

// The encoded key is PK.seed || PK.root.
class PublicKey : public keyrecord::PublicKey<Mode> {
 public:
  using keyrecord::PublicKey<Mode>::PublicKey;

  // FIPS 205 verification of message under the context string, pure form. An
  // unknown mode or a key that does not decode gives false.
  bool VerifySignatureCtx(ByteView message, ByteView signature, ByteView ctx) const;
};

// A public key of the mode from its encoding: ErrInvalidMode for an unknown
// mode, ErrInvalidKeySize for a length other than the mode's, and the decoder's
// error for bytes that do not decode.
Result<PublicKey> PublicKeyFromBytes(ByteView data, Mode mode);

// A private key owns its encoding (SK.seed || SK.prf || PK.seed || PK.root) and
// wipes it on release.
class PrivateKey : public keyrecord::PrivateKey<Mode, PublicKey> {
 public:
  using keyrecord::PrivateKey<Mode, PublicKey>::PrivateKey;

  // Signs message with the context string in FIPS 205's pure, deterministic form
  // (the per-signature randomizer is PK.seed); rand is not read. Fails on an
  // unknown mode, a secret key that does not decode or a context longer than
  // 255 bytes.
  Result<zelo::Bytes> SignCtx(const RandomSource& rand, ByteView message, ByteView ctx) const;
};

// A fresh key pair of the mode; the seeds SK.seed, SK.prf and PK.seed come from
// rand.
Result<PrivateKey> GenerateKey(const RandomSource& rand, Mode mode);

}  // namespace zelo::slhdsa
