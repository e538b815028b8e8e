/*
 * Signs, recovers and verifies with two library contexts, each built once under its own once_flag.
 * Init must run first: it builds the shared context, which Context hands out for key checks,
 * recovery and verification. The first signature clones that context and blinds the clone, which
 * later signatures reuse. The public calls check lengths before passing raw pointers on, because
 * the C functions cannot see how long a buffer is.
 */
#include "crypto/secp256k1/secp256k1.h"

#include <array>
#include <mutex>
#include <optional>

#include <secp256k1_recovery.h>

#include "base/bytes.h"
#include "base/ct.h"
#include "crypto/cb58/cb58.h"
#include "crypto/secp256k1/context.h"
#include "crypto/secp256k1/glue.h"

namespace zelo::secp256k1 {

namespace {
secp256k1_context* context = nullptr;
std::once_flag init_once;
// Written only inside the call_once in SigningContext, and left null in a process that never
// signs.
secp256k1_context* signingContext = nullptr;
std::once_flag signing_once;

// The context that signs: a copy of the shared one whose generator blinding is
// randomised with 32 secure random bytes, made on the first signature.
const secp256k1_context* SigningContext() {
  const secp256k1_context* shared = Context();
  std::call_once(signing_once, [shared] {
    // Randomising changes a context, which must not happen while other threads use it, so a
    // private clone is changed instead. The clone also takes over the callbacks that Init
    // installed.
    secp256k1_context* ctx = secp256k1_context_clone(shared);
    std::array<unsigned char, 32> seed;
    base::RandomBytes(seed);
    int ok = secp256k1_context_randomize(ctx, seed.data());
    // Wiped before ok is tested, so the seed is cleared on both outcomes.
    base::Wipe(seed.data(), seed.size());
    if (!ok) errors::Stop("internal error: context randomisation failed");
    // Stored only after the blinding has succeeded.
    signingContext = ctx;
  });
  return signingContext;
}
}  // namespace

// Kept for callers that check key lengths; nothing here returns them yet.
Error errInvalidPrivateKeyLength;
Error errInvalidPublicKeyLength;
// Holds no value until Init runs.
std::optional<RecoverCache> recoverCache;

void IllegalArgument(const char* message, void*) { errors::Stop(fmt::format("illegal argument: {}", message)); }

void InternalError(const char* message, void*) { errors::Stop(fmt::format("internal error: {}", message)); }

void Init() {
  // A second caller that arrives during the first run waits here until the callbacks are installed
  // too.
  std::call_once(init_once, [] {
    errInvalidPrivateKeyLength = errors::Errorf("private key has unexpected length, expected {}", PrivateKeyLen);
    errInvalidPublicKeyLength = errors::Errorf("public key has unexpected length, expected {}", PublicKeyLen);
    recoverCache.emplace();
    S256();
    context = secp256k1_context_create_sign_verify();
    secp256k1_context_set_illegal_callback(context, IllegalArgument, nullptr);
    secp256k1_context_set_error_callback(context, InternalError, nullptr);
  });
}

const secp256k1_context* Context() {
  if (context == nullptr) errors::Stop("secp256k1: Init has not run");
  return context;
}

Result<Bytes> Sign(ByteView msg, ByteView seckey) {
  if (msg.size() != 32) return std::unexpected(ErrInvalidMsgLen);
  if (seckey.size() != PrivateKeyLen) return std::unexpected(ErrInvalidKey);
  // Whether the key is a valid scalar is the call's public outcome.
  int valid = secp256k1_ec_seckey_verify(Context(), seckey.data());
  base::Declassify(&valid, sizeof valid);
  if (!valid) return std::unexpected(ErrInvalidKey);
  secp256k1_ecdsa_recoverable_signature sig;
  // Only this call multiplies the generator by a secret, so only it takes the blinded context.
  // With RFC 6979 and no extra data, the same key and message give the same signature each time.
  int signed_ok = secp256k1_ecdsa_sign_recoverable(SigningContext(), &sig, msg.data(), seckey.data(),
                                                   secp256k1_nonce_function_rfc6979, nullptr);
  // The signature, and whether there is one, are the call's public outcome.
  base::Declassify(&signed_ok, sizeof signed_ok);
  base::Declassify(&sig, sizeof sig);
  if (!signed_ok) return std::unexpected(ErrSignFailed);
  Bytes out(SignatureLen);
  int recid = 0;
  // Writes R ‖ S to bytes 0 to 63 and gives the recovery id separately; it becomes byte 64.
  secp256k1_ecdsa_recoverable_signature_serialize_compact(Context(), out.data(), &recid, &sig);
  out[64] = static_cast<std::uint8_t>(recid);
  return out;
}

Result<Bytes> RecoverPubkey(ByteView msg, ByteView sig) {
  if (msg.size() != 32) return std::unexpected(ErrInvalidMsgLen);
  if (sig.size() != SignatureLen) return std::unexpected(ErrInvalidSignatureLen);
  // Refused here as an ordinary error, because the parser behind the glue would send such an id to
  // the illegal-argument callback and end the program.
  if (sig[64] >= 4) return std::unexpected(ErrInvalidRecoveryID);
  Bytes pubkey(65);
  if (secp256k1_ext_ecdsa_recover(Context(), pubkey.data(), sig.data(), msg.data()) != 1) {
    return std::unexpected(ErrRecoverFailed);
  }
  return pubkey;
}

bool VerifySignature(ByteView pubkey, ByteView msg, ByteView signature) {
  // An empty key may have a null data pointer, which the library treats as an illegal argument, so
  // it is turned away first. Malformed input and a wrong signature both give false.
  if (msg.size() != 32 || signature.size() != 64 || pubkey.empty()) return false;
  return secp256k1_ext_ecdsa_verify(Context(), signature.data(), msg.data(), pubkey.data(), pubkey.size()) == 1;
}

std::string PublicKey::String() const {
  if (pk == nullptr) return "null";
  // A failed encoding prints as empty text.
  return cb58::Encode(bytes).value_or("");
}

}  // namespace zelo::secp256k1
