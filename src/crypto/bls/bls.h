// BLS12-381 signature constants: key and signature sizes and the two
// ciphersuite domain-separation tags. Only the start-up runs in these programs.
#pragma once

#include <array>

#include "base/bytes.h"

namespace zelo::bls {

inline constexpr int SecretKeyLen = 32;
inline constexpr int PublicKeyLen = 48;
inline constexpr int SignatureLen = 96;

inline constexpr int CiphersuiteSignature = 0;
inline constexpr int CiphersuiteProofOfPossession = 1;

// The tags' bytes by ciphersuite index, filled by Init.
const std::array<Bytes, 2>& ciphersuiteBytes();

// Start-up. Idempotent.
void Init();

}  // namespace zelo::bls
