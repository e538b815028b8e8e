#include "lattice/ring/sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>

#include "base/cpu.h"
#include "testutil/testutil.h"

namespace zelo::ring {
namespace {

using u64 = std::uint64_t;
constexpr u64 kQ = 281474976729601;

// A stream that plays back a script (then zeros) and records the size of each read.
struct Scripted : sampling::PRNG {
  Bytes script;
  std::size_t pos = 0;
  std::vector<std::size_t> reads;
  explicit Scripted(Bytes s) : script(std::move(s)) {}
  Error Read(std::span<std::uint8_t> out) override {
    reads.push_back(out.size());
    for (auto& b : out) b = pos < script.size() ? script[pos] : 0, ++pos;
    return {};
  }
};

struct Broken : sampling::PRNG {
  Error Read(std::span<std::uint8_t>) override { return errors::New("stream ended"); }
};

void PutBE64(Bytes& b, u64 w) {
  for (int k = 7; k >= 0; --k) b.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
}
void PutLE64(Bytes& b, u64 w) {
  for (int k = 0; k < 8; ++k) b.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
}
void PutBE32(Bytes& b, std::uint32_t w) {
  for (int k = 3; k >= 0; --k) b.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
}

std::shared_ptr<const Ring> MainRing() {
  static std::shared_ptr<const Ring> r = NewRing(256, {kQ}).ring;
  return r;
}

TEST(Sampler, ZigguratTablesMatchPublishedValues) {
  const ZigguratTables& z = Ziggurat();
  EXPECT_EQ(z.kn[0], 1991057938u);
  EXPECT_EQ(z.kn[1], 0u);
  EXPECT_EQ(z.kn[2], 1611602771u);
  EXPECT_EQ(z.kn[3], 1826899878u);
  EXPECT_EQ(z.kn[127], 2010539237u);
  EXPECT_EQ(z.wn[0], 1.7290404663583558e-09f);
  EXPECT_EQ(z.wn[127], 1.6030947680434338e-09f);
  EXPECT_EQ(z.fn[0], 1.0f);
  EXPECT_EQ(z.fn[1], 0.963599681854248f);
  EXPECT_EQ(z.fn[127], 0.0026696291752159595f);
  for (int i = 1; i < 127; ++i) {
    ASSERT_LT(z.wn[i], z.wn[i + 1]);  // layers widen outwards
    ASSERT_GT(z.fn[i], z.fn[i + 1]);
  }
}

TEST(Sampler, UniformRejectsAndReadsBigEndianWords) {
  Bytes script;
  PutBE64(script, 0x0001000000004A01);  // q after the mask: rejected
  PutBE64(script, 0xFFFE000000000005);  // 5 after the mask 2^49 - 1
  PutBE64(script, 0xFFFFFFFFFFFFFFFF);  // 2^49 - 1 >= q: rejected
  PutBE64(script, kQ - 1);
  auto prng = std::make_shared<Scripted>(script);
  UniformSampler s = NewUniformSampler(prng, MainRing());
  Poly p = s.ReadNew();
  EXPECT_EQ(p.Coeffs[0][0], 5u);
  EXPECT_EQ(p.Coeffs[0][1], kQ - 1);
  EXPECT_EQ(p.Coeffs[0][2], 0u);
  // 258 words take three blocks of 128 words; the rest of the third is dropped: the
  // next read starts with a new block and takes exactly two.
  EXPECT_EQ(prng->reads, (std::vector<std::size_t>{1024, 1024, 1024}));
  s.ReadNew();
  EXPECT_EQ(prng->reads.size(), 5u);

  // A block of nothing but rejections moves on to the next block.
  auto rejecting = std::make_shared<Scripted>(Bytes(1024, 0xFF));
  Poly r = NewUniformSampler(rejecting, MainRing()).ReadNew();
  EXPECT_EQ(r.Coeffs[0][0], 0u);
  EXPECT_EQ(rejecting->reads, (std::vector<std::size_t>{1024, 1024, 1024}));
}

// The word b of a candidate whose magnitude j*wn[127] rounds to `magnitude` (layer
// 127, inside the rectangle), with the sign bit set or clear.
std::uint32_t Candidate(double magnitude, bool sign) {
  const ZigguratTables& z = Ziggurat();
  std::uint32_t j = static_cast<std::uint32_t>(magnitude / static_cast<double>(z.wn[127]));
  j = (j & ~0x7Fu) | 127;
  EXPECT_LT(j, z.kn[127]);
  return j | (sign ? 0x80000000u : 0);
}

TEST(Sampler, GaussianSignsMagnitudesAndConsumption) {
  const ZigguratTables& z = Ziggurat();
  Bytes script;
  PutLE64(script, Candidate(2.7, true));   // 0: 3
  PutLE64(script, Candidate(2.7, false));  // 1: q - 3
  PutLE64(script, Candidate(0, false));    // 2: a zero magnitude with the sign clear: q itself
  PutLE64(script, Candidate(0, true));     // 3: 0
  PutLE64(script, Candidate(1.9, true));   // 4: 2
  // 5: a wedge candidate (layer 5, beyond the rectangle) with u = 0: accepted.
  const std::uint32_t wedge = ((z.kn[5] >> 7) + 1) << 7 | 5;  // low bits 5, j >= kn[5]
  ASSERT_EQ(wedge & 0x7F, 5u);
  ASSERT_GE(wedge, z.kn[5]);
  const double wedgeX = static_cast<double>(wedge) * static_cast<double>(z.wn[5]);
  PutLE64(script, wedge | 0x80000000u);
  PutLE64(script, 0);
  // 6: the same wedge candidate with u = 1: rejected, then a new candidate 1.
  PutLE64(script, wedge | 0x80000000u);
  PutLE64(script, ~u64{0});
  PutLE64(script, Candidate(1, true));
  // 7: the tail (layer 0, j >= kn[0]): a failed attempt (u2 = 1), then u1 = u2 = 1/2.
  PutLE64(script, 0x7FFFFF80u | 0x80000000u);
  PutLE64(script, 1);
  PutLE64(script, ~u64{0});
  PutLE64(script, u64{1} << 52);
  PutLE64(script, u64{1} << 52);
  // 8: the word after the tail.
  PutLE64(script, Candidate(2.7, true));
  const std::size_t last = 9 + (1016 - script.size()) / 8;  // coefficient of the block's last word
  // Pad with zero words (magnitude 0, sign clear: q) up to the last word of the
  // block, a wedge candidate whose u is the first word of the next block.
  while (script.size() < 1016) PutLE64(script, 0);
  PutLE64(script, wedge | 0x80000000u);
  PutLE64(script, 0);
  PutLE64(script, Candidate(2.7, true));

  auto prng = std::make_shared<Scripted>(script);
  GaussianSampler s = NewGaussianSampler(prng, MainRing(), {1.0, 10}, false);
  Poly p = s.ReadNew();
  const auto& c = p.Coeffs[0];
  EXPECT_EQ(c[0], 3u);
  EXPECT_EQ(c[1], kQ - 3);
  EXPECT_EQ(c[2], kQ);
  EXPECT_EQ(c[3], 0u);
  EXPECT_EQ(c[4], 2u);
  EXPECT_EQ(c[5], static_cast<u64>(wedgeX + 0.5));
  EXPECT_EQ(c[6], 1u);
  const double half = 0x1p52 / 0x1.fffffffffffffp52, tail = std::fma(-std::log(half), kZigguratInvR, kZigguratR);
  EXPECT_EQ(c[7], static_cast<u64>(std::fma(1.0, tail, 0.5)));
  EXPECT_EQ(c[7], 4u);
  EXPECT_EQ(c[8], 3u);
  EXPECT_EQ(c[last - 1], kQ);
  EXPECT_EQ(c[last], static_cast<u64>(wedgeX + 0.5));
  EXPECT_EQ(c[last + 1], 3u);
  EXPECT_EQ(c[last + 2], kQ);
  EXPECT_EQ(prng->reads, (std::vector<std::size_t>{1024, 1024, 1024}));  // 9 + 111 + 1 + 127 + ...

  // In Montgomery form: q becomes 0 and 3 becomes 3 * 2^64 mod q.
  auto again = std::make_shared<Scripted>(script);
  Poly m = NewGaussianSampler(again, MainRing(), {1.0, 10}, true).ReadNew();
  const auto& u = MainRing()->SubRings[0]->BRedConstant;
  EXPECT_EQ(m.Coeffs[0][0], MForm(3, kQ, u));
  EXPECT_EQ(m.Coeffs[0][2], 0u);

  // A magnitude above the bound is redrawn: sigma * norm must not exceed it.
  Bytes bounded;
  PutLE64(bounded, Candidate(1.6, true));  // 3.2 > 3
  PutLE64(bounded, Candidate(1.4, false));  // 2.8
  Poly b = NewGaussianSampler(std::make_shared<Scripted>(bounded), MainRing(), {2.0, 3.0}, false).ReadNew();
  EXPECT_EQ(b.Coeffs[0][0], kQ - 3);
  EXPECT_EQ(b.Coeffs[0][1], kQ);
}

TEST(Sampler, GaussianFromTheKeyedStream) {
  auto prng = sampling::NewKeyedPRNG(Bytes(32, 7));
  ASSERT_TRUE(prng);
  const double sigma = 6.108187070284607, bound = 12.216374140569213;
  GaussianSampler s = NewGaussianSampler(*prng, MainRing(), {sigma, bound}, false);
  double sum = 0, squares = 0;
  const int polys = 16;
  for (int i = 0; i < polys; ++i) {
    Poly p = s.ReadNew();
    for (u64 w : p.Coeffs[0]) {
      double v = w > kQ / 2 ? -static_cast<double>(kQ - w) : static_cast<double>(w);
      ASSERT_LE(std::abs(v), bound + 0.5);
      sum += v;
      squares += v * v;
    }
  }
  const double n = polys * 256.0, mean = sum / n, sd = std::sqrt(squares / n - mean * mean);
  EXPECT_NEAR(mean, 0, 0.5);
  EXPECT_NEAR(sd, sigma * 0.93, sigma * 0.07);  // the bound at 2 sigma trims the tails

  // The same key gives the same polynomials.
  auto a = sampling::NewKeyedPRNG(Bytes(32, 7)), b = sampling::NewKeyedPRNG(Bytes(32, 7));
  Poly pa = NewGaussianSampler(*a, MainRing(), {sigma, bound}, true).ReadNew();
  Poly pb = NewGaussianSampler(*b, MainRing(), {sigma, bound}, true).ReadNew();
  EXPECT_TRUE(pa.Equal(pb));
  EXPECT_EQ(DiscreteGaussian({sigma, bound}).MarshalJSON(),
            R"({"Type":"DiscreteGaussian","Sigma":6.108187070284607,"Bound":12.216374140569213})");
  EXPECT_EQ(DiscreteGaussian({0, 2.5}).MarshalJSON(), R"({"Type":"DiscreteGaussian","Bound":2.5})");
}

std::shared_ptr<const Ring> TwoLevelRing() {
  static std::shared_ptr<const Ring> r = NewRing(256, {kQ, 0x1FFFFFFFFFE00001}).ring;
  return r;
}

// Each form of the Gaussian sampler's loop that this processor runs, on two
// samplers over equal streams: the same draws, and the streams read alike.
void ExpectFormsDrawTheSame(const std::function<std::shared_ptr<sampling::PRNG>()>& stream,
                            std::shared_ptr<const Ring> ring, DiscreteGaussian X, bool montgomery, int polys) {
  if (!base::HasAvx2()) GTEST_SKIP() << "no AVX2";
  std::shared_ptr<sampling::PRNG> a = stream(), b = stream();
  GaussianSampler portable(a, ring, X, montgomery), avx2(b, ring, X, montgomery);
  for (int i = 0; i < polys; ++i) {
    Poly pa = ring->NewPoly(), pb = ring->NewPoly();
    portable.ReadWith(pa, GaussianSampler::Form::kPortable);
    avx2.ReadWith(pb, GaussianSampler::Form::kAvx2);
    EXPECT_TRUE(pa.Equal(pb)) << "draw " << i;
  }
  Bytes afterA(70), afterB(70);
  EXPECT_FALSE(a->Read(afterA));
  EXPECT_FALSE(b->Read(afterB));
  EXPECT_EQ(afterA, afterB);
}

// Every branch of the loop: both signs of a zero magnitude, a wedge candidate
// accepted and refused, the tail, a magnitude over the bound, a wedge whose
// uniform draw is the first word of the next block, and a magnitude whose
// rounding a separate multiply and add would get wrong. Two moduli.
TEST(Sampler, GaussianFormsDrawTheSameOnEdgeCases) {
  const ZigguratTables& z = Ziggurat();
  // Above 2^52, where sigma x + 1/2 rounded once (fused) and twice differ.
  const double sigma = 0x1.8p52, bound = 2.5 * sigma;
  std::uint32_t fused = 0;
  for (std::uint32_t t = (1u << 23); t < (1u << 24) && !fused; ++t) {
    const std::uint32_t j = t << 7 | 127;
    const double x = static_cast<double>(j) * static_cast<double>(z.wn[127]);
    const double once = std::fma(sigma, x, 0.5), product = sigma * x, twice = product + 0.5;
    if (j < z.kn[127] && x * sigma <= bound && static_cast<u64>(once) != static_cast<u64>(twice)) fused = j;
  }
  ASSERT_NE(fused, 0u);
  const double fusedX = static_cast<double>(fused) * static_cast<double>(z.wn[127]);
  const u64 fusedK = static_cast<u64>(std::fma(sigma, fusedX, 0.5));

  const std::uint32_t wedge = ((z.kn[5] >> 7) + 1) << 7 | 5;  // layer 5, beyond its rectangle
  Bytes script;
  PutLE64(script, fused | 0x80000000u);     // 0: fusedK
  PutLE64(script, fused);                   // 1: q - fusedK
  PutLE64(script, 0);                       // 2: a zero magnitude with the sign clear
  PutLE64(script, 0x80000000u);             // 3: 0
  PutLE64(script, Candidate(3.1, true));    // over the bound: redrawn
  PutLE64(script, wedge | 0x80000000u);     // 4: the wedge, accepted (u = 0)
  PutLE64(script, 0);
  PutLE64(script, wedge);                   // refused (u = 1) ...
  PutLE64(script, ~u64{0});
  PutLE64(script, Candidate(1.3, false));   // 5: ... then this
  PutLE64(script, 0x7FFFFF80u);             // 6: the tail, a failed attempt, then u1 = u2 = 1/2
  PutLE64(script, 1);
  PutLE64(script, ~u64{0});
  PutLE64(script, u64{1} << 52);
  PutLE64(script, u64{1} << 52);
  while (script.size() < 1016) PutLE64(script, Candidate(0.7, script.size() % 16 == 0));
  PutLE64(script, wedge | 0x80000000u);     // the block's last word; u is the next block's first
  PutLE64(script, 0);
  for (int i = 0; i < 300; ++i) PutLE64(script, Candidate(2.2, i % 3 == 0));

  auto a = std::make_shared<Scripted>(script), b = std::make_shared<Scripted>(script);
  bool first = true;
  ExpectFormsDrawTheSame([&]() -> std::shared_ptr<sampling::PRNG> { return std::exchange(first, false) ? a : b; },
                         TwoLevelRing(), {sigma, bound}, false, 3);
  EXPECT_EQ(a->reads, b->reads);
  // The draws themselves, with the portable form.
  Poly p = TwoLevelRing()->NewPoly();
  GaussianSampler(std::make_shared<Scripted>(script), TwoLevelRing(), {sigma, bound}, false)
      .ReadWith(p, GaussianSampler::Form::kPortable);
  for (int i = 0; i < 2; ++i) {
    const u64 q = TwoLevelRing()->SubRings[i]->Modulus;
    EXPECT_EQ(p.Coeffs[i][0], fusedK);
    EXPECT_EQ(p.Coeffs[i][1], q - fusedK);
    EXPECT_EQ(p.Coeffs[i][2], q);
    EXPECT_EQ(p.Coeffs[i][3], 0u);
  }
}

// Draws from keyed streams, narrow and wide, in and out of Montgomery form, one
// modulus and two, several polynomials in a row (blocks run out at different points).
TEST(Sampler, GaussianFormsDrawTheSameFromKeyedStreams) {
  const DiscreteGaussian narrow{6.108187070284607, 12.216374140569213},
      wide{172852667880.27133, 345705335760.54266};
  int key = 0;
  for (const auto& ring : {MainRing(), TwoLevelRing()})
    for (const DiscreteGaussian& X : {narrow, wide})
      for (bool montgomery : {false, true}) {
        const Bytes seed(32, static_cast<std::uint8_t>(++key));
        ExpectFormsDrawTheSame([&]() -> std::shared_ptr<sampling::PRNG> { return *sampling::NewKeyedPRNG(seed); },
                               ring, X, montgomery, 6);
      }
}

// A keyed stream behind another PRNG, so that samplers read it by whole blocks.
class PlainReads final : public sampling::PRNG {
 public:
  explicit PlainReads(std::shared_ptr<sampling::PRNG> inner) : inner_(std::move(inner)) {}
  Error Read(std::span<std::uint8_t> out) override { return inner_->Read(out); }

