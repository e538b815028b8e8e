// Vectors and matrices of polynomials for the Nimbrel scheme: products and sums,
// sampling, moving in and out of NTT and Montgomery form, and the rounding that
// compresses polynomials into the small rings.
#pragma once

#include <cstdint>
#include <memory>

#include "lattice/ring/ring.h"
#include "lattice/ring/sampler.h"
#include "lattice/utils/structs/structs.h"

namespace zelo::nimbrel::utils {

inline constexpr int logN = 8;  // every polynomial of the scheme has 2^logN coefficients

// Rings are shared: the samplers keep a reference to theirs.
using RingRef = std::shared_ptr<const ring::Ring>;
using PolyVector = structs::Vector<ring::Poly>;
using PolyMatrix = structs::Matrix<ring::Poly>;

// Zero vectors and matrices of polynomials of r.
PolyVector InitializeVector(const ring::Ring& r, std::size_t length);
PolyMatrix InitializeMatrix(const ring::Ring& r, std::size_t rows, std::size_t cols);

// result[i] += sum_j M[i][j] * vec[j] (coefficient-wise Montgomery products).
void MatrixVectorMul(const ring::Ring& r, const PolyMatrix& M, const PolyVector& vec, PolyVector& result);
// result += M1 * M2. Mismatched sizes end the program (status 1) with the local date
// and time, "YYYY/MM/DD hh:mm:ss ", and "Matrix dimensions are not compatible for
// multiplication." on standard error.
void MatrixMatrixMul(const ring::Ring& r, const PolyMatrix& M1, const PolyMatrix& M2, PolyMatrix& result);
// result = M1 + M2 entry by entry; result may be an operand. Mismatched sizes end
// the program the same way with "Matrix dimensions must match for element-wise
// addition.".
void MatrixAdd(const ring::Ring& r, const PolyMatrix& M1, const PolyMatrix& M2, PolyMatrix& result);

// Entry by entry: out = a + b, out = a - b, out = a * b (Montgomery).
void VectorAdd(const ring::Ring& r, const PolyVector& a, const PolyVector& b, PolyVector& out);
void VectorSub(const ring::Ring& r, const PolyVector& a, const PolyVector& b, PolyVector& out);
void VectorPolyMul(const ring::Ring& r, const PolyVector& a, const PolyVector& b, PolyVector& out);

// length fresh polynomials from the sampler, each optionally taken to NTT form and
// then to Montgomery form; a matrix is drawn row by row.
PolyVector SamplePolyVector(const ring::Ring& r, std::size_t length, ring::Sampler& sampler, bool NTT,
                            bool montgomery);
PolyMatrix SamplePolyMatrix(const ring::Ring& r, std::size_t rows, std::size_t cols, ring::Sampler& sampler,
                            bool NTT, bool montgomery);

// In place: to NTT then Montgomery form; out of Montgomery form then back from NTT.
void ConvertVectorToNTT(const ring::Ring& r, PolyVector& vec);
void ConvertVectorFromNTT(const ring::Ring& r, PolyVector& vec);

// A polynomial of newRing whose coefficient i is round(x_i / 2^k) reduced modulo
// newRing's modulus, x_i being coefficient i of poly. The reduction keeps the value a
// residue of newRing: rounding a value near Q up to 2^(48-k) gives 0, the same value
// that the value's integer form (and so the signature blob) carries.
ring::Poly RoundCoefficients(const ring::Ring& r, const ring::Ring& newRing, const ring::Poly& poly,
                             std::uint64_t k);
PolyVector RoundVector(const ring::Ring& r, const ring::Ring& newRing, const PolyVector& v, std::uint64_t k);
// A polynomial of r whose coefficient i is x_i << k (0 for k >= 64).
ring::Poly RestoreCoefficients(const ring::Ring& r, const ring::Poly& poly, std::uint64_t k);
PolyVector RestoreVector(const ring::Ring& r, const ring::Ring& newRing, const PolyVector& v, std::uint64_t k);

// Overwrite secret polynomials with zeros.
void Wipe(ring::Poly& p);
void Wipe(PolyVector& v);
void Wipe(PolyMatrix& m);

}  // namespace zelo::nimbrel::utils
