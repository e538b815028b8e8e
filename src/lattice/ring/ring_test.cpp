/*
 * Checks modular polynomial rings against values found by separate means: a JSON fixture, GMP
 * integers, 128-bit arithmetic and a schoolbook product. Rings come from NewRing, often through
 * MustRing, and Random fills polynomials from fixed seeds, so a failure repeats exactly. Transform
 * tests go forward and back and compare with the input, while operation tests recompute the result
 * word by word. Errors need two kinds of check: some are returned, at times beside a usable ring,
 * and others end the process with exit code 2, so those calls run in a child process under
 * EXPECT_EXIT.
 */
#include "lattice/ring/ring.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "lattice/ring/primes.h"
#include "lattice/utils/factorization/factorization.h"
#include "testutil/testutil.h"

namespace zelo::ring {
namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// kQ - 1 is 512 times an odd number, so 512 is the largest power of two for which primitive roots
// of unity exist modulo kQ. That is just enough for the standard transform of degree 256, which
// needs order 2 * 256.
constexpr u64 kQ = 281474976729601;  // 2^48 + 18945

// EXPECT is used because ASSERT needs a function returning void. A failure here therefore does not
// stop the calling test, and the ring it receives may be null.
std::shared_ptr<Ring> MustRing(int N, std::initializer_list<u64> moduli) {
  RingResult r = NewRing(N, moduli);
  EXPECT_FALSE(r.err) << r.err.Message();
  return r.ring;
}

// With below at 0, each row is reduced by its own modulus and holds valid residues. A non-zero
// below applies to all rows alike: ~u64{0} gives words up to 2^64 - 2, for operations that must
// accept unreduced input.
Poly Random(const Ring& r, std::mt19937_64& rng, u64 below = 0) {
  Poly p = r.NewPoly();
  for (int i = 0; i <= r.Level(); ++i)
    for (auto& w : p.Coeffs[i]) w = rng() % (below ? below : r.SubRings[i]->Modulus);
  return p;
}

// The product is formed in 128 bits, so two 64-bit factors cannot overflow before the reduction. q
// must not be zero.
u64 MulMod(u64 a, u64 b, u64 q) { return static_cast<u64>(static_cast<u128>(a) * b % q); }

// The ring constants against the same constants computed with plain Python integers
// (tools/oracle/ring_constants.py).
TEST(Ring, ConstantsMatchAnIndependentComputation) {
  std::ifstream in(testutil::SourcePath("testdata/ring/constants.json"));
  ASSERT_TRUE(in);
  nlohmann::json fixture = nlohmann::json::parse(in);
  const int N = fixture["N"];
  for (const auto& want : fixture["rings"]) {
    const u64 q = want["modulus"];
    SCOPED_TRACE(q);
    RingResult r = NewRing(N, {q});
    // The ring is required before the error is looked at, because a power-of-two modulus yields
    // both a ring and an error.
    ASSERT_TRUE(r.ring);
    const SubRing& s = *r.ring->SubRings[0];
    EXPECT_EQ(s.Mask, want["mask"].get<u64>());
    EXPECT_EQ(s.BRedConstant[0], want["bred"][0].get<u64>());
    EXPECT_EQ(s.BRedConstant[1], want["bred"][1].get<u64>());
    EXPECT_EQ(s.MRedConstant, want["mred"].get<u64>());
    EXPECT_EQ(MForm(1, q, s.BRedConstant), want["mform_one"].get<u64>());
    EXPECT_EQ(s.Table->NthRoot, 512u);
    EXPECT_EQ(r.ring->ModulusAtLevel.size(), 1u);
    EXPECT_EQ(r.ring->Modulus(), mpz_class(std::to_string(q)));
    EXPECT_TRUE(r.ring->RescaleConstants.empty());
    EXPECT_EQ(r.ring->Level(), 0);
    if (!want.contains("factors")) {
      // Powers of two: usable for addition and conversions, returned with the error.
      EXPECT_EQ(r.err.Message(), fmt::format("invalid modulus: {} is not prime)", q));
      EXPECT_TRUE(s.Table->RootsForward.empty());
      EXPECT_TRUE(s.Table->RootsBackward.empty());
      EXPECT_EQ(s.Table->PrimitiveRoot, 0u);
      // What follows compares transform tables, which such a ring does not have.
      continue;
    }
    ASSERT_FALSE(r.err) << r.err.Message();
    EXPECT_EQ(s.Factors, want["factors"].get<std::vector<u64>>());
    EXPECT_EQ(s.Table->PrimitiveRoot, want["primitive_root"].get<u64>());
    EXPECT_EQ(s.Table->NInv, want["ninv"].get<u64>());
    EXPECT_EQ(s.Table->RootsForward, want["roots_forward"].get<std::vector<u64>>());
    EXPECT_EQ(s.Table->RootsBackward, want["roots_backward"].get<std::vector<u64>>());
    // psi and psi^-1 sit at rev(1) = 128 of the tables, in Montgomery form.
    EXPECT_EQ(IMForm(s.Table->RootsForward[128], q, s.MRedConstant), want["psi"].get<u64>());
    EXPECT_EQ(IMForm(s.Table->RootsBackward[128], q, s.MRedConstant), want["psi_inv"].get<u64>());
    // The forward transform of X: the odd powers of psi in bit-reversed order.
    Poly x = r.ring->NewMonomialXi(1);
    r.ring->NTT(x, x);
    EXPECT_EQ(std::vector<u64>(x.Coeffs[0].begin(), x.Coeffs[0].end()), want["ntt_of_x"].get<std::vector<u64>>());
  }
}

// The last field of a case says whether a ring comes back with the error. Here a bad degree, an
// empty chain, a repeated modulus or one of 2^61 and above gives none. A modulus that merely lacks
// a transform still gives one: 97 - 1 = 96 is no multiple of 512, and 15 is composite.
TEST(Ring, ConstructionErrors) {
  struct Case {
    int N;
    std::vector<u64> moduli;
    std::string err;
    bool ring;
  } cases[] = {
      {4, {kQ}, "invalid ring degree: must be a power of 2 greater than 8", false},
      {100, {kQ}, "invalid ring degree: must be a power of 2 greater than 8", false},
      {256, {}, "invalid ModuliChain (must be a non-empty []uint64)", false},
      {256, {kQ, kQ}, "invalid ModuliChain (moduli are not distinct)", false},
      {256, {97}, "invalid modulus: 97 != 1 mod NthRoot)", true},
      {256, {kQ, 15}, "invalid modulus: 15 is not prime)", true},
      {256, {0}, "invalid t parameters (missing)", true},
      {256, {u64{1} << 61}, "invalid modulus: 2305843009213693952 is not below 2^61", false},
      {256, {~u64{0}}, "invalid modulus: 18446744073709551615 is not below 2^61", false},
  };
  for (const Case& c : cases) {
    RingResult r = NewRing(c.N, std::span<const u64>(c.moduli));
    EXPECT_EQ(r.err.Message(), c.err);
    EXPECT_EQ(r.ring != nullptr, c.ring) << c.err;
  }
  EXPECT_TRUE(errors::Is(NewRing(4, {kQ}).err, ErrInvalidRingDegree));
  // NthRoot 0 ends the process, whereas 48 below comes back as an ordinary error, so the two need
  // different checks.
  EXPECT_EXIT(NewRingWithCustomNTT(256, std::vector<u64>{kQ}, NewNumberTheoreticTransformerStandard, 0),
              testing::ExitedWithCode(2), "invalid NthRoot: NthRoot=0 should be greater than 0");
  RingResult odd = NewRingWithCustomNTT(16, std::vector<u64>{kQ}, NewNumberTheoreticTransformerStandard, 48);
  EXPECT_EQ(odd.err.Message(), "invalid NthRoot: NthRoot=48 is not a power of 2");
}

TEST(Ring, FactorsAndPrimitiveRoots) {
  // 12 = 2^2 * 3, so naming 2 once is complete and multiplicity does not count. With 2 alone the
  // factor 3 is left over, and {4, 3} multiplies to 12 but 4 is not prime.
  EXPECT_FALSE(CheckFactors(12, std::vector<u64>{2, 3}));
  EXPECT_EQ(CheckFactors(12, std::vector<u64>{2}), ErrIncompleteFactorList);
  EXPECT_EQ(CheckFactors(12, std::vector<u64>{4, 3}), ErrCompositeFactor);
  EXPECT_EQ(CheckPrimitiveRoot(11, kQ, std::vector<u64>{2, 3, 5, 14621, 167113}), Error());
  // 4 is 2 squared, so 4^((q-1)/2) = 2^(q-1) = 1 and its powers reach at most half of the non-zero
  // residues.
  EXPECT_EQ(CheckPrimitiveRoot(4, kQ, std::vector<u64>{2, 3, 5, 14621, 167113}), ErrInvalidPrimitiveRoot);
  // With no factors given, PrimitiveRoot finds them itself and returns them with the root. A list
  // that is given but incomplete, as below, is refused and leaves the root at 0.
  PrimitiveRootResult g = PrimitiveRoot(kQ, {});
  EXPECT_EQ(g.g, 11u);
  EXPECT_EQ(g.factors, (std::vector<u64>{2, 3, 5, 14621, 167113}));
  g = PrimitiveRoot(kQ, {2, 3});
  EXPECT_EQ(g.err, ErrIncompleteFactorList);
  EXPECT_EQ(g.g, 0u);
  EXPECT_TRUE(IsPrime(kQ));
  EXPECT_FALSE(IsPrime(1u << 18));
  // This is 2^64 - 59, the largest prime that fits in 64 bits, so it shows up overflow at the top
  // of the range.
  EXPECT_TRUE(IsPrime(18446744073709551557u));
}

TEST(Ring, ChainOfModuli) {
  const u64 q0 = Qi60[31], q1 = Qi60[30], q2 = Qi60[29];
  auto r = MustRing(1024, {q0, q1, q2});
  ASSERT_TRUE(r);
  // The level is the number of moduli minus one, so three moduli give level 2, and
  // ModulusAtLevel[2] is the product of all three.
  EXPECT_EQ(r->Level(), 2);
  EXPECT_EQ(r->ModuliChain(), (std::vector<u64>{q0, q1, q2}));
  EXPECT_EQ(r->ModuliChainLength(), 3);
  EXPECT_EQ(r->ModulusAtLevel[2], mpz_class(std::to_string(q0)) * mpz_class(std::to_string(q1)) * mpz_class(std::to_string(q2)));
  // RescaleConstants[j-1][k] = (q_k - q_j^-1 mod q_k) * 2^64 mod q_k.
  ASSERT_EQ(r->RescaleConstants.size(), 2u);
  ASSERT_EQ(r->RescaleConstants[1].size(), 2u);
  ASSERT_EQ(r->RescaleConstants[0].size(), 1u);
  const u64 q[] = {q0, q1, q2};
  // Row j - 1 holds one constant for each of the j moduli before q_j, hence two entries in row 1
  // and one in row 0.
  for (int j = 2; j >= 1; --j) {
    for (int k = 0; k < j; ++k) {
      mpz_class inv, qj(std::to_string(q[j])), qk(std::to_string(q[k]));
      mpz_invert(inv.get_mpz_t(), qj.get_mpz_t(), qk.get_mpz_t());
      // The inverse is negated and then multiplied by 2^64, which puts it in Montgomery form. qk -
      // inv stays positive because the inverse lies below qk.
      mpz_class want = ((qk - inv) * (mpz_class(1) << 64)) % qk;
      EXPECT_EQ(r->RescaleConstants[j - 1][k], want.get_ui());
    }
  }
  // Every row is transformed with its own modulus.
  std::mt19937_64 rng(3);
  Poly a = Random(*r, rng), b = a;
  r->NTT(b, b);
  r->INTT(b, b);
  EXPECT_TRUE(b.Equal(a));
}

// ---- transforms ------------------------------------------------------------------------

std::vector<u64> Schoolbook(const std::vector<u64>& a, const std::vector<u64>& b, u64 q) {
  // Quadratic-time reference product modulo X^n + 1. For n = 8, X^7 times X^2 has k = 9, so it
  // lands in c[1] as q - 1, which is -X.
  const std::size_t n = a.size();
  std::vector<u64> c(n, 0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      u64 p = MulMod(a[i], b[j], q);
      std::size_t k = i + j;
      // Both sums stay below 2q, under 2^62 for the moduli used here, so they fit in a word. On
      // the wrapped side q is added before p is subtracted to keep the unsigned value from going
      // below zero.
      if (k < n) c[k] = (c[k] + p) % q;
      else c[k - n] = (c[k - n] + q - p) % q;  // X^N = -1
    }
  return c;
}

TEST(Ring, TransformsRoundTripAndMultiplyNegacyclically) {
  std::mt19937_64 rng(11);
  // The standard transform needs q = 1 mod 2N. As 97 - 1 = 3 * 32, the modulus 97 serves degrees 8
  // and 16. Qi60[0] lies just under 2^61 and leaves the least headroom in a word.
  for (auto [N, q] : {std::pair<int, u64>{256, kQ}, {8, 97}, {16, 97}, {64, Qi60[0]}}) {
    SCOPED_TRACE(fmt::format("N={} q={}", N, q));
    auto r = MustRing(N, {q});
    ASSERT_TRUE(r);
    for (int trial = 0; trial < 3; ++trial) {
      Poly a = Random(*r, rng), b = Random(*r, rng);
      // The transforms run in place on copies, because a and b are needed again for the round trip
      // and for Schoolbook.
      Poly ta = a.CopyNew(), tb = b.CopyNew();
      r->NTT(ta, ta);
      r->NTT(tb, tb);
      for (u64 w : ta.Coeffs[0]) ASSERT_LT(w, q);
      Poly back = r->NewPoly();
      r->INTT(ta, back);
      EXPECT_TRUE(back.Equal(a));

      // A Montgomery product returns x * y * 2^-64. Putting one factor, and not both, in
      // Montgomery form supplies the missing 2^64, so prod holds the plain product of the two
      // transforms.
      r->MForm(tb, tb);
      Poly prod = r->NewPoly();
      r->MulCoeffsMontgomery(ta, tb, prod);
      r->INTT(prod, prod);
      std::vector<u64> want = Schoolbook({a.Coeffs[0].begin(), a.Coeffs[0].end()}, {b.Coeffs[0].begin(), b.Coeffs[0].end()}, q);
      EXPECT_EQ(std::vector<u64>(prod.Coeffs[0].begin(), prod.Coeffs[0].end()), want);
    }
    // The constant 1 transforms to all ones.
    Poly one = r->NewMonomialXi(0);
    r->NTT(one, one);
    for (u64 w : one.Coeffs[0]) ASSERT_EQ(w, 1u);
  }
}

TEST(Ring, LazyCoresAgree) {
  std::mt19937_64 rng(5);
  auto r = MustRing(256, {kQ});
  const SubRing& s = *r->SubRings[0];
  const auto& roots = s.Table->RootsForward;
  // Inputs below 4q transform like their reductions; the generic and unrolled cores
  // agree after the final reduction.
  std::vector<u64> wide(256), reduced(256), generic(256), unrolled(256);
  // 4 * kQ is about 2^50, so neither this bound nor the 8 * kQ used below overflows a word.
  for (int i = 0; i < 256; ++i) wide[i] = rng() % (4 * kQ), reduced[i] = wide[i] % kQ;
  nttLazy(wide, generic, 256, kQ, s.MRedConstant, roots);
  nttUnrolled16Lazy(wide, unrolled, 256, kQ, s.MRedConstant, roots);
  for (int i = 0; i < 256; ++i) {
    // The lazy cores leave out the final reduction, so a result may be any representative below
    // 8q. Two cores may then differ by a multiple of q, which is why they are compared modulo kQ.
    ASSERT_LT(generic[i], 8 * kQ);
    ASSERT_LT(unrolled[i], 8 * kQ);
    ASSERT_EQ(generic[i] % kQ, unrolled[i] % kQ);
  }
  std::vector<u64> viaWide(256), viaReduced(256);
  s.NTT(wide, viaWide);
  s.NTT(reduced, viaReduced);
  EXPECT_EQ(viaWide, viaReduced);

  std::vector<u64> gi(256), ui(256);
  // Unlike the forward pair, the inverse cores are held to identical words and not just to equal
  // residues.
  inttLazy(reduced, gi, 256, kQ, s.MRedConstant, s.Table->RootsBackward);
  inttLazyUnrolled16(reduced, ui, 256, kQ, s.MRedConstant, s.Table->RootsBackward);
  EXPECT_EQ(gi, ui);
}

// The ring has a single modulus while p has two rows. Row 1 must keep its 7 and its 0, so that a
// ring of lower level can act on a taller polynomial.
TEST(Ring, TransformLeavesRowsAboveTheLevelAlone) {
  auto r = MustRing(256, {kQ});
  Poly p = NewPoly(256, 1);
  p.Coeffs[0][1] = 1;
  p.Coeffs[1][1] = 7;
  r->NTT(p, p);
  EXPECT_EQ(p.Coeffs[0][0], 182013311964515u);  // psi
  EXPECT_EQ(p.Coeffs[1][1], 7u);
  EXPECT_EQ(p.Coeffs[1][0], 0u);
}

// GoogleTest runs suites whose name ends in DeathTest ahead of the others, before other tests can
// leave threads running.
TEST(RingDeathTest, ShortRowsStopTheProgram) {
  auto r = MustRing(256, {kQ});
  const SubRing& s = *r->SubRings[0];
  // One word short of 256 is the smallest shortfall. The two calls below use the short row once as
  // input and once as output, so both length checks are exercised.
  std::vector<u64> shortRow(255), full(256);
  EXPECT_EXIT(s.NTT(shortRow, full), testing::ExitedWithCode(2),
              "cannot nttCoreLazy: ensure that len\\(p1\\)=255, len\\(p2\\)=256 and len\\(roots\\)=256 >= N=256");
  EXPECT_EXIT(s.INTT(full, shortRow), testing::ExitedWithCode(2),
              "cannot inttCoreLazy: ensure that len\\(p1\\)=256, len\\(p2\\)=255 and len\\(roots\\)=256 >= N=256");
  // A ring without tables cannot transform.
  RingResult pow2 = NewRing(256, {1u << 18});
  Poly p = pow2.ring->NewPoly();
  EXPECT_EXIT(pow2.ring->NTT(p, p), testing::ExitedWithCode(2), "len\\(roots\\)=0 >= N=256");
  // Too few rows or too short rows for a ring operation.
  Poly empty;
  EXPECT_EXIT(r->Add(empty, empty, empty), testing::ExitedWithCode(2), "ring.Add: polynomial of level -1, need level 0");
  Poly narrow = NewPoly(16, 0);
  EXPECT_EXIT(r->Add(narrow, narrow, narrow), testing::ExitedWithCode(2), "row of 16 coefficients, need N=256");
}

TEST(Ring, ConjugateInvariantRoundTrip) {
  // The conjugate-invariant transform needs NthRoot of at least 4N, here 64 for degree 16, where
  // the standard one needs 2N. Its root table has 64 / 2 = 32 words, twice the degree.
  RingResult r = NewRingWithCustomNTT(16, std::vector<u64>{kQ}, NewNumberTheoreticTransformerConjugateInvariant, 64);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.ring->SubRings[0]->Type(), ConjugateInvariant);
  EXPECT_EQ(r.ring->SubRings[0]->Table->RootsForward.size(), 32u);
  std::mt19937_64 rng(9);
  for (int trial = 0; trial < 5; ++trial) {
    Poly a = Random(*r.ring, rng), t = r.ring->NewPoly();
    // The forward transform writes to a second polynomial and the inverse works in place, so both
    // ways of calling are covered.
    r.ring->NTT(a, t);
    for (u64 w : t.Coeffs[0]) ASSERT_LT(w, kQ);
    r.ring->INTT(t, t);
    EXPECT_TRUE(t.Equal(a));
  }
}

