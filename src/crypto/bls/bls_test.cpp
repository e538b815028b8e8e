/*
 * Runs Init and compares both stored tags with their full text, as strings so that a mismatch
 * prints readably.
 */
#include <gtest/gtest.h>

#include "crypto/bls/bls.h"

namespace zelo::bls {
namespace {

TEST(Init, CiphersuiteTags) {
  Init();
  const auto& s = ciphersuiteBytes();
  EXPECT_EQ(std::string(s[CiphersuiteSignature].begin(), s[CiphersuiteSignature].end()),
            "BLS_SIG_BLS12381G2_XMD:SHA-256_SSWU_RO_POP_");
  EXPECT_EQ(std::string(s[CiphersuiteProofOfPossession].begin(), s[CiphersuiteProofOfPossession].end()),
            "BLS_POP_BLS12381G2_XMD:SHA-256_SSWU_RO_POP_");
}

}  // namespace
}  // namespace zelo::bls
