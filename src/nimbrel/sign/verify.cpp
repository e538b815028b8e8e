#include "mlwe/share/share.h"
#include "nimbrel/primitives/primitives.h"
#include "nimbrel/sign/sign.h"
#include "nimbrel/utils/dealer.h"

namespace zelo::sign {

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

bool CheckL2Norm(const ring::Ring& r, const PolyVector& Delta, const PolyVector& z) {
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

bool FullRankCheck(const PolyMatrix& D, const ring::Ring& r) {
  const auto phi = static_cast<std::size_t>(r.N());
  const std::uint64_t q = r.SubRings[0]->Modulus;
  utils::WordMatrix Mi(D.size());
  for (std::size_t i = 0; i < phi; ++i) {
    for (std::size_t row = 0; row < D.size(); ++row) {
      Mi[row].clear();
      for (std::size_t col = 1; col < D[row].size(); ++col) Mi[row].push_back(D[row][col].Coeffs[0][i] % q);
    }
    if (!utils::GaussianEliminationModQ(Mi, q)) return false;
  }
  return true;
}

}  // namespace zelo::sign