// ---- coefficient operations ------------------------------------------------------------

TEST(Ring, CoefficientOperations) {
  std::mt19937_64 rng(17);
  const u64 q0 = kQ, q1 = Qi60[0];
  auto r = MustRing(64, {q0, q1});
  // a and b hold residues, while any holds words from nearly the full 64-bit range and feeds
  // Reduce, MForm and IMForm.
  Poly a = Random(*r, rng), b = Random(*r, rng), any = Random(*r, rng, ~u64{0});
  // Returns 2^-64 mod q, the factor that IMForm and a Montgomery product leave in their results.
  // The inverse exists because q is odd.
  auto inv64 = [](u64 q) {
    mpz_class m(std::to_string(q)), r = (mpz_class(1) << 64) % m, inv;
    mpz_invert(inv.get_mpz_t(), r.get_mpz_t(), m.get_mpz_t());
    return inv.get_ui();
  };
  Poly out = r->NewPoly();
  // Each call writes both rows, and a pass checks the row of one level against that level's own
  // modulus.
  for (int level = 0; level <= 1; ++level) {
    const u64 q = r->SubRings[level]->Modulus, r64 = static_cast<u64>((static_cast<u128>(1) << 64) % q), ri = inv64(q);
    const auto &x = a.Coeffs[level], &y = b.Coeffs[level], &z = any.Coeffs[level];
    r->Add(a, b, out);
    for (int j = 0; j < 64; ++j) ASSERT_EQ(out.Coeffs[level][j], (x[j] + y[j]) % q);
    r->Sub(a, b, out);
    // x - y alone would wrap when y is larger. With x = 1 and y = 3 the expected word is q - 2.
    for (int j = 0; j < 64; ++j) ASSERT_EQ(out.Coeffs[level][j], (x[j] + q - y[j]) % q);
    r->Reduce(any, out);
    for (int j = 0; j < 64; ++j) ASSERT_EQ(out.Coeffs[level][j], z[j] % q);
    r->MForm(any, out);
    for (int j = 0; j < 64; ++j) ASSERT_EQ(out.Coeffs[level][j], MulMod(z[j] % q, r64, q));
    r->IMForm(any, out);
    for (int j = 0; j < 64; ++j) ASSERT_EQ(out.Coeffs[level][j], MulMod(z[j] % q, ri, q));
    r->MulCoeffsMontgomery(a, b, out);
    for (int j = 0; j < 64; ++j) ASSERT_EQ(out.Coeffs[level][j], MulMod(MulMod(x[j], y[j], q), ri, q));
    // The operation adds into its output, so it starts from a fresh copy of b in each pass, and
    // the expected value ends in + y[j].
    Poly acc = b.CopyNew();
    r->MulCoeffsMontgomeryThenAdd(a, b, acc);
    for (int j = 0; j < 64; ++j) ASSERT_EQ(acc.Coeffs[level][j], (MulMod(MulMod(x[j], y[j], q), ri, q) + y[j]) % q);
  }
  // Outputs may be inputs.
  Poly c = a.CopyNew();
  r->Sub(c, c, c);
  EXPECT_TRUE(c.Equal(r->NewPoly()));
  Poly d = NewPoly(64, 1);
  // Both sums are exactly the modulus, the smallest value that needs reducing, and must become 0.
  // The output also overwrites the first operand.
  d.Coeffs[0][0] = q0 - 1;
  d.Coeffs[1][0] = 1;
  Poly e = NewPoly(64, 1);
  e.Coeffs[0][0] = 1;
  e.Coeffs[1][0] = q1 - 1;
  r->Add(d, e, d);
  EXPECT_TRUE(d.Equal(r->NewPoly()));
}

