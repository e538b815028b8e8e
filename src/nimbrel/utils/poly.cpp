#include "nimbrel/utils/poly.h"

#include <algorithm>
#include <bit>
#include <ctime>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "base/bytes.h"
#include "errors/error.h"
#include "math/ntt/subring/subring.h"

namespace zelo::nimbrel::utils {

namespace {

// Ends the program on a size check of the helpers (internal calls always pass
// matching sizes): the message after the local date and time, status 1.
[[noreturn]] void StopDated(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  errors::Stop(fmt::format("{} {}", stamp, message), 1);
}

}  // namespace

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

// Whether every polynomial has one row of N words, all below 2^bits (an or of the
// words, which vectorises, where a comparison of each with q would not).
template <class Polys>
bool small(const Polys& polys, std::size_t N, int bits) {
  for (const ring::Poly& p : polys) {
    if (p.Coeffs.size() != 1 || p.Coeffs[0].size() != N) return false;
    std::uint64_t any = 0;
    for (std::uint64_t x : p.Coeffs[0]) any |= x;
    if (any >> bits) return false;
  }
  return true;
}

// Products summed before they are reduced. With operands and targets below q the
// chain of MulCoeffsMontgomeryThenAdd gives, at every step, the residue below q of
// the target plus the products times 2^-64; here the products are summed exactly in
// 128 bits and reduced once, which gives that same residue. The callers check that
// every operand and target is below the largest power of two under q (which all
// but a vanishing share of words below q are) and take the chain otherwise.
class Dot {
 public:
  // The bit length the words must stay under, or 0 when the sums of `terms` products
  // could reach q * 2^64, which one Montgomery reduction allows, or r has more than
  // one modulus.
  static int Bits(const ring::Ring& r, std::size_t terms) {
    if (r.Level() != 0 || terms == 0) return 0;
    const std::uint64_t q = r.SubRings[0]->Modulus;
    const int bits = std::bit_width(q) - 1;
    if (q % 2 == 0 || bits == 0) return 0;
    const std::uint64_t top = (std::uint64_t{1} << bits) - 1;
    return static_cast<u128>(top) * top < (static_cast<u128>(q) << 64) / terms ? bits : 0;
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
      u128 s0 = 0, s1 = 0, s2 = 0, s3 = 0;
      for (std::size_t k = 0; k < terms; ++k) {
        const std::uint64_t* x = a_[k] + c;
        const std::uint64_t* y = b_[k] + c;
        s0 += static_cast<u128>(x[0]) * y[0];
        s1 += static_cast<u128>(x[1]) * y[1];
        s2 += static_cast<u128>(x[2]) * y[2];
        s3 += static_cast<u128>(x[3]) * y[3];
      }
      o[c] = reduceAdd(s0, o[c]);
      o[c + 1] = reduceAdd(s1, o[c + 1]);
      o[c + 2] = reduceAdd(s2, o[c + 2]);
      o[c + 3] = reduceAdd(s3, o[c + 3]);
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
  const int bits = Dot::Bits(r, terms);
  if (bits > 0 && vec.size() >= terms && result.size() >= M.size() && small(std::span(vec.data(), terms), N, bits) &&
      small(std::span(result.data(), M.size()), N, bits) &&
      std::all_of(M.begin(), M.end(), [&](const PolyVector& row) { return small(row, N, bits); })) {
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
    StopDated("Matrix dimensions are not compatible for multiplication.");
  const std::size_t N = static_cast<std::size_t>(r.N());
  const std::size_t K = M1[0].size(), J = M2[0].size();
  const int bits = Dot::Bits(r, K);
  auto allSmall = [&](const PolyMatrix& m, std::size_t rows, std::size_t cols) {
    if (m.size() < rows) return false;
    for (std::size_t i = 0; i < rows; ++i)
      if (m[i].size() < cols || !small(std::span(m[i].data(), cols), N, bits)) return false;
    return true;
  };
  if (bits > 0 && allSmall(M1, M1.size(), K) && allSmall(M2, K, J) && allSmall(result, M1.size(), J)) {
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
    StopDated("Matrix dimensions must match for element-wise addition.");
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

}  // namespace zelo::nimbrel::utils
