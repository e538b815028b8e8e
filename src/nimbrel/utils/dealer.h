// The dealer's pre-computed randomness: one process-wide buffer that a dealing
// fills from its key and then hands out front to back.
#pragma once

#include <cstdint>

#include <gmpxx.h>

#include "base/bytes.h"

namespace zelo::nimbrel::utils {

// The dealer buffer: process-wide, one dealing at a time. PrecomputeRandomness
// replaces it; GetRandomInt and GetRandomBytes hand out its bytes in order, and
// RandomnessIndex counts the bytes handed out. Reading past its end stops the
// program: the dealing sizes it for everything it reads.
inline Bytes PrecomputedRandomness;
inline std::size_t RandomnessIndex = 0;

// Fills the dealer buffer with the first size bytes of the BLAKE3 extendable output
// of key (plain hashing mode) and rewinds it. The previous buffer is wiped.
void PrecomputeRandomness(std::size_t size, ByteView key);

// The bytes one GetRandomInt(q) takes from the buffer: the byte length of q (7 for
// the scheme's Q). What sizes the buffer counts its draws with this.
std::size_t RandomIntSize(const mpz_class& q);

// The next RandomIntSize(q) bytes of the dealer buffer as a big-endian integer,
// reduced mod q.
mpz_class GetRandomInt(const mpz_class& q);

// A copy of the next n bytes of the dealer buffer; the caller owns it, so it stays
// valid when a later dealing replaces the buffer.
Bytes GetRandomBytes(std::size_t n);

// Wipes the dealer buffer in place (its size and index stay as they are).
void WipeRandomness();

// Overwrites the limbs of an integer that held a secret (a share drawn from the
// buffer, a coefficient of the secret) and sets it to 0.
void WipeInt(mpz_class& x);

}  // namespace zelo::nimbrel::utils
