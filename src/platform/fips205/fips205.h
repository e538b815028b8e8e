// SLH-DSA, the stateless hash-based signature scheme of FIPS 205, at its twelve
// parameter sets (SHA2 and SHAKE at security categories 1, 3 and 5, each small
// ("s") or fast ("f")): key generation (from fresh randomness or given seeds),
// signing in the pure form with a context string (deterministic, or with given
// randomness) and verification. Keys and signatures are the standard byte
// encodings: PK.seed || PK.root and SK.seed || SK.prf || PK.seed || PK.root.
//
// Every input is length-checked before use; a signature of the wrong length is
// refused without being read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bytes.h"
#include "errors/error.h"

namespace zelo::fips205 {

enum class ParameterSet {
  SHA2_128s,
  SHAKE_128s,
  SHA2_128f,
  SHAKE_128f,
  SHA2_192s,
  SHAKE_192s,
  SHA2_192f,
  SHAKE_192f,
  SHA2_256s,
  SHAKE_256s,
  SHA2_256f,
  SHAKE_256f,
};
inline constexpr ParameterSet kAllParameterSets[] = {
    ParameterSet::SHA2_128s,  ParameterSet::SHAKE_128s, ParameterSet::SHA2_128f,  ParameterSet::SHAKE_128f,
    ParameterSet::SHA2_192s,  ParameterSet::SHAKE_192s, ParameterSet::SHA2_192f,  ParameterSet::SHAKE_192f,
    ParameterSet::SHA2_256s,  ParameterSet::SHAKE_256s, ParameterSet::SHA2_256f,  ParameterSet::SHAKE_256f,
};

// The numbers of one parameter set (FIPS 205, Table 2); the Winternitz parameter
// is 16 throughout.
struct Params {
  std::string_view name;  // "SLH-DSA-SHA2-128s"
  bool shake;             // SHAKE256, or the SHA-256/SHA-512 instantiation
  unsigned n;             // security parameter: bytes per hash value
  unsigned h;             // total height of the hypertree
  unsigned d;             // layers of the hypertree
  unsigned hp;            // height of one XMSS tree, h / d
  unsigned a;             // height of a FORS tree
  unsigned k;             // number of FORS trees
  unsigned m;             // bytes of message digest

  unsigned len() const { return 2 * n + 3; }  // WOTS+ chains
  std::size_t PublicKeySize() const { return 2 * n; }
  std::size_t SecretKeySize() const { return 4 * n; }
  std::size_t SeedSize() const { return 3 * n; }
  std::size_t SignatureSize() const { return std::size_t{n} * (1 + k * (1 + a) + h + d * len()); }
};

const Params& ParamsOf(ParameterSet set);

inline constexpr std::size_t kMaxContextSize = 255;

inline const Error ErrInvalidPublicKey = errors::New("fips205: invalid public key");
inline const Error ErrInvalidSecretKey = errors::New("fips205: invalid secret key");
inline const Error ErrInvalidSeed = errors::New("fips205: invalid key generation seed");
inline const Error ErrInvalidRandomness = errors::New("fips205: invalid signing randomness");
inline const Error ErrContextTooLong = errors::New("fips205: context string longer than 255 bytes");

// A key pair in its encodings; the secret key wipes itself.
struct KeyPair {
  Bytes public_key;
  base::SecretBytes secret_key;
};

// slh_keygen with SK.seed, SK.prf and PK.seed from the system's secure random source.
KeyPair GenerateKey(ParameterSet set);
// slh_keygen_internal: the key pair that seed = SK.seed || SK.prf || PK.seed
// (3n bytes) determines.
Result<KeyPair> GenerateKeyFromSeed(ParameterSet set, ByteView seed);

// Checks that public_key has the set's length (every such string is a key).
Error CheckPublicKey(ParameterSet set, ByteView public_key);
// Checks that secret_key has the set's length.
Error CheckSecretKey(ParameterSet set, ByteView secret_key);

// slh_sign in its deterministic variant: the per-signature randomness opt_rand is
// PK.seed. Fails on a context longer than 255 bytes or a secret key of the wrong
// length.
Result<Bytes> SignDeterministic(ParameterSet set, ByteView secret_key, ByteView message, ByteView context);
// slh_sign with the given n bytes of opt_rand (the randomized variant).
Result<Bytes> SignWithRandomness(ParameterSet set, ByteView secret_key, ByteView message, ByteView context,
                                 ByteView randomness);

// slh_verify: true only for a signature of exactly the set's length that holds
// for message under context.
bool Verify(ParameterSet set, ByteView public_key, ByteView message, ByteView context, ByteView signature);

}  // namespace zelo::fips205
