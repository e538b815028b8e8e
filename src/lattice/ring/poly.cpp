/*
 * Allocates, resizes and copies polynomials held as rows of residues; Copy lets Resize settle the
 * row count first, so one index serves both matrices.
 */
#include "lattice/ring/poly.h"

#include <algorithm>

namespace zelo::ring {

Poly NewPoly(int N, int level) {
  Poly p;
  p.Coeffs.assign(static_cast<std::size_t>(level + 1), structs::Vector<std::uint64_t>(static_cast<std::size_t>(N)));
  return p;
}

void Poly::Resize(int level) {
  std::size_t rows = static_cast<std::size_t>(std::max(level + 1, 0));
  if (rows <= Coeffs.size()) {
    Coeffs.resize(rows);
    return;
  }
  std::size_t n = Coeffs.empty() ? 0 : Coeffs[0].size();
  Coeffs.resize(rows, structs::Vector<std::uint64_t>(n));
}

void Poly::Copy(const Poly& p1) {
  if (this == &p1) return;
  Resize(p1.Level());
  for (std::size_t i = 0; i < p1.Coeffs.size(); ++i) {
    // The shorter length wins: a longer destination row keeps its old tail.
    std::size_t n = std::min(Coeffs[i].size(), p1.Coeffs[i].size());
    std::copy_n(p1.Coeffs[i].begin(), n, Coeffs[i].begin());
  }
}

}  // namespace zelo::ring
