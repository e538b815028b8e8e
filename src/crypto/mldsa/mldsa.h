// ML-DSA keys behind a small record: a mode (the parameter set) and the standard
// FIPS 204 encodings. The signing side makes keys and signs with a context
// string; the verifying side reads public keys and checks signatures.
#pragma once

#include <cstddef>
#include <optional>

#include "base/bytes.h"
#include "crypto/keyrecord/keyrecord.h"
#include "errors/error.h"
#include "platform/fips204/fips204.h"

namespace zelo::mldsa {

// The parameter set: ML-DSA-44, -65 or -87. Other numbers are representable and
// refused with ErrInvalidMode.
enum Mode : int { MLDSA44 = 0, MLDSA65 = 1, MLDSA87 = 2 };

inline constexpr std::size_t MLDSA44PublicKeySize = 1312;
inline constexpr std::size_t MLDSA44PrivateKeySize = 2560;
inline constexpr std::size_t MLDSA44SignatureSize = 2420;
inline constexpr std::size_t MLDSA65PublicKeySize = 1952;
inline constexpr std::size_t MLDSA65PrivateKeySize = 4032;
inline constexpr std::size_t MLDSA65SignatureSize = 3309;
inline constexpr std::size_t MLDSA87PublicKeySize = 2592;
inline constexpr std::size_t MLDSA87PrivateKeySize = 4896;
inline constexpr std::size_t MLDSA87SignatureSize = 4627;

inline const Error ErrInvalidMode = errors::New("invalid ML-DSA mode");
inline const Error ErrInvalidKeySize = errors::New("invalid key size");

using keyrecord::RandomSource;

// The FIPS 204 parameter set of a mode, or none.
std::optional<fips204::ParameterSet> parameterSet(Mode mode);

// The encoded key is FIPS 204 pkEncode's.
class PublicKey : public keyrecord::PublicKey<Mode> {
 public:
  using keyrecord::PublicKey<Mode>::PublicKey;

  // FIPS 204 verification of message under the context string, pure form. An
  // unknown mode or a key that does not decode gives false.
  bool VerifySignatureCtx(ByteView message, ByteView signature, ByteView ctx) const;
};

// A public key of the mode from its encoding: ErrInvalidMode for a mode other
// than 0, 1 or 2, ErrInvalidKeySize for a length other than the mode's, and the
// decoder's error for bytes that do not decode.
Result<PublicKey> PublicKeyFromBytes(ByteView data, Mode mode);

// A private key owns its encoding (FIPS 204 skEncode) and wipes it on release.
class PrivateKey : public keyrecord::PrivateKey<Mode, PublicKey> {
 public:
  using keyrecord::PrivateKey<Mode, PublicKey>::PrivateKey;

  // Hedged signing: fresh randomness from the system's secure source.
  Result<zelo::Bytes> SignCtx(ByteView message, ByteView ctx) const { return signCtx(message, ctx, true); }

  // Signs message with the context string; randomized false is FIPS 204's
  // deterministic variant. Fails on an unknown mode, a secret key that does not
  // decode or a context longer than 255 bytes.
  Result<zelo::Bytes> signCtx(ByteView message, ByteView ctx, bool randomized) const;
};

// A fresh key pair of the mode; the 32-byte seed comes from rand.
Result<PrivateKey> GenerateKey(const RandomSource& rand, Mode mode);

}  // namespace zelo::mldsa
