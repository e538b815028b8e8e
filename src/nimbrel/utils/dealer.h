// The dealer's pre-computed randomness, the modular rank test and the dated fatal
// line of the Nimbrel helpers.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <gmpxx.h>

#include "base/bytes.h"

namespace zelo::nimbrel::utils {

inline constexpr int logN = 8;

// The dealer buffer: process-wide, one dealing at a time. PrecomputeRandomness
// replaces it; GetRandomInt and GetRandomBytes hand out its bytes in order, and
// RandomnessIndex counts the bytes handed out.
inline Bytes PrecomputedRandomness;
inline std::size_t RandomnessIndex = 0;

// Fills the dealer buffer with the first size bytes of the BLAKE3 extendable output
// of key (plain hashing mode) and rewinds it. The previous buffer is wiped.
void PrecomputeRandomness(std::size_t size, ByteView key);

// The next L bytes of the dealer buffer as a big-endian integer, reduced mod q, where
// L is the byte length of q (7 for the scheme's Q).
mpz_class GetRandomInt(const mpz_class& q);

// A copy of the next n bytes of the dealer buffer; the caller owns it, so it stays
// valid when a later dealing replaces the buffer.
Bytes GetRandomBytes(std::size_t n);

// Wipes the dealer buffer in place (its size and index stay as they are).
void WipeRandomness();

// Overwrites the limbs of an integer that held a secret and sets it to 0.
void WipeInt(mpz_class& x);

using BigMatrix = std::vector<std::vector<mpz_class>>;

BigMatrix copyMat(const BigMatrix& mat);

// Whether the rows of mat are linearly independent modulo the prime q (full row
// rank), by Gaussian elimination on a copy. mat must not be empty, its entries
// reduced modulo q.
bool GaussianEliminationModQ(const BigMatrix& mat, const mpz_class& q);

// The same test on 64-bit words, for a prime q < 2^63 (the signers' rank test).
using WordMatrix = std::vector<std::vector<std::uint64_t>>;
bool GaussianEliminationModQ(WordMatrix mat, std::uint64_t q);

// Writes the message, preceded by the local date and time as "YYYY/MM/DD hh:mm:ss ",
// to standard error and ends the program with status 1.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace zelo::nimbrel::utils
