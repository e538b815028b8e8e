// The wrapper's own C functions over libsecp256k1's public interface. Each returns
// 1 on success and 0 on failure; none allocates.
#pragma once

#include <secp256k1.h>

extern "C" {

// A context for signing and verifying, after the library's self-test, randomised
// with 32 bytes from the secure random source.
secp256k1_context* secp256k1_context_create_sign_verify(void);

// point (X ‖ Y, 32 bytes each, big-endian) := scalar · point, in constant time.
// Fails for a point that is not on the curve, and for a scalar that is zero or not
// below the group order.
int secp256k1_ext_scalar_mul(const secp256k1_context* ctx, unsigned char point[64],
                             const unsigned char scalar[32]);

// output := the uncompressed key that signed msg32 with sig65 (r ‖ s ‖ recovery id).
int secp256k1_ext_ecdsa_recover(const secp256k1_context* ctx, unsigned char output[65],
                                const unsigned char sig65[65], const unsigned char msg32[32]);

// Whether sig64 (r ‖ s, lower S only) signs msg32 under the encoded public key.
int secp256k1_ext_ecdsa_verify(const secp256k1_context* ctx, const unsigned char sig64[64],
                               const unsigned char msg32[32], const unsigned char* pubkey,
                               size_t pubkey_len);

// Parses a public key and serialises it again: compressed for an output of 33
// bytes, else uncompressed (the output must then hold 65).
int secp256k1_ext_reencode_pubkey(const secp256k1_context* ctx, unsigned char* output, size_t output_len,
                                  const unsigned char* pubkey, size_t pubkey_len);

}  // extern "C"

namespace zelo::secp256k1 {

// The handler installed as the context's illegal-argument callback; the glue
// reports its own argument checks through it.
[[noreturn]] void IllegalArgument(const char* message, void* data);
[[noreturn]] void InternalError(const char* message, void* data);

}  // namespace zelo::secp256k1
