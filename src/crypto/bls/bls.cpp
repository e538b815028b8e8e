/*
 * Keeps the two ciphersuite tags as byte strings in one static array, whose entries are empty
 * until Init fills them, so Init must come before ciphersuiteBytes is used.
 */
#include "crypto/bls/bls.h"

#include <mutex>
#include <string_view>

namespace zelo::bls {
namespace {

std::array<Bytes, 2> suites;

Bytes Of(std::string_view s) { return Bytes(s.begin(), s.end()); }

}  // namespace

const std::array<Bytes, 2>& ciphersuiteBytes() { return suites; }

void Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    suites[CiphersuiteSignature] = Of("BLS_SIG_BLS12381G2_XMD:SHA-256_SSWU_RO_POP_");
    suites[CiphersuiteProofOfPossession] = Of("BLS_POP_BLS12381G2_XMD:SHA-256_SSWU_RO_POP_");
  });
}

}  // namespace zelo::bls
