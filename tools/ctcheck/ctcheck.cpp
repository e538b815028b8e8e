// Runs ML-DSA signing and the secp256k1 scalar path with their secrets marked
// undefined for valgrind's memcheck (base::Classify): every branch and memory
// index that depends on a secret, and is not declassified where the code says
// why, is a memcheck error. Outputs are declassified before they are checked.
// Exits 1 when a result is wrong; memcheck's own errors set its exit code.
#include <cstdio>
#include <span>

#include "base/bytes.h"
#include "base/ct.h"
#include "crypto/secp256k1/secp256k1.h"
#include "errors/error.h"
#include "platform/fips204/fips204.h"

namespace {

using namespace zelo;

int failures = 0;

void Expect(bool ok, const char* what) {
  if (!ok) std::fprintf(stderr, "ctcheck: %s\n", what), ++failures;
}

void CheckMlDsa() {
  const std::uint8_t seed[32] = {7};
  const std::uint8_t message[32] = {1, 2, 3};
  const ByteView context = base::AsBytes("ctcheck");
  for (auto set : {fips204::ParameterSet::MLDSA44, fips204::ParameterSet::MLDSA65, fips204::ParameterSet::MLDSA87}) {
    fips204::KeyPair kp = fips204::GenerateKeyFromSeed(set, seed);
    for (std::uint8_t attempt = 0; attempt < 4; ++attempt) {
      base::SecretBytes sk = kp.secret_key;
      std::uint8_t rnd[32] = {attempt};
      // sk = rho || K || tr || s1 || s2 || t0: rho and tr are in (or hashed
      // from) the public key; K and the vectors are the secret.
      base::Classify(sk.data() + 32, 32);
      base::Classify(sk.data() + 128, sk.size() - 128);
      base::Classify(rnd, sizeof rnd);
      Result<Bytes> sig = fips204::SignWithRandomness(set, sk, message, context, rnd);
      base::Declassify(&sig, sizeof sig);
      Expect(sig.has_value(), "ML-DSA signing failed");
      if (!sig) continue;
      base::Declassify(sig->data(), sig->size());
      Expect(fips204::Verify(set, kp.public_key, message, context, *sig), "ML-DSA signature does not verify");
    }
  }
}

void CheckSecp256k1() {
  secp256k1::Init();
  std::uint8_t key[32], message[32] = {9};
  for (std::uint8_t round = 0; round < 4; ++round) {
    for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(round * 31 + i + 1);
    base::Classify(key, sizeof key);
    Result<Bytes> sig = secp256k1::Sign(message, key);
    base::Declassify(&sig, sizeof sig);
    Expect(sig.has_value(), "secp256k1 signing failed");
    if (sig) base::Declassify(sig->data(), sig->size());

    base::Classify(key, sizeof key);
    std::optional<ecdsa::Point> point = secp256k1::S256().ScalarBaseMult(key);
    base::Declassify(&point, sizeof point);
    Expect(point.has_value(), "secp256k1 scalar multiplication failed");
    if (!point || !sig) continue;
    Bytes encoded = secp256k1::S256().Marshal(point->X, point->Y);
    base::Declassify(encoded.data(), encoded.size());
    Result<Bytes> recovered = secp256k1::RecoverPubkey(message, *sig);
    Expect(recovered.has_value() && *recovered == encoded, "secp256k1 signature does not recover the key");
  }
}

}  // namespace

int main() {
  CheckMlDsa();
  CheckSecp256k1();
  if (failures == 0) std::puts("ctcheck: ok");
  return failures == 0 ? 0 : 1;
}
