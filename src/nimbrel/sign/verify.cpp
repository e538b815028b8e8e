#include <utility>

#include "math/ntt/subring/subring.h"
#include "mlwe/share/share.h"
#include "nimbrel/primitives/primitives.h"
#include "nimbrel/sign/sign.h"
#include "nimbrel/utils/rank.h"

namespace zelo::nimbrel::sign {

bool VerifyWithSuite(const hash::HashSuite* suite, const utils::RingRef& ringRef, const ring::Ring& r_xi,
                     const ring::Ring& r_nu, const PolyVector& z, const PolyMatrix& A, std::string_view mu,
                     const PolyVector& bTilde, ring::Poly& c, const PolyVector& roundedDelta) {
  const ring::Ring& r = *ringRef;
  PolyVector zCopy = z;
  PolyVector Az_bc = utils::InitializeVector(r, M);
  utils::MatrixVectorMul(r, A, zCopy, Az_bc);
  PolyVector bc = utils::RestoreVector(r, r_xi, bTilde, Xi);
  utils::ConvertVectorToNTT(r, bc);
  for (std::size_t k = 0; k < bc.size() && k < static_cast<std::size_t>(M); ++k) {
    r.MulCoeffsMontgomery(bc[k], c, bc[k]);
    r.Sub(Az_bc[k], bc[k], Az_bc[k]);
  }
  utils::ConvertVectorFromNTT(r, Az_bc);
  PolyVector roundedAz_bc = utils::RoundVector(r, r_nu, Az_bc, Nu);

  PolyVector Az_bc_Delta = utils::InitializeVector(r_nu, M);
  for (std::size_t k = 0; k < static_cast<std::size_t>(M); ++k)
    r_nu.Add(roundedAz_bc[k], roundedDelta[k], Az_bc_Delta[k]);

  ring::Poly cPrime = primitives::LowNormHash(suite, ringRef, A, bTilde, Az_bc_Delta, mu, Kappa);
  if (!r.Equal(c, cPrime)) return false;

  PolyVector Delta = utils::RestoreVector(r, r_nu, roundedDelta, Nu);
  utils::ConvertVectorFromNTT(r, zCopy);
  return CheckL2Norm(r, Delta, zCopy);
}

namespace {

using u128 = unsigned __int128;

// The squared-norm bound as a 128-bit word.
u128 boundWord() {
  u128 b = 0;
  for (const char* p = boundSquared; *p; ++p) b = b * 10 + static_cast<unsigned>(*p - '0');
  return b;
}

}  // namespace

// On words where the ring is the scheme's own (one modulus, Q): every centred value
// is at most Q/2 < 2^47 in size, so 2^20 squares sum exactly in 128 bits.
bool CheckL2Norm(const ring::Ring& r, const PolyVector& Delta, const PolyVector& z) {
  const std::size_t n = static_cast<std::size_t>(r.N());
  if (r.Level() == 0 && r.SubRings[0]->Modulus == Q && Delta.size() + z.size() <= (std::size_t{1} << 20) / n) {
    static const u128 bound = boundWord();
    u128 sum = 0;
    for (const PolyVector* v : {&Delta, &z}) {
      for (const ring::Poly& p : *v) {
        if (p.Coeffs.empty() || p.Coeffs[0].size() < n) errors::Stop("ring: polynomial shorter than the ring's degree");
        for (std::size_t j = 0; j < n; ++j) {
          std::uint64_t x = p.Coeffs[0][j];
          if (x >= Q) x %= Q;
          const std::uint64_t m = x > Q / 2 ? Q - x : x;
          sum += static_cast<u128>(m) * m;
        }
      }
    }
    return sum <= bound;
  }
  static const mpz_class bound(boundSquared);
  const mpz_class q(static_cast<unsigned long>(Q));
  const mpz_class halfQ(static_cast<unsigned long>(Q / 2));
  mpz_class sum = 0;
  std::vector<mpz_class> coeffs(static_cast<std::size_t>(r.N()));
  for (const PolyVector* v : {&Delta, &z}) {
    for (const ring::Poly& p : *v) {
      r.PolyToBigint(p, 1, coeffs);
      for (mpz_class& x : coeffs) {
        if (x > halfQ) x -= q;
        sum += x * x;
      }
    }
  }
  return sum <= bound;
}

namespace {

// Arithmetic modulo an odd q on words in [0, q): Montgomery products, which carry a
// factor 2^-64 that never makes a non-zero value zero.
struct Montgomery {
  std::uint64_t q, qInv;
  std::uint64_t Mul(std::uint64_t a, std::uint64_t b) const { return subring::MRed(a, b, q, qInv); }
  // p * x - f * y, up to the factor 2^-64.
  std::uint64_t Cross(std::uint64_t p, std::uint64_t x, std::uint64_t f, std::uint64_t y) const {
    std::uint64_t a = Mul(p, x), b = Mul(f, y);
    return a >= b ? a - b : a + (q - b);
  }
};

// Whether the rows x cols matrix m (row-major, entries in [0, q)) has full row rank,
// by fraction-free elimination: a later row loses the pivot column of row i through
// row_k = p * row_k - f * row_i (the whole row) with p the pivot and f its entry
// there, which scales the row by p != 0 and needs no inverse. Pivots are chosen as by
// utils::GaussianEliminationModQ (first non-zero column of each row in turn).
bool fullRowRank(std::uint64_t* m, std::size_t rows, std::size_t cols, const Montgomery& mont) {
  for (std::size_t i = 0; i < rows; ++i) {
    std::uint64_t* ri = m + i * cols;
    std::size_t pivot = 0;
    while (pivot < cols && ri[pivot] == 0) ++pivot;
    if (pivot == cols) return false;
    const std::uint64_t p = ri[pivot];
    for (std::size_t k = i + 1; k < rows; ++k) {
      std::uint64_t* rk = m + k * cols;
      const std::uint64_t f = rk[pivot];
      if (f == 0) continue;
      for (std::size_t c = 0; c < cols; ++c) rk[c] = mont.Cross(p, rk[c], f, ri[c]);
    }
  }
  return true;
}

// Whether the leading rows x rows block of m (row stride cols) is invertible, by
// fraction-free elimination with row exchanges; an invertible block gives the whole
// matrix full row rank.
bool leadingBlockInvertible(const std::uint64_t* m, std::size_t rows, std::size_t cols, const Montgomery& mont) {
  std::uint64_t b[8][8];
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < rows; ++c) b[r][c] = m[r * cols + c];
  for (std::size_t c = 0; c < rows; ++c) {
    std::size_t r = c;
    while (r < rows && b[r][c] == 0) ++r;
    if (r == rows) return false;
    if (r != c)
      for (std::size_t x = c; x < rows; ++x) std::swap(b[r][x], b[c][x]);
    const std::uint64_t p = b[c][c];
    for (std::size_t k = c + 1; k < rows; ++k) {
      const std::uint64_t f = b[k][c];
      if (f == 0) continue;
      for (std::size_t x = c + 1; x < rows; ++x) b[k][x] = mont.Cross(p, b[k][x], f, b[c][x]);
    }
  }
  return true;
}

}  // namespace

