#include "nimbrel/utils/poly.h"

#include <random>

#include <gtest/gtest.h>

#include "lattice/utils/sampling/prng.h"

namespace zelo::nimbrel::utils {
namespace {

constexpr std::uint64_t kQ = 281474976729601;

struct Rings {
  std::shared_ptr<const ring::Ring> R, RXi, RNu;
};

const Rings& TestRings() {
  static const Rings rings = [] {
    Rings out;
    out.R = ring::NewRing(256, {kQ}).ring;
    out.RXi = ring::NewRing(256, {std::uint64_t{1} << 18}).ring;
    out.RNu = ring::NewRing(256, {std::uint64_t{1} << 19}).ring;
    return out;
  }();
  return rings;
}

// Drawn polynomials taken to NTT and Montgomery form skip the transform's last
// reduction; they must equal the full transform followed by MForm, for wide values
// (uniform) and for the Gaussian sampler's words q - k.
TEST(Sampling, NTTMontgomeryFormEqualsTheFullTransformThenMForm) {
  const auto& R = TestRings().R;
  for (int kind : {0, 1}) {
    auto stream = [&] { return sampling::NewKeyedPRNG(Bytes(32, static_cast<std::uint8_t>(40 + kind))).value(); };
    std::unique_ptr<ring::Sampler> a, b;
    if (kind == 0) {
      a = std::make_unique<ring::UniformSampler>(stream(), R);
      b = std::make_unique<ring::UniformSampler>(stream(), R);
    } else {
      a = std::make_unique<ring::GaussianSampler>(stream(), R, ring::DiscreteGaussian{6.108187070284607, 12.216374140569213}, false);
      b = std::make_unique<ring::GaussianSampler>(stream(), R, ring::DiscreteGaussian{6.108187070284607, 12.216374140569213}, false);
    }
    PolyVector got = SamplePolyVector(*R, 6, *a, true, true);
    for (const ring::Poly& g : got) {
      ring::Poly want = b->ReadNew();
      R->NTT(want, want);
      R->MForm(want, want);
      EXPECT_TRUE(g.Equal(want)) << "kind " << kind;
    }
  }
}

// The products sum before they are reduced; they must give what the chain of
// MulCoeffsMontgomeryThenAdd gives, for operands at the ends of the range, targets
// that are not zero, the largest words the sums take, and words outside that range
// (which take the chain itself).
TEST(Products, SummedProductsEqualTheChain) {
  const ring::Ring& r = *TestRings().R;
  std::mt19937_64 rng(21);
  auto poly = [&](int kind) {
    ring::Poly p = r.NewPoly();
    for (std::uint64_t& x : p.Coeffs[0]) {
      switch (kind) {
        case 0: x = rng() % kQ; break;
        case 1: x = kQ - 1 - rng() % 2; break;  // the largest words (the chain takes them)
        case 3: x = (std::uint64_t{1} << 48) - 1 - rng() % 2; break;  // the largest the sums take
        default: x = rng() % 4 == 0 ? kQ : rng() % kQ; break;  // q itself, held unreduced
      }
    }
    return p;
  };
  for (int kind : {0, 1, 2, 3}) {
    PolyMatrix A, B;
    for (int i = 0; i < 3; ++i) {
      A.emplace_back();
      for (int k = 0; k < 49; ++k) A.back().push_back(poly(kind));
    }
    for (int k = 0; k < 49; ++k) {
      B.emplace_back();
      for (int j = 0; j < 2; ++j) B.back().push_back(poly(kind == 2 ? 0 : kind));
    }
    PolyMatrix got(3), want(3);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 2; ++j) {
        got[i].push_back(poly(kind == 2 ? 0 : kind));
        want[i].push_back(got[i].back());
      }
    MatrixMatrixMul(r, A, B, got);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 49; ++k) r.MulCoeffsMontgomeryThenAdd(A[i][k], B[k][j], want[i][j]);
    EXPECT_TRUE(got.Equal(want)) << "matrix, kind " << kind;

    PolyVector vec, gotV, wantV;
    for (int k = 0; k < 49; ++k) vec.push_back(B[k][0]);
    for (int i = 0; i < 3; ++i) gotV.push_back(poly(kind == 2 ? 0 : kind));
    wantV = gotV;
    MatrixVectorMul(r, A, vec, gotV);
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 49; ++k) r.MulCoeffsMontgomeryThenAdd(A[i][k], vec[k], wantV[i]);
    EXPECT_TRUE(gotV.Equal(wantV)) << "vector, kind " << kind;
  }
}

// Rounding drops k bits with rounding to nearest and reduces into the small ring, so
// values within half a step of Q wrap to 0 rather than becoming the small modulus.
TEST(Rounding, CoefficientsAtTheBoundaries) {
  const Rings& rs = TestRings();
  struct Case {
    const ring::Ring* to;
    std::uint64_t k, x, want;
  };
  const std::uint64_t two = 2;
  const Case cases[] = {
      {rs.RXi.get(), 30, 0, 0},
      {rs.RXi.get(), 30, (two << 28) - 1, 0},                   // 2^29 - 1
      {rs.RXi.get(), 30, two << 28, 1},                         // 2^29
      {rs.RXi.get(), 30, (two << 47) - (two << 28) - 1, (1 << 18) - 1},
      {rs.RXi.get(), 30, (two << 47) - (two << 28), 0},         // rounds to 2^18
      {rs.RXi.get(), 30, kQ - 1, 0},
      {rs.RNu.get(), 29, (two << 47) - (two << 27) - 1, (1 << 19) - 1},
      {rs.RNu.get(), 29, (two << 47) - (two << 27), 0},         // rounds to 2^19
      {rs.RNu.get(), 29, kQ - 1, 0},
      {rs.RNu.get(), 0, 12345, 12345},
      {rs.RNu.get(), 64, kQ - 1, 0},
  };
  for (const Case& c : cases) {
    ring::Poly p = rs.R->NewPoly();
    p.Coeffs[0][7] = c.x;
    ring::Poly got = RoundCoefficients(*rs.R, *c.to, p, c.k);
    EXPECT_EQ(got.Coeffs[0][7], c.want) << c.k << " " << c.x;
    EXPECT_EQ(got.Coeffs[0][0], 0u);
  }
}

