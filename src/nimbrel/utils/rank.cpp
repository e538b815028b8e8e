/*
 * Decides whether matrix rows are independent modulo q, with one elimination template run over two
 * kinds of numbers. eliminate does its arithmetic through an Ops object, BigOps for GMP integers
 * and WordOps for 64-bit words, so both overloads follow the same steps. Each overload gives it a
 * private copy to overwrite.
 */
#include "nimbrel/utils/rank.h"

namespace zelo::nimbrel::utils {

BigMatrix copyMat(const BigMatrix& mat) { return mat; }

namespace {

// Arithmetic modulo q on the two element types of the rank test.
struct BigOps {
  const mpz_class& q;
  mpz_class t;
  void Inv(mpz_class& out, const mpz_class& a) { mpz_invert(out.get_mpz_t(), a.get_mpz_t(), q.get_mpz_t()); }
  void MulInPlace(mpz_class& x, const mpz_class& f) {
    mpz_mul(x.get_mpz_t(), x.get_mpz_t(), f.get_mpz_t());
    mpz_fdiv_r(x.get_mpz_t(), x.get_mpz_t(), q.get_mpz_t());
  }
  // x = (x - f*y) mod q
  void SubMul(mpz_class& x, const mpz_class& f, const mpz_class& y) {
    mpz_submul(x.get_mpz_t(), f.get_mpz_t(), y.get_mpz_t());
    mpz_fdiv_r(x.get_mpz_t(), x.get_mpz_t(), q.get_mpz_t());
  }
};

struct WordOps {
  std::uint64_t q;
  std::uint64_t Mul(std::uint64_t a, std::uint64_t b) const {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b % q);
  }
  // By Fermat's little theorem a^(q-2) is the inverse of a nonzero a modulo a prime q; computed by
  // square-and-multiply.
  void Inv(std::uint64_t& out, std::uint64_t a) const {
    std::uint64_t r = 1;
    for (std::uint64_t e = q - 2; e > 0; e >>= 1, a = Mul(a, a))
      if (e & 1) r = Mul(r, a);
    out = r;
  }
  void MulInPlace(std::uint64_t& x, std::uint64_t f) const { x = Mul(x, f); }
  void SubMul(std::uint64_t& x, std::uint64_t f, std::uint64_t y) const {
    std::uint64_t p = Mul(f, y);
    // With x and p below q neither branch wraps: x = 3, p = 5, q = 97 gives 3 + 92 = 95, which is
    // -2 modulo 97.
    x = x >= p ? x - p : x + (q - p);
  }
};

// Full row rank by elimination: every row must find a pivot.
template <class T, class Ops>
bool eliminate(std::vector<std::vector<T>>& m, Ops& ops) {
  const std::size_t cols = m[0].size();
  T inv{}, f{};
  for (std::size_t i = 0; i < m.size(); ++i) {
    std::size_t pivot = 0;
    while (pivot < cols && m[i][pivot] == 0) ++pivot;
    // A row reduced to zero is a combination of the rows above. Modulo 97, {2, 4} scales by 49 to
    // {1, 2}, which cancels a second row {1, 2}.
    if (pivot == cols) return false;
    ops.Inv(inv, m[i][pivot]);
    for (T& x : m[i]) ops.MulInPlace(x, inv);
    for (std::size_t k = i + 1; k < m.size(); ++k) {
      if (m[k][pivot] == 0) continue;
      // A copy, because SubMul zeroes m[k][pivot] while later columns still need the factor.
      f = m[k][pivot];
      for (std::size_t c = 0; c < m[k].size(); ++c) ops.SubMul(m[k][c], f, m[i][c]);
    }
  }
  return true;
}

}  // namespace

bool GaussianEliminationModQ(const BigMatrix& mat, const mpz_class& q) {
  BigMatrix m = copyMat(mat);
  BigOps ops{q, {}};
  return eliminate(m, ops);
}

bool GaussianEliminationModQ(WordMatrix mat, std::uint64_t q) {
  WordOps ops{q};
  return eliminate(mat, ops);
}

}  // namespace zelo::nimbrel::utils
