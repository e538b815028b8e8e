/*
 * Connects key objects tagged with a Mode to the fips205 functions, which take a parameter set.
 * Every operation first translates its mode through modeToID, and an unknown mode ends as size 0,
 * false or ErrInvalidMode. Keys are checked against their parameter set when parsed, and again
 * before each signature or verification.
 */
#include "crypto/slhdsa/slhdsa.h"

namespace zelo::slhdsa {

std::optional<fips205::ParameterSet> modeToID(Mode mode) {
  using fips205::ParameterSet;
  // There is no default label, so a compiler can warn about an enumerator left out; a value
  // outside the list falls through to nullopt.
  switch (mode) {
    case SHA2_128s: return ParameterSet::SHA2_128s;
    case SHAKE_128s: return ParameterSet::SHAKE_128s;
    case SHA2_128f: return ParameterSet::SHA2_128f;
    case SHAKE_128f: return ParameterSet::SHAKE_128f;
    case SHA2_192s: return ParameterSet::SHA2_192s;
    case SHAKE_192s: return ParameterSet::SHAKE_192s;
    case SHA2_192f: return ParameterSet::SHA2_192f;
    case SHAKE_192f: return ParameterSet::SHAKE_192f;
    case SHA2_256s: return ParameterSet::SHA2_256s;
    case SHAKE_256s: return ParameterSet::SHAKE_256s;
    case SHA2_256f: return ParameterSet::SHA2_256f;
    case SHAKE_256f: return ParameterSet::SHAKE_256f;
  }
  return std::nullopt;
}

std::size_t GetPublicKeySize(Mode mode) {
  std::optional<fips205::ParameterSet> set = modeToID(mode);
  // Zero stands for an unknown mode, and PublicKeyFromBytes relies on that.
  return set ? fips205::ParamsOf(*set).PublicKeySize() : 0;
}

bool PublicKey::VerifySignatureCtx(ByteView message, ByteView signature, ByteView ctx) const {
  std::optional<fips205::ParameterSet> set = modeToID(mode_);
  // CheckPublicKey yields an error that tests true when the key is bad.
  if (!set || fips205::CheckPublicKey(*set, public_key_)) return false;
  // The context goes before the signature here, unlike in this method's own parameters; both are
  // byte views, so swapping them would still compile.
  return fips205::Verify(*set, public_key_, message, ctx, signature);
}

Result<PublicKey> PublicKeyFromBytes(ByteView data, Mode mode) {
  const std::size_t size = GetPublicKeySize(mode);
  if (size == 0) return std::unexpected(ErrInvalidMode);
  if (data.size() != size) return std::unexpected(ErrInvalidKeySize);
  // The dereference has a value because a nonzero size means the mode is known.
  if (Error err = fips205::CheckPublicKey(*modeToID(mode), data)) return std::unexpected(err);
  return PublicKey(mode, zelo::Bytes(data.begin(), data.end()));
}

Result<zelo::Bytes> PrivateKey::SignCtx(const RandomSource&, ByteView message, ByteView ctx) const {
  std::optional<fips205::ParameterSet> set = modeToID(mode_);
  if (!set) return std::unexpected(ErrInvalidMode);
  if (Error err = fips205::CheckSecretKey(*set, secret_key_)) return std::unexpected(err);
  // The random source is ignored: the same key, message and context give the same signature.
  return fips205::SignDeterministic(*set, secret_key_, message, ctx);
}

Result<PrivateKey> GenerateKey(const RandomSource& rand, Mode mode) {
  std::optional<fips205::ParameterSet> set = modeToID(mode);
  if (!set) return std::unexpected(ErrInvalidMode);
  zelo::Bytes seed(fips205::ParamsOf(*set).SeedSize());
  rand(seed);
  Result<fips205::KeyPair> kp = fips205::GenerateKeyFromSeed(*set, seed);
  // Wiped before the result is tested, so a failed generation clears the seed too.
  base::Wipe(seed);
  if (!kp) return std::unexpected(kp.error());
  return PrivateKey(mode, std::move(kp->secret_key), PublicKey(mode, std::move(kp->public_key)));
}

}  // namespace zelo::slhdsa
