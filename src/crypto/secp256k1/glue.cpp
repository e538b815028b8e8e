#include "crypto/secp256k1/glue.h"

#include <array>
#include <cstring>

#include <secp256k1_ecdh.h>
#include <secp256k1_recovery.h>

#include "base/bytes.h"
#include "base/ct.h"
#include "errors/error.h"

namespace {

using zelo::base::Wipe;

// The ECDH "hash" that keeps the shared point itself: x ‖ y.
int CopyPoint(unsigned char* output, const unsigned char* x32, const unsigned char* y32, void*) {
  std::memcpy(output, x32, 32);
  std::memcpy(output + 32, y32, 32);
  return 1;
}

int ParseUncompressed(const secp256k1_context* ctx, secp256k1_pubkey* key, const unsigned char xy[64]) {
  std::array<unsigned char, 65> encoded;
  encoded[0] = 0x04;
  std::memcpy(encoded.data() + 1, xy, 64);
  return secp256k1_ec_pubkey_parse(ctx, key, encoded.data(), encoded.size());
}

}  // namespace

extern "C" {

secp256k1_context* secp256k1_context_create_sign_verify(void) {
  secp256k1_selftest();
  // The library reports an allocation failure itself and aborts.
#ifdef ZELO_CTCHECK
  // The constant-time check: the library marks what it may branch on as public.
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_DECLASSIFY);
#else
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
#endif
  // The generator's blinding starts from the library's fixed value; the context
  // that signs is randomised on first use (secp256k1::Sign), so that a process
  // that only verifies never draws on the secure random source.
  if (!secp256k1_context_randomize(ctx, nullptr)) zelo::errors::Stop("internal error: context randomisation failed");
  return ctx;
}

int secp256k1_ext_scalar_mul(const secp256k1_context* ctx, unsigned char point[64],
                             const unsigned char scalar[32]) {
  if (point == nullptr) zelo::secp256k1::IllegalArgument("point != NULL", nullptr);
  if (scalar == nullptr) zelo::secp256k1::IllegalArgument("scalar != NULL", nullptr);
  secp256k1_pubkey key;
  if (!ParseUncompressed(ctx, &key, point)) return 0;
  // secp256k1_ecdh multiplies in constant time and refuses a zero or overflowing
  // scalar; its copy of the scalar is cleared inside the library.
  std::array<unsigned char, 64> product;
  int ok = secp256k1_ecdh(ctx, product.data(), &key, scalar, CopyPoint, nullptr);
  // Whether the scalar was in range, and the product, are what the caller gets.
  zelo::base::Declassify(&ok, sizeof ok);
  zelo::base::Declassify(product.data(), product.size());
  if (ok) std::memcpy(point, product.data(), product.size());
  Wipe(product.data(), product.size());
  return ok;
}

int secp256k1_ext_ecdsa_recover(const secp256k1_context* ctx, unsigned char output[65],
                                const unsigned char sig65[65], const unsigned char msg32[32]) {
  // An id above 3 goes to the context's illegal-argument callback from the parser.
  secp256k1_ecdsa_recoverable_signature sig;
  if (!secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &sig, sig65, sig65[64])) return 0;
  secp256k1_pubkey key;
  if (!secp256k1_ecdsa_recover(ctx, &key, &sig, msg32)) return 0;
  size_t len = 65;
  return secp256k1_ec_pubkey_serialize(ctx, output, &len, &key, SECP256K1_EC_UNCOMPRESSED);
}

int secp256k1_ext_ecdsa_verify(const secp256k1_context* ctx, const unsigned char sig64[64],
                               const unsigned char msg32[32], const unsigned char* pubkey,
                               size_t pubkey_len) {
  secp256k1_ecdsa_signature sig;
  secp256k1_pubkey key;
  if (!secp256k1_ecdsa_signature_parse_compact(ctx, &sig, sig64)) return 0;
  if (!secp256k1_ec_pubkey_parse(ctx, &key, pubkey, pubkey_len)) return 0;
  return secp256k1_ecdsa_verify(ctx, &sig, msg32, &key);
}

int secp256k1_ext_reencode_pubkey(const secp256k1_context* ctx, unsigned char* output, size_t output_len,
                                  const unsigned char* pubkey, size_t pubkey_len) {
  secp256k1_pubkey key;
  if (!secp256k1_ec_pubkey_parse(ctx, &key, pubkey, pubkey_len)) return 0;
  unsigned int flags = output_len == 33 ? SECP256K1_EC_COMPRESSED : SECP256K1_EC_UNCOMPRESSED;
  return secp256k1_ec_pubkey_serialize(ctx, output, &output_len, &key, flags);
}

}  // extern "C"