TEST(Ring, Monomials) {
  auto r = MustRing(256, {kQ});
  // X^256 = -1, so exponents repeat with period 512 and passing 256 flips the sign. 259 = 256 + 3
  // gives -X^3, 512 gives 1, and -1 gives -X^255.
  struct Case {
    std::int64_t i;
    std::size_t at;
    u64 value;
  } cases[] = {{3, 3, 1}, {259, 3, kQ - 1}, {512, 0, 1}, {-1, 255, kQ - 1}, {-256, 0, kQ - 1}};
  for (const Case& c : cases) {
    Poly p = r->NewMonomialXi(c.i);
    for (std::size_t j = 0; j < 256; ++j) ASSERT_EQ(p.Coeffs[0][j], j == c.at ? c.value : 0u) << c.i;
  }
}

TEST(Ring, BigIntegerConversions) {
  auto r = MustRing(256, {kQ});
  Poly p = r->NewPoly();
  // The largest value, 255 * 1000003, is far below kQ, so reduction leaves these words alone and
  // each one identifies its index.
  for (std::size_t j = 0; j < 256; ++j) p.Coeffs[0][j] = j * 1000003;
  p.Coeffs[0][5] = kQ;  // a word equal to q comes back as 0
  std::vector<mpz_class> out(256);
  r->PolyToBigint(p, 1, out);
  EXPECT_EQ(out[1], 1000003);
  EXPECT_EQ(out[5], 0);
  // A gap of 2 takes every second coefficient: entry j is coefficient 2j, so half[127] is
  // coefficient 254 and 128 entries are enough.
  std::vector<mpz_class> half(128);
  r->PolyToBigint(p, 2, half);
  EXPECT_EQ(half[1], 2 * 1000003);
  EXPECT_EQ(half[127], 254 * 1000003);

  // The conversion needs no root tables, so it also works for the modulus 2^18. The word 2^18
  // itself must come back as 0.
  RingResult small = NewRing(256, {1u << 18});
  Poly s = small.ring->NewPoly();
  s.Coeffs[0][0] = 1u << 18;
  s.Coeffs[0][1] = 5;
  small.ring->PolyToBigint(s, 1, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 5);

  Poly set = r->NewPoly();
  // The row is preset to 9 so that coefficients the call does not write can be told apart. Three
  // inputs leave index 3 at 9.
  set.Coeffs[0].assign(256, 9);
  // The inputs need reducing from both sides: -1 becomes kQ - 1, and kQ + 1 becomes 1.
  std::vector<mpz_class> three = {mpz_class(-1), mpz_class("281474976729602"), mpz_class(7)};
  r->SetCoefficientsBigint(three, set);
  EXPECT_EQ(set.Coeffs[0][0], kQ - 1);
  EXPECT_EQ(set.Coeffs[0][1], 1u);
  EXPECT_EQ(set.Coeffs[0][2], 7u);
  EXPECT_EQ(set.Coeffs[0][3], 9u);

  // Two moduli: values below Q_L survive the round trip through the CRT.
  auto chain = MustRing(16, {kQ, Qi60[0]});
  std::vector<mpz_class> big(16), back(16);
  std::mt19937_64 rng(23);
  const mpz_class& QL = chain->Modulus();
  // The product of two words may reach 2^128 while Q_L is about 2^109, so the remainders spread
  // over the whole range and need both moduli to be recovered.
  for (auto& v : big) v = (mpz_class(std::to_string(rng())) * mpz_class(std::to_string(rng()))) % QL;
  Poly c = chain->NewPoly();
  chain->SetCoefficientsBigint(big, c);
  chain->PolyToBigint(c, 1, back);
  for (int j = 0; j < 16; ++j) EXPECT_EQ(back[j], big[j]);

  EXPECT_EXIT(r->PolyToBigint(p, 0, out), testing::ExitedWithCode(2), "gap=0 must be at least 1");
  std::vector<mpz_class> tooMany(257);
  EXPECT_EXIT(r->SetCoefficientsBigint(tooMany, set), testing::ExitedWithCode(2), "257 coefficients for degree 256");
  EXPECT_EXIT(r->PolyToBigint(p, 1, half), testing::ExitedWithCode(2), "128 entries, need 256");
}