TEST(Rounding, RestoreUndoesRoundingUpToHalfAStep) {
  const Rings& rs = TestRings();
  std::mt19937_64 rng(5);
  PolyVector v = InitializeVector(*rs.R, 2);
  for (ring::Poly& p : v)
    for (auto& x : p.Coeffs[0]) x = rng() % kQ;
  PolyVector restored = RestoreVector(*rs.R, *rs.RXi, RoundVector(*rs.R, *rs.RXi, v, 30), 30);
  for (std::size_t i = 0; i < v.size(); ++i) {
    for (std::size_t j = 0; j < 256; ++j) {
      // Distance modulo Q between x and its restored value is at most 2^29.
      std::uint64_t x = v[i].Coeffs[0][j], y = restored[i].Coeffs[0][j];
      ASSERT_LT(y, kQ);
      std::uint64_t d = x >= y ? x - y : y - x;
      EXPECT_LE(std::min(d, kQ - d), std::uint64_t{1} << 29) << x;
    }
  }
  ring::Poly top = rs.RXi->NewPoly();
  top.Coeffs[0][0] = (1 << 18) - 1;
  EXPECT_EQ(RestoreCoefficients(*rs.R, top, 30).Coeffs[0][0], ((std::uint64_t{1} << 18) - 1) << 30);
  EXPECT_EQ(RestoreCoefficients(*rs.R, top, 64).Coeffs[0][0], 0u);
}

// The NTT-domain Montgomery products compute the negacyclic product of plain
// polynomials: checked against schoolbook multiplication modulo X^256 + 1.
TEST(Products, MatrixVectorMulIsTheRingProduct) {
  const ring::Ring& r = *TestRings().R;
  std::mt19937_64 rng(6);
  auto random = [&] {
    ring::Poly p = r.NewPoly();
    for (auto& x : p.Coeffs[0]) x = rng() % kQ;
    return p;
  };
  PolyMatrix A = {{random(), random()}};
  PolyVector s = {random(), random()};
  std::vector<unsigned __int128> want(256, 0);
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 256; ++i)
      for (int j = 0; j < 256; ++j) {
        unsigned __int128 prod = static_cast<unsigned __int128>(A[0][k].Coeffs[0][i]) * s[k].Coeffs[0][j] % kQ;
        int at = (i + j) % 256;
        want[at] = (i + j < 256 ? want[at] + prod : want[at] + kQ - prod) % kQ;
      }
  for (PolyVector& row : A) ConvertVectorToNTT(r, row);
  ConvertVectorToNTT(r, s);
  PolyVector out = InitializeVector(r, 1);
  MatrixVectorMul(r, A, s, out);
  ConvertVectorFromNTT(r, out);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(out[0].Coeffs[0][i], static_cast<std::uint64_t>(want[i])) << i;

  // The matrix product agrees with the matrix-vector product column by column.
  PolyMatrix S = {{s[0]}, {s[1]}};
  PolyMatrix prod = InitializeMatrix(r, 1, 1);
  MatrixMatrixMul(r, A, S, prod);
  PolyVector mv = InitializeVector(r, 1);
  MatrixVectorMul(r, A, s, mv);
  EXPECT_TRUE(prod[0][0].Equal(mv[0]));
}

TEST(Sampling, MatrixIsDrawnRowMajor) {
  const ring::Ring& r = *TestRings().R;
  Bytes key(32, 9);
  ring::UniformSampler sa(sampling::NewKeyedPRNG(key).value(), TestRings().R);
  ring::UniformSampler sb(sampling::NewKeyedPRNG(key).value(), TestRings().R);
  PolyMatrix m = SamplePolyMatrix(r, 2, 3, sa, true, true);
  PolyVector v = SamplePolyVector(r, 6, sb, false, false);
  for (std::size_t i = 0; i < 6; ++i) {
    ring::Poly want = v[i];
    r.NTT(want, want);
    r.MForm(want, want);
    EXPECT_TRUE(m[i / 3][i % 3].Equal(want)) << i;
  }
}

TEST(Sizes, MismatchEndsWithADatedLine) {
  const ring::Ring& r = *TestRings().R;
  PolyMatrix a = InitializeMatrix(r, 2, 3), b = InitializeMatrix(r, 3, 3), out = InitializeMatrix(r, 3, 3);
  EXPECT_EXIT(MatrixAdd(r, a, b, out), ::testing::ExitedWithCode(1),
              "^[0-9/]{10} [0-9:]{8} Matrix dimensions must match for element-wise addition.\n$");
  EXPECT_EXIT(MatrixMatrixMul(r, a, a, out), ::testing::ExitedWithCode(1),
              "^[0-9/]{10} [0-9:]{8} Matrix dimensions are not compatible for multiplication.\n$");
}

}  // namespace
}  // namespace zelo::nimbrel::utils