// At each evaluation point the leading block decides almost always; the full
// elimination runs only where that block is singular, so the verdict is that of the
// full elimination everywhere.
bool FullRankCheck(const PolyMatrix& D, const ring::Ring& r) {
  const auto phi = static_cast<std::size_t>(r.N());
  const std::uint64_t q = r.SubRings[0]->Modulus;
  const std::size_t rows = D.size();
  const std::size_t cols = rows == 0 || D[0].empty() ? 0 : D[0].size() - 1;
  bool rectangular = q % 2 == 1 && cols > 0;
  for (const PolyVector& row : D) rectangular = rectangular && row.size() == cols + 1;
  if (!rectangular) {
    // Ragged, empty or of an even modulus: entry by entry, as the rows come.
    utils::WordMatrix Mi(rows);
    for (std::size_t i = 0; i < phi; ++i) {
      for (std::size_t row = 0; row < rows; ++row) {
        Mi[row].clear();
        for (std::size_t col = 1; col < D[row].size(); ++col) Mi[row].push_back(D[row][col].Coeffs[0][i] % q);
      }
      if (!utils::GaussianEliminationModQ(Mi, q)) return false;
    }
    return true;
  }
  const Montgomery mont{q, subring::GenMRedConstant(q)};
  std::vector<std::uint64_t> m(rows * cols);
  for (std::size_t i = 0; i < phi; ++i) {
    for (std::size_t row = 0; row < rows; ++row)
      for (std::size_t col = 0; col < cols; ++col) {
        std::uint64_t x = D[row][col + 1].Coeffs[0][i];
        m[row * cols + col] = x < q ? x : x % q;
      }
    if (rows <= 8 && rows <= cols && leadingBlockInvertible(m.data(), rows, cols, mont)) continue;
    if (!fullRowRank(m.data(), rows, cols, mont)) return false;
  }
  return true;
}

}  // namespace zelo::nimbrel::sign