TEST(Ring, Equality) {
  auto r = MustRing(256, {kQ});
  Poly p1 = r->NewPoly(), p2 = r->NewPoly();
  // kQ and 0 are different words but the same residue. Poly's Equal compares the words, while the
  // ring's Equal reduces first and so may change a polynomial it compares.
  p1.Coeffs[0][0] = kQ;
  EXPECT_FALSE(p1.Equal(p2));
  EXPECT_TRUE(r->Equal(p1, p2));
  EXPECT_EQ(p1.Coeffs[0][0], 0u);  // left reduced
  Poly narrow = r->NewPoly();
  // The added words are zero, so the row length is the sole difference. It gives false and does
  // not stop the process.
  narrow.Coeffs[0].resize(300);
  EXPECT_FALSE(r->Equal(p2, narrow));
}

TEST(Ring, ParametersAsJson) {
  auto r = MustRing(256, {kQ});
  // NthRoot is written as a multiple of the degree, so 2 with LogN 8 means 512. The root tables
  // are not in the text, and the comparisons below show that UnmarshalJSON rebuilds them
  // identically.
  const std::string json =
      R"([{"Type":0,"LogN":8,"NthRoot":2,"Modulus":281474976729601,"Factors":[2,3,5,14621,167113],"PrimitiveRoot":11}])";
  EXPECT_EQ(r->MarshalJSON(), json);
  Ring back;
  ASSERT_FALSE(back.UnmarshalJSON(json));
  EXPECT_EQ(back.MarshalJSON(), json);
  EXPECT_EQ(back.SubRings[0]->Table->RootsForward, r->SubRings[0]->Table->RootsForward);
  EXPECT_EQ(back.SubRings[0]->Table->NInv, r->SubRings[0]->Table->NInv);

  struct Case {
    const char* json;
    const char* err;  // prefix of the error
  } cases[] = {
      {"[", "json: the ring parameters are not valid JSON"},
      {"[]", "invalid ring parameters: no SubRings"},
      {R"([{"Type":2,"LogN":8,"NthRoot":2,"Modulus":97}])", "invalid ring type"},
      {R"([{"Type":0,"LogN":8,"NthRoot":1,"Modulus":281474976729601}])", "invalid ring type: NthRoot must be at least 2N but is 1N"},
      {R"([{"Type":1,"LogN":8,"NthRoot":2,"Modulus":281474976729601}])", "invalid ring type: NthRoot must be at least 4N but is 2N"},
      {R"([{"Type":0,"LogN":8,"NthRoot":2,"Modulus":281474976729601,"Factors":[2,3,5,14621,167113],"PrimitiveRoot":4}])", "invalid primitive root"},
      {R"([{"Type":0,"LogN":8,"NthRoot":2,"Modulus":262144}])", "invalid modulus: 262144 is not prime)"},
      {R"([{"Type":0,"LogN":8,"NthRoot":2,"Modulus":281474976729601},{"Type":0,"LogN":9,"NthRoot":2,"Modulus":2305843009211596801}])",
       "invalid SubRings: all SubRings must have the same ring degree and NthRoot"},
      {R"([{"Type":0,"LogN":255,"NthRoot":2,"Modulus":97}])", "invalid ring degree"},
      {R"([{"Type":0,"LogN":2,"NthRoot":2,"Modulus":97}])", "invalid ring degree"},
      {R"([{"Type":300}])", "json: Type must be an unsigned integer below 256"},
      {R"([{"Modulus":-1}])", "json: Modulus must be an unsigned 64-bit integer"},
      {R"([{"Factors":[1.5]}])", "json: Factors must be a list of unsigned 64-bit integers"},
      {R"({"Type":0})", "json: ring parameters must be a list of objects"},
      // A prime that does not divide q - 1 would make every candidate root fail.
      {R"([{"LogN":3,"NthRoot":2,"Modulus":17,"Factors":[2,17]}])", "incomplete factor list: 17 does not divide 16"},
      {R"([{"LogN":3,"NthRoot":2,"Modulus":17,"Factors":[2,17],"PrimitiveRoot":3}])", "incomplete factor list"},
      {R"([{"LogN":3,"NthRoot":2,"Modulus":17,"Factors":[2,3]}])", "incomplete factor list: 3 does not divide 16"},
  };
  for (const Case& c : cases) {
    // Each case starts from a copy of a working ring, so a literal that was applied in part before
    // failing would change the text compared below.
    Ring target = *r;
    Error err = target.UnmarshalJSON(c.json);
    EXPECT_TRUE(err.Message().starts_with(c.err)) << c.json << " -> " << err.Message();
    EXPECT_EQ(target.MarshalJSON(), json);  // unchanged on error
  }
  // A literal whose factors and root are checked, and one whose root is searched for.
  ASSERT_FALSE(back.UnmarshalJSON(R"([{"Type":0,"LogN":4,"NthRoot":2,"Modulus":97}])"));
  EXPECT_EQ(back.N(), 16);
  EXPECT_EQ(back.SubRings[0]->Table->PrimitiveRoot, 5u);
}