 private:
  std::shared_ptr<sampling::PRNG> inner_;
};

// Samplers on a keyed stream compute only the nodes they reach; they must draw what
// whole-block reads of the same stream give, and leave the stream at the same place,
// for both distributions, wide and narrow Gaussians (a block runs out at different
// points) and a stream that a plain read left off a node boundary.
TEST(Sampler, KeyedStreamsDrawAsWholeBlockReads) {
  for (int offset : {0, 5}) {
    auto lazy = sampling::NewKeyedPRNG(Bytes(32, 9)).value();
    std::shared_ptr<sampling::PRNG> plain = std::make_shared<PlainReads>(sampling::NewKeyedPRNG(Bytes(32, 9)).value());
    Bytes skip(static_cast<std::size_t>(offset));
    ASSERT_FALSE(lazy->Read(skip));
    ASSERT_FALSE(plain->Read(skip));
    std::vector<Poly> a, b;
    auto drawAll = [&](std::shared_ptr<sampling::PRNG> prng, std::vector<Poly>& out) {
      GaussianSampler wide(prng, MainRing(), {172852667880.27133, 345705335760.54266}, true);
      GaussianSampler narrow(prng, MainRing(), {6.108187070284607, 12.216374140569213}, false);
      UniformSampler uniform(prng, MainRing());
      for (int i = 0; i < 5; ++i) {
        out.push_back(wide.ReadNew());
        out.push_back(narrow.ReadNew());
        out.push_back(uniform.ReadNew());
      }
      Bytes after(70);
      EXPECT_FALSE(prng->Read(after));
      out.push_back(Poly(structs::Matrix<u64>{structs::Vector<u64>(after.begin(), after.end())}));
    };
    drawAll(lazy, a);
    drawAll(plain, b);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i].Equal(b[i])) << "offset " << offset << " draw " << i;
  }
}

