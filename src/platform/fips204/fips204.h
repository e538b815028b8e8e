// ML-DSA, the module-lattice signature scheme of FIPS 204, at its three parameter
// sets: key generation (from fresh randomness or a given seed), signing in the
// pure form with a context string (hedged, or with given randomness), and
// verification. Keys and signatures are the standard byte encodings.
//
// Decoding is strict: wrong lengths, secret keys whose s1 or s2 leave [-eta, eta],
// malformed hints and out-of-range responses are refused; nothing is read past
// the end of an input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/bytes.h"
#include "errors/error.h"

namespace zelo::fips204 {

enum class ParameterSet { MLDSA44, MLDSA65, MLDSA87 };

struct Sizes {
  std::size_t public_key;
  std::size_t secret_key;
  std::size_t signature;
};

// Encoded sizes: 1312/2560/2420, 1952/4032/3309 and 2592/4896/4627 bytes.
Sizes SizesOf(ParameterSet set);
// "ML-DSA-44", "ML-DSA-65" or "ML-DSA-87".
std::string_view Name(ParameterSet set);

inline constexpr std::size_t kSeedSize = 32;        // xi
inline constexpr std::size_t kRandomnessSize = 32;  // rnd
inline constexpr std::size_t kMaxContextSize = 255;

using Seed = std::span<const std::uint8_t, kSeedSize>;
using Randomness = std::span<const std::uint8_t, kRandomnessSize>;

inline const Error ErrInvalidPublicKey = errors::New("fips204: invalid public key");
inline const Error ErrInvalidSecretKey = errors::New("fips204: invalid secret key");
inline const Error ErrContextTooLong = errors::New("fips204: context string longer than 255 bytes");

// A key pair in its encodings; the secret key wipes itself.
struct KeyPair {
  Bytes public_key;
  base::SecretBytes secret_key;
};

// ML-DSA.KeyGen with a seed from the system's secure random source.
KeyPair GenerateKey(ParameterSet set);
// ML-DSA.KeyGen_internal: the key pair that the 32-byte seed xi determines.
KeyPair GenerateKeyFromSeed(ParameterSet set, Seed seed);

// Checks that public_key is an encoded public key of the set: its length (every
// string of the right length decodes).
Error CheckPublicKey(ParameterSet set, ByteView public_key);
// Checks the length of secret_key and that its s1 and s2 lie in [-eta, eta].
Error CheckSecretKey(ParameterSet set, ByteView secret_key);

// ML-DSA.Sign, hedged: rnd comes from the system's secure random source. Fails on
// a context longer than 255 bytes or a secret key that does not decode.
Result<Bytes> Sign(ParameterSet set, ByteView secret_key, ByteView message, ByteView context);
// ML-DSA.Sign with the given rnd; all zero is the deterministic variant.
Result<Bytes> SignWithRandomness(ParameterSet set, ByteView secret_key, ByteView message, ByteView context,
                                 Randomness rnd);

// ML-DSA.Verify: true only for a well-formed signature of message under context.
bool Verify(ParameterSet set, ByteView public_key, ByteView message, ByteView context, ByteView signature);

}  // namespace zelo::fips204