// A table that cannot be allocated is an error, not the end of the process:
// degree 2^30 with NthRoot 2^37 asks for two tables of 2^36 words.
TEST(Ring, TablesTooLargeForMemoryAreAnError) {
#ifdef ZELO_SANITIZED_BUILD
  GTEST_SKIP() << "the sanitizers' allocator ends the process on such a request by design";
#endif
  auto r = MustRing(256, {kQ});
  const std::string before = r->MarshalJSON();
  Ring target = *r;
  // The modulus minus 1 is 15 * 2^37, which suits NthRoot 128 * 2^30 = 2^37 and the factors 2, 3
  // and 5. The literal is thus sound arithmetically, and what fails is the allocation of 2^39
  // bytes for a table.
  Error err = target.UnmarshalJSON(R"([{"LogN":30,"NthRoot":128,"Modulus":2061584302081,"Factors":[2,3,5]}])");
  EXPECT_TRUE(errors::Is(err, ErrRingTooLarge)) << err.Message();
  EXPECT_EQ(target.MarshalJSON(), before);
}

// The rescale constants are q_k - q_j^(q_k - 2) mod q_k in Montgomery form, for
// prime and other moduli alike, also where q_k divides q_j.
TEST(Ring, RescaleConstantsOfAMixedChain) {
  // 17 divides 3281, so that power is 0 and the constant is 17 * 2^64 mod 17 = 0. For the modulus
  // 262144 = 2^18 the factor 2^64 is itself 0, so its constants are 0 too.
  const std::vector<u64> chain = {17, 97, 262144, 65, 3281 /* 17 * 193 */, 113, 193, Qi60[31], 241, 1 << 20 | 1};
  // The composite moduli make NewRing report an error beside the ring, so just the ring is
  // required.
  auto [r, err] = NewRing(8, chain);
  ASSERT_TRUE(r) << err.Message();
  const std::size_t L = chain.size() - 1;
  ASSERT_EQ(r->RescaleConstants.size(), L);
  for (std::size_t j = 1; j <= L; ++j) {
    ASSERT_EQ(r->RescaleConstants[j - 1].size(), j);
    for (std::size_t k = 0; k < j; ++k) {
      mpz_class qj(std::to_string(chain[j])), qk(std::to_string(chain[k])), power;
      // For a prime q_k this power is the inverse, by Fermat's little theorem. For a composite one
      // such as 65 it is merely a power, and the test fixes that value as well.
      mpz_class e = qk - 2;
      mpz_powm(power.get_mpz_t(), qj.get_mpz_t(), e.get_mpz_t(), qk.get_mpz_t());
      mpz_class want = ((qk - power) * (mpz_class(1) << 64)) % qk;
      EXPECT_EQ(r->RescaleConstants[j - 1][k], want.get_ui()) << "j=" << j << " k=" << k;
    }
  }
}

