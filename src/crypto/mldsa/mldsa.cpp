/*
 * Maps a mode to its FIPS 204 parameter set before anything else, then passes the encoded keys to
 * the fips204 functions. Making, importing and signing report an unknown mode as ErrInvalidMode,
 * while verifying just gives false.
 */
#include "crypto/mldsa/mldsa.h"

#include <array>

namespace zelo::mldsa {

std::optional<fips204::ParameterSet> parameterSet(Mode mode) {
  switch (mode) {
    case MLDSA44: return fips204::ParameterSet::MLDSA44;
    case MLDSA65: return fips204::ParameterSet::MLDSA65;
    case MLDSA87: return fips204::ParameterSet::MLDSA87;
  }
  // Reached when a number outside the three enumerators was cast to Mode.
  return std::nullopt;
}

bool PublicKey::VerifySignatureCtx(ByteView message, ByteView signature, ByteView ctx) const {
  std::optional<fips204::ParameterSet> set = parameterSet(mode_);
  // A set Error converts to true, so a key that fails its check is refused before Verify runs.
  if (!set || fips204::CheckPublicKey(*set, public_key_)) return false;
  return fips204::Verify(*set, public_key_, message, ctx, signature);
}

Result<PublicKey> PublicKeyFromBytes(ByteView data, Mode mode) {
  std::optional<fips204::ParameterSet> set = parameterSet(mode);
  if (!set) return std::unexpected(ErrInvalidMode);
  if (data.size() != fips204::SizesOf(*set).public_key) return std::unexpected(ErrInvalidKeySize);
  if (Error err = fips204::CheckPublicKey(*set, data)) return std::unexpected(err);
  return PublicKey(mode, zelo::Bytes(data.begin(), data.end()));
}

Result<zelo::Bytes> PrivateKey::signCtx(ByteView message, ByteView ctx, bool randomized) const {
  std::optional<fips204::ParameterSet> set = parameterSet(mode_);
  if (!set) return std::unexpected(ErrInvalidMode);
  if (randomized) return fips204::Sign(*set, secret_key_, message, ctx);
  // With the randomness fixed at zero, the signature depends only on key, message and context, so
  // signing again gives the same bytes.
  const std::array<std::uint8_t, fips204::kRandomnessSize> none{};
  return fips204::SignWithRandomness(*set, secret_key_, message, ctx, none);
}

Result<PrivateKey> GenerateKey(const RandomSource& rand, Mode mode) {
  std::optional<fips204::ParameterSet> set = parameterSet(mode);
  if (!set) return std::unexpected(ErrInvalidMode);
  std::array<std::uint8_t, fips204::kSeedSize> seed;
  rand(seed);
  fips204::KeyPair kp = fips204::GenerateKeyFromSeed(*set, seed);
  // The seed alone can rebuild the private key, so it is cleared as soon as the pair exists.
  base::Wipe(seed.data(), seed.size());
  return PrivateKey(mode, std::move(kp.secret_key), PublicKey(mode, std::move(kp.public_key)));
}

}  // namespace zelo::mldsa