TEST(Sampler, SparseTernary) {
  Bytes script = {0x01, 0x00, 0x00};  // sign bytes first: only draw 0 is negative
  PutBE32(script, 0x000001FF);         // 511: rejected under the mask 511
  PutBE32(script, 0xFFFFFF05);         // 0x105 = 261 >= 256: rejected
  PutBE32(script, 0x00000007);         // position 7
  PutBE32(script, 0x000000FF);         // 255 >= 255 under the mask 255: rejected
  PutBE32(script, 0x00000100);         // masked to 0: position 0
  auto prng = std::make_shared<Scripted>(script);
  auto s = NewTernarySampler(prng, MainRing(), {0, 23}, false);
  ASSERT_TRUE(s);
  Poly p = s->ReadNew();
  const auto& c = p.Coeffs[0];
  EXPECT_EQ(c[7], kQ - 1);
  EXPECT_EQ(c[0], 1u);
  int nonzero = 0;
  for (u64 w : c) {
    ASSERT_TRUE(w == 0 || w == 1 || w == kQ - 1);
    nonzero += w != 0;
  }
  EXPECT_EQ(nonzero, 23);
  std::vector<std::size_t> want = {3};
  want.insert(want.end(), 23 + 3, 4);  // one 4-byte read per index draw
  EXPECT_EQ(prng->reads, want);

  // More weight than coefficients: every coefficient is non-zero.
  auto all = NewTernarySampler(std::make_shared<Scripted>(Bytes{}), MainRing(), {0, 300}, true);
  ASSERT_TRUE(all);
  Poly full = all->ReadNew();
  EXPECT_EQ(all->HammingWeight(), 256);
  const auto& u = MainRing()->SubRings[0]->BRedConstant;
  for (u64 w : full.Coeffs[0]) ASSERT_TRUE(w == MForm(1, kQ, u) || w == MForm(kQ - 1, kQ, u));

  EXPECT_EQ(NewTernarySampler(prng, MainRing(), {0, 0}, false).error(), ErrInvalidTernaryDistribution);
  EXPECT_EQ(NewTernarySampler(prng, MainRing(), {0.5, 3}, false).error(), ErrInvalidTernaryDistribution);
  EXPECT_EQ(NewTernarySampler(prng, MainRing(), {0, -3}, false).error(), ErrInvalidTernaryDistribution);
}