// ---- byte form ---------------------------------------------------------------------------

struct Failing : buffer::Destination {
  // Accepts no bytes and fails at once, so the message seen by the caller shows which layers
  // wrapped the error.
  buffer::IoResult Write(ByteView) override { return {0, errors::New("pipe closed")}; }
};

TEST(Ring, PolynomialByteForm) {
  std::mt19937_64 rng(29);
  auto r = MustRing(256, {kQ});
  Poly p = Random(*r, rng);
  // 8 bytes for the number of rows, 8 for the row length and 256 * 8 for the words make 2064. The
  // hex below shows both lengths in little-endian order, 1 and then 256.
  EXPECT_EQ(p.BinarySize(), 2064u);
  auto bytes = p.MarshalBinary();
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 2064u);
  EXPECT_EQ(base::Hex(ByteView(*bytes).first(16)), "01000000000000000001000000000000");
  Poly back;
  ASSERT_FALSE(back.UnmarshalBinary(*bytes));
  EXPECT_TRUE(back.Equal(p));

  structs::Vector<Poly> vec;
  for (int i = 0; i < 7; ++i) vec.push_back(Random(*r, rng));
  // Each container adds an 8-byte length: 8 + 7 * 2064 = 14456, and for the matrix 8 + 8 * 14456 =
  // 115656.
  EXPECT_EQ(vec.BinarySize(), 14456u);
  structs::Matrix<Poly> mat(8, vec);
  EXPECT_EQ(mat.BinarySize(), 115656u);
  Bytes encoded;
  buffer::Appender app(encoded);
  buffer::IoResult wrote = mat.WriteTo(app);
  ASSERT_FALSE(wrote.err);
  EXPECT_EQ(encoded.size(), 115656u);
  EXPECT_EQ(wrote.n, 115656);

  // Reading back reuses the polynomials' rows where they are large enough.
  structs::Matrix<Poly> into(8, structs::Vector<Poly>(7, r->NewPoly()));
  const u64* row = into[3][2].Coeffs[0].data();
  ASSERT_FALSE(into.UnmarshalBinary(encoded));
  EXPECT_TRUE(into.Equal(mat));
  EXPECT_EQ(into[3][2].Coeffs[0].data(), row);

  // A destination that fails while the coefficients of a polynomial in a matrix of
  // polynomials are written: four layers of context around its error.
  Failing dst;
  // The lengths of the matrix, vector, polynomial and row take 32 of the 64 bytes, so the buffer
  // fills up among the coefficients.
  buffer::BufferedWriter small(dst, 64);  // too small for one polynomial
  buffer::IoResult failed = mat.WriteTo(small);
  EXPECT_EQ(failed.err.Message(),
            "structs.Vector[ring.Poly].WriteTo: ring.Poly.WriteTo: structs.Vector[uint64].WriteTo: "
            "buffer.WriteAsUint64Slice[uint64]: pipe closed");

  // A polynomial cut short.
  Poly cut;
  Error err = cut.UnmarshalBinary(ByteView(*bytes).first(2063));
  EXPECT_EQ(err.Message(), "structs.Vector[uint64].ReadFrom: buffer.ReadAsUint64Slice[uint64]: EOF");
}

