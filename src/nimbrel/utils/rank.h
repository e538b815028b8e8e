// The modular rank test: whether the rows of a matrix are linearly independent
// modulo a prime, on big integers or on 64-bit words.
#pragma once

#include <cstdint>
#include <vector>

#include <gmpxx.h>

namespace zelo::nimbrel::utils {

using BigMatrix = std::vector<std::vector<mpz_class>>;

BigMatrix copyMat(const BigMatrix& mat);

// Whether the rows of mat are linearly independent modulo the prime q (full row
// rank), by Gaussian elimination on a copy. mat must not be empty, its entries
// reduced modulo q.
bool GaussianEliminationModQ(const BigMatrix& mat, const mpz_class& q);

// The same test on 64-bit words, for a prime q < 2^63 (the signers' rank test).
using WordMatrix = std::vector<std::vector<std::uint64_t>>;
bool GaussianEliminationModQ(WordMatrix mat, std::uint64_t q);

}  // namespace zelo::nimbrel::utils
