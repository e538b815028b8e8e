#include "nimbrel/utils/poly.h"

#include "base/bytes.h"
#include "nimbrel/utils/dealer.h"

namespace zelo::utils {

PolyVector InitializeVector(const ring::Ring& r, std::size_t length) {
  PolyVector v;
  v.reserve(length);
  for (std::size_t i = 0; i < length; ++i) v.push_back(r.NewPoly());
  return v;
}

PolyMatrix InitializeMatrix(const ring::Ring& r, std::size_t rows, std::size_t cols) {
  PolyMatrix m;
  m.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) m.push_back(InitializeVector(r, cols));
  return m;
}

void MatrixVectorMul(const ring::Ring& r, const PolyMatrix& M, const PolyVector& vec, PolyVector& result) {
  for (std::size_t i = 0; i < M.size(); ++i)
    for (std::size_t j = 0; j < M[i].size(); ++j) r.MulCoeffsMontgomeryThenAdd(M[i][j], vec[j], result[i]);
}

void MatrixMatrixMul(const ring::Ring& r, const PolyMatrix& M1, const PolyMatrix& M2, PolyMatrix& result) {
  if (M1.empty() || M2.empty() || M1[0].size() != M2.size())
    Fatal("Matrix dimensions are not compatible for multiplication.");
  for (std::size_t i = 0; i < M1.size(); ++i)
    for (std::size_t j = 0; j < M2[0].size(); ++j)
      for (std::size_t k = 0; k < M1[0].size(); ++k) r.MulCoeffsMontgomeryThenAdd(M1[i][k], M2[k][j], result[i][j]);
}

void MatrixAdd(const ring::Ring& r, const PolyMatrix& M1, const PolyMatrix& M2, PolyMatrix& result) {
  if (M1.empty() || M2.empty() || M1.size() != M2.size() || M1[0].size() != M2[0].size())
    Fatal("Matrix dimensions must match for element-wise addition.");
  for (std::size_t i = 0; i < M1.size(); ++i)
    for (std::size_t j = 0; j < M1[0].size(); ++j) r.Add(M1[i][j], M2[i][j], result[i][j]);
}

void VectorAdd(const ring::Ring& r, const PolyVector& a, const PolyVector& b, PolyVector& out) {
  for (std::size_t i = 0; i < a.size(); ++i) r.Add(a[i], b[i], out[i]);
}

void VectorSub(const ring::Ring& r, const PolyVector& a, const PolyVector& b, PolyVector& out) {
  for (std::size_t i = 0; i < a.size(); ++i) r.Sub(a[i], b[i], out[i]);
}

void VectorPolyMul(const ring::Ring& r, const PolyVector& a, const PolyVector& b, PolyVector& out) {
  for (std::size_t i = 0; i < a.size(); ++i) r.MulCoeffsMontgomery(a[i], b[i], out[i]);
}

namespace {

ring::Poly SamplePoly(const ring::Ring& r, ring::Sampler& sampler, bool NTT, bool montgomery) {
  ring::Poly p = sampler.ReadNew();
  if (NTT) r.NTT(p, p);
  if (montgomery) r.MForm(p, p);
  return p;
}

}  // namespace

PolyVector SamplePolyVector(const ring::Ring& r, std::size_t length, ring::Sampler& sampler, bool NTT,
                            bool montgomery) {
  PolyVector v;
  v.reserve(length);
  for (std::size_t i = 0; i < length; ++i) v.push_back(SamplePoly(r, sampler, NTT, montgomery));
  return v;
}

PolyMatrix SamplePolyMatrix(const ring::Ring& r, std::size_t rows, std::size_t cols, ring::Sampler& sampler,
                            bool NTT, bool montgomery) {
  PolyMatrix m;
  m.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) m.push_back(SamplePolyVector(r, cols, sampler, NTT, montgomery));
  return m;
}

void ConvertVectorToNTT(const ring::Ring& r, PolyVector& vec) {
  for (ring::Poly& p : vec) {
    r.NTT(p, p);
    r.MForm(p, p);
  }
}

void ConvertVectorFromNTT(const ring::Ring& r, PolyVector& vec) {
  for (ring::Poly& p : vec) {
    r.IMForm(p, p);
    r.INTT(p, p);
  }
}

ring::Poly RoundCoefficients(const ring::Ring&, const ring::Ring& newRing, const ring::Poly& poly,
                             std::uint64_t k) {
  ring::Poly out = newRing.NewPoly();
  const std::uint64_t q = newRing.SubRings[0]->Modulus;
  const auto& in = poly.Coeffs[0];
  auto& dst = out.Coeffs[0];
  for (std::size_t i = 0; i < dst.size(); ++i) {
    std::uint64_t x = in[i];
    std::uint64_t y = k == 0 ? x : k >= 64 ? 0 : (x + (std::uint64_t{1} << (k - 1))) >> k;
    dst[i] = y % q;
  }
  return out;
}

PolyVector RoundVector(const ring::Ring& r, const ring::Ring& newRing, const PolyVector& v, std::uint64_t k) {
  PolyVector out;
  out.reserve(v.size());
  for (const ring::Poly& p : v) out.push_back(RoundCoefficients(r, newRing, p, k));
  return out;
}

ring::Poly RestoreCoefficients(const ring::Ring& r, const ring::Poly& poly, std::uint64_t k) {
  ring::Poly out = r.NewPoly();
  const auto& in = poly.Coeffs[0];
  auto& dst = out.Coeffs[0];
  for (std::size_t i = 0; i < dst.size(); ++i) dst[i] = k >= 64 ? 0 : in[i] << k;
  return out;
}

PolyVector RestoreVector(const ring::Ring& r, const ring::Ring&, const PolyVector& v, std::uint64_t k) {
  PolyVector out;
  out.reserve(v.size());
  for (const ring::Poly& p : v) out.push_back(RestoreCoefficients(r, p, k));
  return out;
}

void Wipe(ring::Poly& p) {
  for (auto& row : p.Coeffs) base::Wipe(std::span(row.data(), row.size()));
}

void Wipe(PolyVector& v) {
  for (ring::Poly& p : v) Wipe(p);
}

void Wipe(PolyMatrix& m) {
  for (PolyVector& row : m) Wipe(row);
}

}  // namespace zelo::utils