TEST(Sampler, DensityTernary) {
  // Density 1/2: N/8 coefficient bytes, then N/8 sign bytes.
  Bytes script(64, 0);
  script[0] = 0x0B;   // coefficients 0, 1, 3 non-zero
  script[32] = 0x02;  // coefficient 1 negative
  auto prng = std::make_shared<Scripted>(script);
  auto half = NewTernarySampler(prng, MainRing(), {0.5, 0}, false);
  ASSERT_TRUE(half);
  Poly p = half->ReadNew();
  EXPECT_EQ(p.Coeffs[0][0], 1u);
  EXPECT_EQ(p.Coeffs[0][1], kQ - 1);
  EXPECT_EQ(p.Coeffs[0][2], 0u);
  EXPECT_EQ(p.Coeffs[0][3], 1u);
  EXPECT_EQ(prng->reads, (std::vector<std::size_t>{32, 32}));

  // Other densities walk the Knuth-Yao tree over a buffer of N bytes.
  auto keyed = sampling::NewKeyedPRNG(Bytes(32, 3));
  auto third = NewTernarySampler(*keyed, MainRing(), {0.3, 0}, false);
  ASSERT_TRUE(third);
  int nonzero = 0, negative = 0;
  for (int i = 0; i < 8; ++i) {
    Poly t = third->ReadNew();
    for (u64 w : t.Coeffs[0]) {
      ASSERT_TRUE(w == 0 || w == 1 || w == kQ - 1);
      nonzero += w != 0;
      negative += w == kQ - 1;
    }
  }
  EXPECT_NEAR(nonzero, 0.3 * 2048, 70);
  EXPECT_NEAR(negative, nonzero / 2.0, 50);

  auto dense = NewTernarySampler(prng, MainRing(), {1, 0}, false);
  ASSERT_TRUE(dense);
  EXPECT_EXIT(dense->ReadNew(), testing::ExitedWithCode(2), "cannot sample -> p = 0");
}

