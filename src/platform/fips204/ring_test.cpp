#include "platform/fips204/ring.h"

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "base/cpu.h"

namespace zelo::fips204::ring {
namespace {

std::int64_t Mod(std::int64_t a) { return ((a % kQ) + kQ) % kQ; }

// Schoolbook product in Z_q[X]/(X^256 + 1).
Poly NegacyclicProduct(const Poly& a, const Poly& b) {
  std::array<std::int64_t, kN> acc{};
  for (int i = 0; i < kN; ++i) {
    for (int j = 0; j < kN; ++j) {
      std::int64_t p = Mod(std::int64_t{a[i]} * b[j]);
      if (i + j < kN) acc[i + j] += p;
      else acc[i + j - kN] -= p;
    }
  }
  Poly c;
  for (int i = 0; i < kN; ++i) c[i] = static_cast<std::int32_t>(Mod(acc[i]));
  return c;
}

Poly RandomPoly(std::mt19937& rng, std::int32_t bound) {
  std::uniform_int_distribution<std::int32_t> d(-bound, bound);
  Poly p;
  for (auto& x : p) x = d(rng);
  return p;
}

// The transform multiplies: InvNtt(Ntt(a) * Ntt(b)) is a * b mod X^256 + 1, for
// the widest inputs the signing code feeds it (uniform mod q, and short ones).
TEST(Ring, NttProductIsNegacyclicProduct) {
  // Run through the dispatching entry points (AVX2 where the CPU has it).
  std::mt19937 rng(7);
  const std::int32_t bounds[][2] = {{kQ - 1, kQ - 1}, {kQ - 1, 1 << 19}, {1, 4}, {1, 1 << 12}, {0, kQ - 1}};
  for (auto [ba, bb] : bounds) {
    Poly a = RandomPoly(rng, ba), b = RandomPoly(rng, bb);
    Poly want = NegacyclicProduct(a, b);
    Poly a_hat = a, b_hat = b, c;
    Ntt(a_hat);
    Ntt(b_hat);
    for (int i = 0; i < kN; ++i) {
      ASSERT_LT(std::abs(a_hat[i]), 9 * kQ);
    }
    PointwiseMont(c, a_hat, b_hat);
    InvNttToMont(c);
    for (int i = 0; i < kN; ++i) {
      ASSERT_LT(std::abs(c[i]), kQ) << "bounds " << ba << "," << bb;
      ASSERT_EQ(Freeze(c[i]), want[i]) << "bounds " << ba << "," << bb << " coefficient " << i;
    }
  }
}

Poly Filled(std::int32_t first, std::int32_t second) {
  Poly p;
  for (int i = 0; i < kN; ++i) p[i] = i % 2 ? second : first;
  return p;
}

// The AVX2 code gives exactly the portable code's results, for random inputs and
// for inputs at the bounds the callers may feed it (where lanes overflow first).
TEST(Ring, Avx2MatchesPortable) {
  if (!base::HasAvx2()) GTEST_SKIP() << "no AVX2";
  std::mt19937 rng(17);
  std::vector<Poly> inputs = {Filled(kQ - 1, kQ - 1), Filled(-(kQ - 1), -(kQ - 1)), Filled(kQ - 1, -(kQ - 1)),
                              Filled(-(kQ - 1), kQ - 1), Filled(0, 0)};
  for (int round = 0; round < 20; ++round) inputs.push_back(RandomPoly(rng, round % 2 ? 1 << 19 : kQ - 1));
  for (std::size_t n = 0; n < inputs.size(); ++n) {
    const Poly& a = inputs[n];
    Poly x = a, y = a;
    internal::NttPortable(x);
    internal::NttAvx2(y);
    ASSERT_EQ(x, y) << "input " << n;
    Poly u = a, v = a;
    internal::InvNttToMontPortable(u);
    internal::InvNttToMontAvx2(v);
    ASSERT_EQ(u, v) << "input " << n;
    Poly b_hat = inputs[(n + 1) % inputs.size()];
    internal::NttPortable(b_hat);
    Poly p, q;
    internal::PointwiseMontPortable(p, x, b_hat);
    internal::PointwiseMontAvx2(q, x, b_hat);
    ASSERT_EQ(p, q) << "input " << n;
  }
  // A row of a uniform matrix times a vector of transformed polynomials, 7 terms;
  // then both at the largest magnitudes allowed.
  for (int round = 0; round < 22; ++round) {
    Poly rows[7], vecs[7];
    for (int j = 0; j < 7; ++j) {
      if (round < 20) {
        rows[j] = RandomPoly(rng, kQ - 1);
        for (auto& c : rows[j]) c = Freeze(c);
        vecs[j] = RandomPoly(rng, 1 << 19);
        internal::NttPortable(vecs[j]);
      } else {
        rows[j] = Filled(kQ - 1, kQ - 1);
        vecs[j] = round == 20 ? Filled(9 * kQ - 9, -(9 * kQ - 9)) : Filled(-(9 * kQ - 9), 9 * kQ - 9);
      }
    }
    for (int terms : {1, 4, 7}) {
      Poly d1, d2;
      internal::DotMontPortable(d1, rows, vecs, terms);
      internal::DotMontAvx2(d2, rows, vecs, terms);
      ASSERT_EQ(d1, d2) << "round " << round << ", " << terms << " terms";
    }
  }
}

// A small value in [-bound, bound] as some representative in (-q, q), as the
// inverse transform leaves it.
Poly SmallRepresentatives(std::mt19937& rng, std::int32_t bound) {
  Poly p = RandomPoly(rng, bound);
  for (auto& x : p) {
    int shift = static_cast<int>(rng() % 3);
    if (shift == 1 && x > 0) x -= kQ;
    if (shift == 2 && x < 0) x += kQ;
  }
  return p;
}

template <std::int32_t Gamma2>
void CheckSigningKernels(std::mt19937& rng) {
  Poly w = RandomPoly(rng, kQ - 1), cs = SmallRepresentatives(rng, 300), y = RandomPoly(rng, 1 << 19);
  Poly w_a = w, w_b = w, h_a, h_b;
  internal::HighBitsOfPortable<Gamma2>(h_a, w_a);
  internal::HighBitsOfAvx2<Gamma2>(h_b, w_b);
  ASSERT_EQ(w_a, w_b);
  ASSERT_EQ(h_a, h_b);
  std::int32_t m_a = internal::SubtractDecomposePortable<Gamma2>(w_a, h_a, cs);
  std::int32_t m_b = internal::SubtractDecomposeAvx2<Gamma2>(w_b, h_b, cs);
  ASSERT_EQ(m_a, m_b);
  ASSERT_EQ(w_a, w_b);
  ASSERT_EQ(h_a, h_b);
  Poly z_a, z_b;
  ASSERT_EQ(internal::AddCentredPortable(z_a, y, cs), internal::AddCentredAvx2(z_b, y, cs));
  ASSERT_EQ(z_a, z_b);
  // The hints against their definition, with c t0 inside the bound and at it.
  for (const bool at_bound : {false, true}) {
    Poly ct0 = SmallRepresentatives(rng, at_bound ? Gamma2 - 1 : Gamma2 / 2);
    if (at_bound) ct0[7] = Gamma2 - kQ;
    std::int32_t worst = 0;
    std::vector<std::uint8_t> want;
    for (int i = 0; i < kN; ++i) {
      const std::int32_t v = Freeze(ct0[i]), centred = v > (kQ - 1) / 2 ? v - kQ : v;
      worst = std::max(worst, std::abs(centred));
      if (HighBits<Gamma2>(Freeze(w_a[i] + centred)) != h_a[i]) want.push_back(static_cast<std::uint8_t>(i));
    }
    std::uint8_t p_a[kN], p_b[kN];
    const int n_a = internal::ChallengeHintsPortable<Gamma2>(p_a, w_a, h_a, ct0);
    const int n_b = internal::ChallengeHintsAvx2<Gamma2>(p_b, w_a, h_a, ct0);
    ASSERT_EQ(n_a, worst >= Gamma2 ? -1 : static_cast<int>(want.size()));
    if (at_bound) {
      ASSERT_EQ(n_a, -1);
    }
    ASSERT_EQ(n_a, n_b);
    if (n_a >= 0) {
      std::vector<std::uint8_t> bits(kN);
      for (std::uint8_t i : want) bits[i] = 1;
      ASSERT_EQ(std::vector<std::uint8_t>(p_a, p_a + kN), bits);
      ASSERT_EQ(std::vector<std::uint8_t>(p_b, p_b + kN), bits);
    }
  }
}

template <std::int32_t Gamma2>
void CheckVerifyingKernels(std::mt19937& rng) {
  Poly w = RandomPoly(rng, kQ - 1), h;
  for (auto& x : h) x = rng() % 3 == 0;
  Poly a, b;
  internal::UseHintsPortable<Gamma2>(a, h, w);
  internal::UseHintsAvx2<Gamma2>(b, h, w);
  ASSERT_EQ(a, b);
}

TEST(Ring, KeyAndVerifyKernelsAvx2MatchPortable) {
  if (!base::HasAvx2()) GTEST_SKIP() << "no AVX2";
  std::mt19937 rng(41);
  for (int round = 0; round < 20; ++round) {
    CheckVerifyingKernels<(kQ - 1) / 88>(rng);
    CheckVerifyingKernels<(kQ - 1) / 32>(rng);
    Poly t = RandomPoly(rng, kQ - 1), s2 = RandomPoly(rng, 4);
    t[0] = kQ - 1, s2[0] = 4;  // sums past q
    t[1] = -(kQ - 1), s2[1] = -4;
    Poly t1a, t0a, t1b, t0b;
    internal::Power2RoundOfPortable(t1a, t0a, t, s2);
    internal::Power2RoundOfAvx2(t1b, t0b, t, s2);
    ASSERT_EQ(t1a, t1b);
    ASSERT_EQ(t0a, t0b);
  }
}

TEST(Ring, SigningKernelsAvx2MatchPortable) {
  if (!base::HasAvx2()) GTEST_SKIP() << "no AVX2";
  std::mt19937 rng(29);
  for (int round = 0; round < 20; ++round) {
    CheckSigningKernels<(kQ - 1) / 88>(rng);
    CheckSigningKernels<(kQ - 1) / 32>(rng);
  }
}

// The sparse product equals the transform's, for challenges of every weight used
// and short polynomials at the bounds they are used with: secret vectors (|s| <=
// 4) and verification's t1 - 512 (|s| <= 512, where 60 terms of one sign reach
// 30720, just inside the 16-bit sums).
TEST(Ring, TernaryTimesShortIsTheProduct) {
  std::mt19937 rng(31);
  for (int tau : {39, 49, 60}) {
    for (std::int32_t bound : {4, 512}) {
      for (int round = 0; round < 5; ++round) {
        const bool extreme = round == 0;  // all +1 against all -bound
        Poly c{};
        for (int placed = 0; placed < tau;) {
          int i = static_cast<int>(rng() % kN);
          if (c[i] == 0) c[i] = extreme || rng() % 2 ? 1 : -1, ++placed;
        }
        Poly s = RandomPoly(rng, bound);
        if (extreme) s.fill(-bound);
        Poly want = NegacyclicProduct(c, s);
        const Ternary t = TernaryOf(c);
        ASSERT_EQ(t.plus_count + t.minus_count, tau);
        Poly a, b;
        internal::TernaryTimesShortPortable(a, t, s);
        TernaryTimesShort(b, t, s);
        for (int i = 0; i < kN; ++i) {
          ASSERT_LE(std::abs(a[i]), bound * tau);
          ASSERT_EQ(Freeze(a[i]), want[i]) << i;
          ASSERT_EQ(a[i], b[i]) << i;
        }
      }
    }
  }
}

// The positions of a ternary polynomial, sparse or dense (every coefficient +-1,
// the most the arrays hold), and ignoring other values: both forms agree.
TEST(Ring, TernaryOfAvx2MatchesPortable) {
  if (!base::HasAvx2()) GTEST_SKIP() << "no AVX2";
  std::mt19937 rng(37);
  for (int nonzero_in : {4, 64, 256, 257}) {  // one in n non-zero; 257: every one, 256: all +1
    Poly c{};
    for (int i = 0; i < kN; ++i) {
      if (nonzero_in == 256) c[i] = 1;
      else if (nonzero_in == 257 || rng() % nonzero_in == 0) c[i] = rng() % 2 ? 1 : -1;
    }
    c[5] = 7;  // not ternary: neither list
    const Ternary a = internal::TernaryOfPortable(c), b = internal::TernaryOfAvx2(c);
    ASSERT_EQ(a.plus_count, b.plus_count);
    ASSERT_EQ(a.minus_count, b.minus_count);
    ASSERT_TRUE(std::equal(a.plus, a.plus + a.plus_count, b.plus));
    ASSERT_TRUE(std::equal(a.minus, a.minus + a.minus_count, b.minus));
  }
}

// Rejection sampling keeps the same candidates in the same order either way, from
// any starting count, with many candidates at or above q.
TEST(Ring, UniformRejectionAvx2MatchesPortable) {
  if (!base::HasAvx2()) GTEST_SKIP() << "no AVX2";
  std::mt19937 rng(23);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::uint8_t> buf(840 - 3 * (round % 7));
    for (std::size_t i = 0; i < buf.size(); ++i) {
      buf[i] = static_cast<std::uint8_t>(rng());
      if (i % 3 == 2 && rng() % 3 == 0) buf[i] |= 0x7f;  // high byte 0x7f or 0xff: often >= q
    }
    for (int start : {0, 5, 200, 250, 256}) {
      Poly a{}, b{};
      int na = internal::AcceptUniformPortable(a, start, buf.data(), buf.size());
      int nb = internal::AcceptUniformAvx2(b, start, buf.data(), buf.size());
      ASSERT_EQ(na, nb) << round << " " << start;
      for (int i = start; i < na; ++i) {
        ASSERT_EQ(a[i], b[i]) << round << " " << start << " " << i;
        ASSERT_LT(a[i], kQ);
      }
    }
  }
}

template <int Eta>
void CheckBoundedRejection(std::mt19937& rng) {
  std::vector<std::uint8_t> buf(272 - rng() % 9);
  for (auto& b : buf) b = static_cast<std::uint8_t>(rng());
  for (int start : {0, 3, 240, 255, 256}) {
    Poly a{}, b{};
    int na = internal::AcceptBoundedPortable<Eta>(a, start, buf.data(), buf.size());
    int nb = internal::AcceptBoundedAvx2<Eta>(b, start, buf.data(), buf.size());
    ASSERT_EQ(na, nb) << start;
    for (int i = start; i < na; ++i) {
      ASSERT_EQ(a[i], b[i]) << start << " " << i;
      ASSERT_LE(std::abs(a[i]), Eta);
    }
  }
}

TEST(Ring, BoundedRejectionAvx2MatchesPortable) {
  if (!base::HasAvx2()) GTEST_SKIP() << "no AVX2";
  std::mt19937 rng(37);
  for (int round = 0; round < 50; ++round) {
    CheckBoundedRejection<2>(rng);
    CheckBoundedRejection<4>(rng);
  }
}

TEST(Ring, ReductionsKeepTheClass) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<std::int32_t> d(-(1 << 30), (1 << 30));
  for (int i = 0; i < 100000; ++i) {
    std::int32_t a = d(rng);
    std::int32_t f = Freeze(a);
    ASSERT_TRUE(f >= 0 && f < kQ);
    ASSERT_EQ(f, Mod(a));
    std::int64_t m = std::int64_t{a} * (d(rng) % kQ);  // |m| < 2^31 q
    std::int32_t r = MontReduce(m);
    ASSERT_LT(std::abs(r), kQ);
    ASSERT_EQ(Mod(std::int64_t{r} << 32), Mod(m));
  }
}

