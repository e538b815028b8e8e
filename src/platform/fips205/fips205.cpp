/*
 * Turns the byte-level calls for keys, signing and verification into work on detail::Slh. Each
 * such call looks up the set's row in kParams, checks lengths, builds a hash from PK.seed and
 * hands raw pointers to Slh. Those pointers carry no sizes, so the length checks have to come
 * first. Signing and verification both frame the message through PureMessage, which keeps the two
 * sides hashing the same bytes.
 */
#include "platform/fips205/fips205.h"

#include "platform/fips205/hash.h"
#include "platform/fips205/slh.h"

namespace zelo::fips205 {

namespace {

using detail::MessagePieces;

// FIPS 205, Table 2, in the order of ParameterSet.
constexpr Params kParams[] = {
    {"SLH-DSA-SHA2-128s", false, 16, 63, 7, 9, 12, 14, 30},  {"SLH-DSA-SHAKE-128s", true, 16, 63, 7, 9, 12, 14, 30},
    {"SLH-DSA-SHA2-128f", false, 16, 66, 22, 3, 6, 33, 34},  {"SLH-DSA-SHAKE-128f", true, 16, 66, 22, 3, 6, 33, 34},
    {"SLH-DSA-SHA2-192s", false, 24, 63, 7, 9, 14, 17, 39},  {"SLH-DSA-SHAKE-192s", true, 24, 63, 7, 9, 14, 17, 39},
    {"SLH-DSA-SHA2-192f", false, 24, 66, 22, 3, 8, 33, 42},  {"SLH-DSA-SHAKE-192f", true, 24, 66, 22, 3, 8, 33, 42},
    {"SLH-DSA-SHA2-256s", false, 32, 64, 8, 8, 14, 22, 47},  {"SLH-DSA-SHAKE-256s", true, 32, 64, 8, 8, 14, 22, 47},
    {"SLH-DSA-SHA2-256f", false, 32, 68, 17, 4, 9, 35, 49},  {"SLH-DSA-SHAKE-256f", true, 32, 68, 17, 4, 9, 35, 49},
};

// M' = toByte(0, 1) || toByte(|ctx|, 1) || ctx || M for a context of at most 255 bytes.
struct PureMessage {
  // The length byte is a plain cast, so callers must refuse contexts over 255 bytes first: 256
  // would be framed as 0. A 3-byte context gives the prefix 00 03.
  PureMessage(ByteView context, ByteView message)
      : prefix{0, static_cast<std::uint8_t>(context.size())}, pieces{ByteView(prefix), context, message} {}
  // pieces[0] points into this object's own prefix, so a copy would still refer to the original's
  // bytes.
  PureMessage(const PureMessage&) = delete;
  std::uint8_t prefix[2];
  ByteView pieces[3];
};

Result<Bytes> Sign(const Params& p, ByteView secret_key, ByteView message, ByteView context,
                   const std::uint8_t* opt_rand) {
  PureMessage m(context, message);
  auto hash = detail::NewHash(p, secret_key.data() + 2 * p.n);
  Bytes sig(p.SignatureSize());
  detail::Slh(p, *hash).Sign(secret_key.data(), opt_rand, m.pieces, sig.data());
  return sig;
}

Error CheckSignArguments(const Params& p, ByteView secret_key, ByteView context) {
  if (secret_key.size() != p.SecretKeySize()) return ErrInvalidSecretKey;
  if (context.size() > kMaxContextSize) return ErrContextTooLong;
  return {};
}

}  // namespace

// The enum value is the row index, with no range check, so both lists must change together:
// SHA2_128f is 2 and selects the third row.
const Params& ParamsOf(ParameterSet set) { return kParams[static_cast<std::size_t>(set)]; }

Result<KeyPair> GenerateKeyFromSeed(ParameterSet set, ByteView seed) {
  const Params& p = ParamsOf(set);
  if (seed.size() != p.SeedSize()) return std::unexpected(ErrInvalidSeed);
  const std::uint8_t* pk_seed = seed.data() + 2 * p.n;
  std::uint8_t root[detail::kMaxN];
  auto hash = detail::NewHash(p, pk_seed);
  detail::Slh(p, *hash).PublicRoot(seed.data(), root);

  KeyPair pair;
  pair.secret_key.assign(seed.begin(), seed.end());
  // The 3n seed bytes already are the first three parts of the secret key, so appending the n-byte
  // root completes its 4n bytes.
  pair.secret_key.insert(pair.secret_key.end(), root, root + p.n);
  pair.public_key.assign(pk_seed, pk_seed + p.n);
  pair.public_key.insert(pair.public_key.end(), root, root + p.n);
  return pair;
}

KeyPair GenerateKey(ParameterSet set) {
  std::uint8_t seed[3 * detail::kMaxN];
  std::span<std::uint8_t> used(seed, ParamsOf(set).SeedSize());
  base::RandomBytes(used);
  Result<KeyPair> pair = GenerateKeyFromSeed(set, used);
  base::Wipe(used);
  // The result is dereferenced unchecked because a wrong seed length is the one error
  // GenerateKeyFromSeed returns, and used has exactly SeedSize bytes.
  return std::move(*pair);
}

Error CheckPublicKey(ParameterSet set, ByteView public_key) {
  return public_key.size() == ParamsOf(set).PublicKeySize() ? Error{} : ErrInvalidPublicKey;
}

Error CheckSecretKey(ParameterSet set, ByteView secret_key) {
  return secret_key.size() == ParamsOf(set).SecretKeySize() ? Error{} : ErrInvalidSecretKey;
}

Result<Bytes> SignDeterministic(ParameterSet set, ByteView secret_key, ByteView message, ByteView context) {
  const Params& p = ParamsOf(set);
  if (Error err = CheckSignArguments(p, secret_key, context)) return std::unexpected(err);
  // PK.seed, at offset 2n of the secret key, serves as opt_rand, so equal inputs give equal
  // signatures.
  return Sign(p, secret_key, message, context, secret_key.data() + 2 * p.n);
}

Result<Bytes> SignWithRandomness(ParameterSet set, ByteView secret_key, ByteView message, ByteView context,
                                 ByteView randomness) {
  const Params& p = ParamsOf(set);
  if (Error err = CheckSignArguments(p, secret_key, context)) return std::unexpected(err);
  if (randomness.size() != p.n) return std::unexpected(ErrInvalidRandomness);
  return Sign(p, secret_key, message, context, randomness.data());
}

bool Verify(ParameterSet set, ByteView public_key, ByteView message, ByteView context, ByteView signature) {
  const Params& p = ParamsOf(set);
  if (public_key.size() != p.PublicKeySize() || context.size() > kMaxContextSize ||
      signature.size() != p.SignatureSize())
    return false;
  PureMessage m(context, message);
  auto hash = detail::NewHash(p, public_key.data());
  return detail::Slh(p, *hash).Verify(public_key.data(), m.pieces, signature.data());
}

}  // namespace zelo::fips205