TEST(Sampler, LevelsAndAdding) {
  auto chain = NewRing(16, {kQ, 0x1FFFFFFFFFE00001}).ring;
  auto a = sampling::NewKeyedPRNG(Bytes(32, 1)), b = sampling::NewKeyedPRNG(Bytes(32, 1));
  UniformSampler sa = NewUniformSampler(*a, chain), sb = NewUniformSampler(*b, chain);
  Poly drawn = sa.ReadNew();
  for (u64 w : drawn.Coeffs[1]) ASSERT_LT(w, 0x1FFFFFFFFFE00001u);
  Poly sum = chain->NewPoly();
  sum.Coeffs[0][0] = 1;
  sb.ReadAndAdd(sum);
  EXPECT_EQ(sum.Coeffs[0][0], (drawn.Coeffs[0][0] + 1) % kQ);
  EXPECT_EQ(sum.Coeffs[1][5], drawn.Coeffs[1][5]);

  auto low = sa.AtLevel(0);
  Poly one = NewPoly(16, 0);
  low->Read(one);  // a level-0 sampler fills a one-row polynomial
  EXPECT_EQ(low->ReadNew().Level(), 0);
}

// Sigma above 2^53 with a bound above 2^64: magnitudes as big integers, reduced mod q.
TEST(Sampler, GaussianWithBigIntegers) {
  auto a = sampling::NewKeyedPRNG(Bytes(32, 9)), b = sampling::NewKeyedPRNG(Bytes(32, 9));
  const DiscreteGaussian wide{0x1p60, 0x1p70};
  Poly pa = NewGaussianSampler(*a, MainRing(), wide, false).ReadNew();
  Poly pb = NewGaussianSampler(*b, MainRing(), wide, false).ReadNew();
  EXPECT_TRUE(pa.Equal(pb));
  int distinct = 0;
  for (std::size_t j = 0; j < 256; ++j) {
    ASSERT_LT(pa.Coeffs[0][j], kQ);
    distinct += j > 0 && pa.Coeffs[0][j] != pa.Coeffs[0][j - 1];
  }
  EXPECT_GT(distinct, 250);
}

TEST(SamplerDeathTest, AFailingStreamStopsTheProgram) {
  UniformSampler s = NewUniformSampler(std::make_shared<Broken>(), MainRing());
  EXPECT_EXIT(s.ReadNew(), testing::ExitedWithCode(2), "stream ended");
  EXPECT_EXIT(s.AtLevel(1), testing::ExitedWithCode(2), "level 1 outside the ring's levels 0..0");
}

}  // namespace
}  // namespace zelo::ring