// Decompose as FIPS 204 defines it, for comparison with the branch-free one.
template <std::int32_t Gamma2>
Decomposed ReferenceDecompose(std::int32_t r) {
  std::int32_t r0 = r % (2 * Gamma2);
  if (r0 > Gamma2) r0 -= 2 * Gamma2;
  if (r - r0 == kQ - 1) return {0, r0 - 1};
  return {(r - r0) / (2 * Gamma2), r0};
}

TEST(Ring, DecomposeAgreesWithTheDefinitionEverywhere) {
  for (std::int32_t r = 0; r < kQ; ++r) {
    Decomposed a = Decompose<(kQ - 1) / 32>(r), b = ReferenceDecompose<(kQ - 1) / 32>(r);
    Decomposed c = Decompose<(kQ - 1) / 88>(r), d = ReferenceDecompose<(kQ - 1) / 88>(r);
    if (a.high != b.high || a.low != b.low || c.high != d.high || c.low != d.low) {
      FAIL() << "r = " << r << ": " << a.high << "," << a.low << " vs " << b.high << "," << b.low << "; "
             << c.high << "," << c.low << " vs " << d.high << "," << d.low;
    }
  }
}

// Decompose splits r exactly, with r0 in range, and hints recover the high bits of
// r + z from r alone for every |z| <= gamma2 (the property verification relies on).
template <std::int32_t Gamma2>
void CheckRounding() {
  constexpr std::int32_t m = (kQ - 1) / (2 * Gamma2);
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::int32_t> any(0, kQ - 1), small(-Gamma2, Gamma2);
  // The top of the range, where r1 wraps to 0, and random points.
  std::vector<std::int32_t> rs = {0, 1, Gamma2, Gamma2 + 1, kQ - 1, kQ - Gamma2, kQ - Gamma2 - 1, kQ - 2};
  for (int i = 0; i < 20000; ++i) rs.push_back(any(rng));
  for (std::int32_t r : rs) {
    Decomposed d = Decompose<Gamma2>(r);
    ASSERT_TRUE(d.high >= 0 && d.high < m) << r;
    ASSERT_TRUE(d.low >= -Gamma2 && d.low <= Gamma2) << r;
    ASSERT_EQ(Mod(std::int64_t{d.high} * 2 * Gamma2 + d.low), r);
    std::int32_t z = small(rng);
    std::int32_t sum = Freeze(r + z);
    bool hint = HighBits<Gamma2>(r) != HighBits<Gamma2>(sum);
    ASSERT_EQ(UseHint<Gamma2>(hint, r), HighBits<Gamma2>(sum)) << r << " " << z;
  }
}

TEST(Ring, DecomposeAndHints) {
  CheckRounding<(kQ - 1) / 88>();
  CheckRounding<(kQ - 1) / 32>();
}

TEST(Ring, Power2Round) {
  for (std::int32_t r : {0, 1, 4096, 4097, 8191, 8192, kQ - 1, 123456}) {
    Decomposed d = Power2Round(r);
    EXPECT_EQ(d.high * (1 << kD) + d.low, r);
    EXPECT_TRUE(d.low > -(1 << 12) && d.low <= (1 << 12)) << r;
  }
}

}  // namespace
}  // namespace zelo::fips204::ring