TEST(Ring, PolynomialCopies) {
  auto r = MustRing(256, {kQ});
  Poly a = r->NewMonomialXi(3);
  Poly b = a.CopyNew();
  b.Coeffs[0][3] = 2;
  EXPECT_EQ(a.Coeffs[0][3], 1u);
  // c starts with two rows and must end with the single row of its source, so Copy can lower the
  // level.
  Poly c = NewPoly(256, 1);
  c.Copy(a);
  EXPECT_EQ(c.Level(), 0);
  EXPECT_TRUE(c.Equal(a));
  c.Copy(c);
  EXPECT_TRUE(c.Equal(a));
  Poly grown = a.CopyNew();
  grown.Resize(2);
  EXPECT_EQ(grown.Level(), 2);
  EXPECT_EQ(grown.Coeffs[2].size(), 256u);
  Poly none;
  none.Copy(a);  // rows of no words: nothing fits
  EXPECT_EQ(none.Level(), 0);
  EXPECT_EQ(none.N(), 0);
}

TEST(Ring, Pool) {
  auto r = MustRing(256, {kQ});
  EXPECT_EQ(r->Pool().level, 0);
  std::vector<u64> row = r->Pool().bufferPool->Get();
  EXPECT_EQ(row, std::vector<u64>(256, 0));
  // A pool passed in is used as it is, which the pointer comparison shows. The argument is
  // optional, and giving two stops the process.
  auto shared = std::make_shared<RowPool>(256);
  EXPECT_EQ(NewPool(*r, {shared}).bufferPool, shared);
  EXPECT_EXIT(NewPool(*r, {shared, shared}), testing::ExitedWithCode(2),
              "the method takes at most 1 argument but 2 were given");
}

