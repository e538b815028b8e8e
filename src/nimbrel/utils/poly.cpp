#include "nimbrel/utils/poly.h"

#include <algorithm>
#include <span>

#include "base/bytes.h"
#include "math/ntt/subring/subring.h"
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

namespace {

using u128 = unsigned __int128;

// Whether every word of the polynomials is below q (one-level polynomials of N words).
template <class Polys>
bool below(const Polys& polys, std::uint64_t q, std::size_t N) {
  for (const ring::Poly& p : polys) {
    if (p.Coeffs.size() != 1 || p.Coeffs[0].size() != N) return false;
    std::uint64_t any = 0;
    for (std::uint64_t x : p.Coeffs[0]) any |= x >= q;
    if (any) return false;
  }
  return true;
}

// Products summed before they are reduced. With operands and targets below q the
// chain of MulCoeffsMontgomeryThenAdd gives, at every step, the residue below q of
// the target plus the products times 2^-64; here the products are summed exactly in
// 128 bits and reduced once, which gives that same residue.
class Dot {
 public:
  // Whether the sums of `terms` products of words below q stay below q * 2^64, as
  // one Montgomery reduction needs, for a one-level ring r.
  static bool Fits(const ring::Ring& r, std::size_t terms) {
    if (r.Level() != 0 || terms == 0) return false;
    const std::uint64_t q = r.SubRings[0]->Modulus;
    return q % 2 == 1 && static_cast<u128>(q - 1) * (q - 1) < (static_cast<u128>(q) << 64) / terms;
  }

  explicit Dot(const ring::Ring& r)
      : q_(r.SubRings[0]->Modulus), qInv_(r.SubRings[0]->MRedConstant), n_(static_cast<std::size_t>(r.N())) {}

  void Add(const ring::Poly& a, const ring::Poly& b) {
    a_.push_back(a.Coeffs[0].data());
    b_.push_back(b.Coeffs[0].data());
  }
  // out += the sum of the products times 2^-64, mod q; the terms are then dropped.
  void AddTo(ring::Poly& out) {
    std::uint64_t* o = out.Coeffs[0].data();
    const std::size_t terms = a_.size();
    // Four coefficients at a time, so that each term's rows are looked up once per four.
    std::size_t c = 0;
    for (; c + 4 <= n_; c += 4) {
      u128 acc[4] = {};
      for (std::size_t k = 0; k < terms; ++k) {
        const std::uint64_t* x = a_[k] + c;
        const std::uint64_t* y = b_[k] + c;
        for (int l = 0; l < 4; ++l) acc[l] += static_cast<u128>(x[l]) * y[l];
      }
      for (int l = 0; l < 4; ++l) o[c + l] = reduceAdd(acc[l], o[c + l]);
    }
    for (; c < n_; ++c) {
      u128 acc = 0;
      for (std::size_t k = 0; k < terms; ++k) acc += static_cast<u128>(a_[k][c]) * b_[k][c];
      o[c] = reduceAdd(acc, o[c]);
    }
    a_.clear();
    b_.clear();
  }

 private:
  // (out + acc * 2^-64) mod q, for out below q and acc below q * 2^64.
  std::uint64_t reduceAdd(u128 acc, std::uint64_t out) const {
    const auto lo = static_cast<std::uint64_t>(acc), hi = static_cast<std::uint64_t>(acc >> 64);
    const std::uint64_t mq = subring::MulHi(lo * qInv_, q_);
    const std::uint64_t v = hi >= mq ? hi - mq : hi - mq + q_;
    return subring::CRed(out + v, q_);
  }

  std::uint64_t q_, qInv_;
  std::size_t n_;
  std::vector<const std::uint64_t*> a_, b_;
};

}  // namespace

void MatrixVectorMul(const ring::Ring& r, const PolyMatrix& M, const PolyVector& vec, PolyVector& result) {
  std::size_t terms = 0;
  for (const PolyVector& row : M) terms = std::max(terms, row.size());
  const std::size_t N = static_cast<std::size_t>(r.N());
  if (Dot::Fits(r, terms) && vec.size() >= terms && result.size() >= M.size() && below(vec, r.SubRings[0]->Modulus, N) &&
      below(std::span(result.data(), M.size()), r.SubRings[0]->Modulus, N) &&
      std::all_of(M.begin(), M.end(), [&](const PolyVector& row) { return below(row, r.SubRings[0]->Modulus, N); })) {
    Dot dot(r);
    for (std::size_t i = 0; i < M.size(); ++i) {
      for (std::size_t j = 0; j < M[i].size(); ++j) dot.Add(M[i][j], vec[j]);
      dot.AddTo(result[i]);
    }
    return;
  }
  for (std::size_t i = 0; i < M.size(); ++i)
    for (std::size_t j = 0; j < M[i].size(); ++j) r.MulCoeffsMontgomeryThenAdd(M[i][j], vec[j], result[i]);
}

void MatrixMatrixMul(const ring::Ring& r, const PolyMatrix& M1, const PolyMatrix& M2, PolyMatrix& result) {
  if (M1.empty() || M2.empty() || M1[0].size() != M2.size())
    Fatal("Matrix dimensions are not compatible for multiplication.");
  const std::size_t N = static_cast<std::size_t>(r.N());
  auto allBelow = [&](const PolyMatrix& m, std::size_t rows, std::size_t cols) {
    if (m.size() < rows) return false;
    for (std::size_t i = 0; i < rows; ++i)
      if (m[i].size() < cols || !below(std::span(m[i].data(), cols), r.SubRings[0]->Modulus, N)) return false;
    return true;
  };
  const std::size_t K = M1[0].size(), J = M2[0].size();
  if (Dot::Fits(r, K) && allBelow(M1, M1.size(), K) && allBelow(M2, K, J) && allBelow(result, M1.size(), J)) {
    Dot dot(r);
    for (std::size_t i = 0; i < M1.size(); ++i)
      for (std::size_t j = 0; j < J; ++j) {
        for (std::size_t k = 0; k < K; ++k) dot.Add(M1[i][k], M2[k][j]);
        dot.AddTo(result[i][j]);
      }
    return;
  }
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
  if (NTT && montgomery && p.Level() == r.Level()) {
    // MForm takes any word to its canonical Montgomery form, so the transform's
    // final reduction below q can be left out.
    for (int i = 0; i <= r.Level(); ++i) {
      const ring::SubRing& s = *r.SubRings[static_cast<std::size_t>(i)];
      s.NTTLazy(p.Coeffs[i], p.Coeffs[i]);
      s.MForm(p.Coeffs[i], p.Coeffs[i]);
    }
    return p;
  }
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