TEST(Ring, PrimeTables) {
  EXPECT_EQ(Qi60[0], 0x1FFFFFFFFFE00001u);
  EXPECT_EQ(Qi60[31], 0x1FFFFFFFF7080001u);
  EXPECT_EQ(Pi60[0], 0x1FFFFFFFF6C80001u);
  EXPECT_EQ(Pi60[31], 0x1FFFFFFFEB280001u);
  // The 64 largest primes below 2^61 that are 1 mod 2^18, found afresh.
  std::vector<u64> found;
  // The candidates are 2^61 - k * 2^18 + 1 for k = 1, 2 and so on, all 1 mod 2^18. The first prime
  // comes at k = 8, which is 2^61 - 2^21 + 1 = Qi60[0].
  for (u64 c = (u64{1} << 61) - (u64{1} << 18) + 1; found.size() < 64; c -= u64{1} << 18)
    if (factorization::IsPrime(mpz_class(std::to_string(c)))) found.push_back(c);
  // Qi60 is the first 32 primes found and Pi60 the next 32, so the two tables have no prime in
  // common.
  EXPECT_EQ(std::vector<u64>(Qi60.begin(), Qi60.end()), std::vector<u64>(found.begin(), found.begin() + 32));
  EXPECT_EQ(std::vector<u64>(Pi60.begin(), Pi60.end()), std::vector<u64>(found.begin() + 32, found.end()));

  // This expects the parameters to be still unset, so nothing that runs earlier in the same
  // process may call Init.
  EXPECT_EQ(DefaultParameters().LogN, 0);
  Init();
  EXPECT_EQ(DefaultParameters().LogN, 10);
  EXPECT_EQ(DefaultParameters().Qi, std::vector<u64>(Qi60.end() - 14, Qi60.end()));
  EXPECT_EQ(DefaultParameters().Pi, std::vector<u64>(Pi60.end() - 14, Pi60.end()));
}

}  // namespace
}  // namespace zelo::ring
