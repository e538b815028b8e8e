#include "nimbrel/sign/sign.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "lattice/utils/sampling/prng.h"
#include "nimbrel/primitives/primitives.h"
#include "nimbrel/utils/dealer.h"
#include "nimbrel/utils/rank.h"
#include "platform/blake3/blake3.h"
#include "platform/keccak/keccak.h"

namespace zelo::nimbrel::sign {
namespace {

const utils::RingRef& RRef() {
  static const utils::RingRef r = ring::NewRing(256, {Q}).ring;
  return r;
}
const ring::Ring& R() { return *RRef(); }
const ring::Ring& RXi() {
  static const auto r = ring::NewRing(256, {QXi}).ring;
  return *r;
}

// Integers whose squares sum to target exactly, each at most Q/2: greedy square roots.
std::vector<std::uint64_t> SquaresSummingTo(mpz_class target) {
  std::vector<std::uint64_t> out;
  const mpz_class half(static_cast<unsigned long>(Q / 2));
  while (target > 0) {
    mpz_class a;
    mpz_sqrt(a.get_mpz_t(), target.get_mpz_t());
    if (a > half) a = half;
    out.push_back(mpz_get_ui(a.get_mpz_t()));
    target -= a * a;
  }
  return out;
}

// The bound is inclusive, and the norm is taken over centred representatives of
// both Delta (scaled back up) and z.
TEST(L2Norm, BoundIsInclusive) {
  std::vector<std::uint64_t> parts = SquaresSummingTo(mpz_class(boundSquared));
  ASSERT_LE(parts.size(), 256u);
  PolyVector z = utils::InitializeVector(R(), N), Delta = utils::InitializeVector(R(), M);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Alternate signs: Q - a is the centred value -a.
    z[i % N].Coeffs[0][i / N] = i % 2 ? Q - parts[i] : parts[i];
  }
  EXPECT_TRUE(CheckL2Norm(R(), Delta, z));
  Delta[7].Coeffs[0][255] = 1;  // one more
  EXPECT_FALSE(CheckL2Norm(R(), Delta, z));
  Delta[7].Coeffs[0][255] = Q - 1;  // -1 counts the same
  EXPECT_FALSE(CheckL2Norm(R(), Delta, z));
}

TEST(FullRank, RankDeficientCommitments) {
  ring::UniformSampler uniform(sampling::NewKeyedPRNG(Bytes(32, 3)).value(), RRef());
  PolyMatrix D = utils::SamplePolyMatrix(R(), M, 1 + Dbar, uniform, true, true);
  EXPECT_TRUE(FullRankCheck(D, R()));
  PolyMatrix firstColumnChanged = D;
  for (PolyVector& row : firstColumnChanged) row[0] = R().NewPoly();
  EXPECT_TRUE(FullRankCheck(firstColumnChanged, R()));
  PolyMatrix equalRows = D;
  equalRows[1] = equalRows[0];
  EXPECT_FALSE(FullRankCheck(equalRows, R()));
  for (PolyVector& row : equalRows) row[0] = R().NewPoly();
  EXPECT_FALSE(FullRankCheck(equalRows, R()));
  // Deficient at a single evaluation point.
  PolyMatrix onePoint = D;
  for (std::size_t col = 0; col < onePoint[2].size(); ++col) onePoint[2][col].Coeffs[0][17] = 0;
  EXPECT_FALSE(FullRankCheck(onePoint, R()));
}

// The word elimination (leading block first, then the full fraction-free one)
// against the big-integer elimination of the helpers, slot by slot, on matrices
// whose leading block is singular in various ways while the whole may or may not
// have full rank.
TEST(FullRank, WordEliminationAgreesWithBigIntegers) {
  std::mt19937_64 rng(11);
  const mpz_class q(static_cast<unsigned long>(Q));
  auto randomRow = [&](std::size_t cols) {
    std::vector<std::uint64_t> row(cols);
    for (auto& x : row) x = rng() % Q;
    return row;
  };
  using Slot = std::vector<std::vector<std::uint64_t>>;
  std::vector<Slot> cases;
  for (int kind = 0; kind < 12; ++kind) {
    Slot m(M);
    for (auto& row : m) row = randomRow(Dbar);
    switch (kind) {
      case 1:  // leading block singular through a zero column, the rest full
        for (auto& row : m) row[3] = 0;
        break;
      case 2:  // the leading block of rank 0, full rank beyond it
        for (auto& row : m) std::fill(row.begin(), row.begin() + 8, 0);
        break;
      case 3:  // two equal rows
        m[5] = m[2];
        break;
      case 4:  // a zero row
        m[7].assign(Dbar, 0);
        break;
      case 5:  // a row that is a combination of two others
        for (std::size_t c = 0; c < m[0].size(); ++c)
          m[6][c] = static_cast<std::uint64_t>((static_cast<unsigned __int128>(m[0][c]) * 3 + m[1][c] * 5ull) % Q);
        break;
      case 6:  // rows that agree on the leading block only
        std::copy(m[0].begin(), m[0].begin() + 8, m[4].begin());
        break;
      case 7:  // entries at the ends of the range
        for (auto& row : m)
          for (auto& x : row) x = rng() % 2 ? Q - 1 : (rng() % 2);
        break;
      case 8:  // only one non-zero column beyond the block, leading block singular
        for (auto& row : m) {
          std::fill(row.begin(), row.end(), 0);
          row[0] = rng() % Q;
        }
        for (std::size_t r = 0; r < m.size(); ++r) m[r][9 + r] = 1;
        break;
      case 9:  // staircase: pivots in increasing columns past the block
        for (std::size_t r = 0; r < m.size(); ++r) std::fill(m[r].begin(), m[r].begin() + 5 * r, 0);
        break;
      case 10:  // staircase with a repeated pivot column and a dependent tail
        for (std::size_t r = 0; r < m.size(); ++r) std::fill(m[r].begin(), m[r].begin() + 5 * r, 0);
        m[7] = m[6];
        break;
      default:
        break;
    }
    cases.push_back(std::move(m));
  }
  int verdicts = 0;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    // One slot carries the case, the others the random first case.
    PolyMatrix D = utils::InitializeMatrix(R(), M, 1 + Dbar);
    for (std::size_t slot = 0; slot < 256; ++slot) {
      const Slot& m = slot == 77 ? cases[k] : cases[0];
      for (std::size_t r = 0; r < M; ++r)
        for (std::size_t c = 0; c < Dbar; ++c) D[r][c + 1].Coeffs[0][slot] = m[r][c];
    }
    utils::BigMatrix big(M);
    for (std::size_t r = 0; r < M; ++r)
      for (std::uint64_t x : cases[k][r]) big[r].push_back(mpz_class(static_cast<unsigned long>(x)));
    bool want = utils::GaussianEliminationModQ(big, q);
    verdicts += want ? 1 : 100;
    EXPECT_EQ(FullRankCheck(D, R()), want) << "case " << k;
  }
  EXPECT_EQ(verdicts, 8 + 4 * 100) << "eight cases of full rank, four without";
}

class Dealt : public ::testing::Test {
 protected:
  static Dealing Deal(int t, int n, const Bytes& key) {
    K = n;
    Threshold = t;
    ring::UniformSampler uniform(sampling::NewKeyedPRNG(key).value(), RRef());
    std::vector<int> T;
    for (int i = 0; i < n; ++i) T.push_back(i);
    std::vector<ring::Poly> lagrange =
        primitives::ComputeLagrangeCoefficients(R(), T, mpz_class(static_cast<unsigned long>(Q)));
    return Gen(RRef(), RXi(), uniform, key, lagrange);
  }
};

// For n = 3 the dealer buffer holds 12,544 bytes of share draws, then 384 bytes of
// seeds and MAC keys in the order seed(0,0), seed(0,1), key(0,1), seed(0,2),
// key(0,2), seed(1,0), seed(1,1), seed(1,2), key(1,2), seed(2,0), seed(2,1), seed(2,2).
TEST_F(Dealt, BufferLayoutForThreeParties) {
  Bytes key(32, 0xd1);
  Dealing d = Deal(2, 3, key);
  EXPECT_EQ(utils::PrecomputedRandomness.size(), 25568u);
  EXPECT_EQ(utils::RandomnessIndex, 12928u);
  EXPECT_EQ(utils::PrecomputedRandomness, Bytes(25568, 0));  // wiped after dealing
  Bytes stream(25568);
  blake3::Xof(key, stream);
  auto at = [&](int slot) { return Bytes(stream.begin() + 12544 + 32 * slot, stream.begin() + 12544 + 32 * (slot + 1)); };
  const SeedTable& seeds = *d.seeds;
  EXPECT_EQ(seeds.at(0)[0], at(0));
  EXPECT_EQ(seeds.at(0)[1], at(1));
  EXPECT_EQ(d.MACKeys.at(0).at(1), at(2));
  EXPECT_EQ(seeds.at(0)[2], at(3));
  EXPECT_EQ(d.MACKeys.at(0).at(2), at(4));
  EXPECT_EQ(seeds.at(1)[0], at(5));
  EXPECT_EQ(seeds.at(1)[1], at(6));
  EXPECT_EQ(seeds.at(1)[2], at(7));
  EXPECT_EQ(d.MACKeys.at(1).at(2), at(8));
  EXPECT_EQ(seeds.at(2)[0], at(9));
  EXPECT_EQ(seeds.at(2)[1], at(10));
  EXPECT_EQ(seeds.at(2)[2], at(11));
  EXPECT_EQ(d.MACKeys.at(1).at(0), d.MACKeys.at(0).at(1));
  EXPECT_EQ(d.MACKeys.at(2).at(1), d.MACKeys.at(1).at(2));
  EXPECT_EQ(d.MACKeys.at(0).size(), 2u);
  ASSERT_EQ(d.skShares.size(), 2u);
  EXPECT_TRUE(d.skShares.contains(0) && d.skShares.contains(1));

  // A later dealing leaves the handed-out seeds and keys as they were.
  Dealing again = Deal(2, 3, Bytes(32, 0xd2));
  EXPECT_EQ(d.MACKeys.at(0).at(1), at(2));
  EXPECT_EQ(seeds.at(2)[2], at(11));
  // The same dealer key deals the same key.
  Dealing same = Deal(2, 3, key);
  EXPECT_TRUE(same.A.Equal(d.A));
  EXPECT_TRUE(same.bTilde.Equal(d.bTilde));
  EXPECT_TRUE(same.skShares.at(1).Equal(d.skShares.at(1)));
}

// The buffer's size grows with the committee and holds the draws of the largest
// threshold, t = n - 1: for each size that dealing reads no further than its end.
TEST_F(Dealt, BufferHoldsTheLargestThreshold) {
  EXPECT_EQ(DealerBufferSize(R(), 3), 25568u);
  for (int n : {2, 3, 5}) {
    const std::size_t size = DealerBufferSize(R(), n);
    EXPECT_EQ(size, std::size_t{12544} * (n - 1) + 32 * n * n + 32 * n * (n - 1)) << n;
    Dealing d = Deal(n - 1, n, Bytes(32, static_cast<std::uint8_t>(n)));
    EXPECT_EQ(utils::PrecomputedRandomness.size(), size) << n;
    EXPECT_EQ(utils::RandomnessIndex, std::size_t{12544} * (n - 2) + 32 * n * n + 16 * n * (n - 1)) << n;
  }
}

// The secret s (recombined from the shares) comes from a stream of its own, not the
// stream that drew A.
TEST_F(Dealt, SecretStreamIsSeparateFromTheMatrixStream) {
  Bytes key(32, 0xd3);
  Dealing d = Deal(1, 2, key);
  PolyVector s = d.skShares.at(0);
  // t = 1: s = lambda_0 * share_0 with lambda_0 = 2 for the points 1, 2.
  ring::Poly two = R().NewPoly();
  two.Coeffs[0][0] = 2;
  R().NTT(two, two);
  R().MForm(two, two);
  for (ring::Poly& p : s) R().MulCoeffsMontgomery(p, two, p);
  utils::ConvertVectorFromNTT(R(), s);

  auto gaussianFrom = [&](ByteView streamKey) {
    ring::GaussianSampler g(sampling::NewKeyedPRNG(streamKey).value(), RRef(), ring::DiscreteGaussian{sigmaE, boundE}, false);
    return utils::SamplePolyVector(R(), N, g, false, false);
  };
  Bytes secretKey = hash::defaultSuite.PRF(key, base::AsBytes("nimbrel.dealer.secret-stream.v1"), 32);
  PolyVector fromOwnStream = gaussianFrom(secretKey);
  PolyVector fromMatrixStream = gaussianFrom(key);
  for (std::size_t i = 0; i < s.size(); ++i) R().Reduce(s[i], s[i]), R().Reduce(fromOwnStream[i], fromOwnStream[i]);
  EXPECT_TRUE(s.Equal(fromOwnStream));
  for (ring::Poly& p : fromMatrixStream) R().Reduce(p, p);
  EXPECT_FALSE(s.Equal(fromMatrixStream));
}

// Two sessions of a 2-of-3 committee from fixed dealer and salt bytes: every
// commitment, MAC, transcript hash, response and the signature hash to a value
// pinned from the first implementation. The second session runs on the same
// parties, so whatever they keep between sessions is covered too.
TEST_F(Dealt, RoundsGiveThePinnedBytes) {
  const std::string_view mu = "zelo-evm-precompile-nimbrel-v1|pinned";
  const Bytes prfKey(32, 0x3c);
  const std::vector<int> T = {0, 1, 2};
  Dealing d = Deal(2, 3, Bytes(32, 0xd4));
  std::vector<ring::Poly> lagrange =
      primitives::ComputeLagrangeCoefficients(R(), T, mpz_class(static_cast<unsigned long>(Q)));
  static const auto rNu = ring::NewRing(256, {QNu}).ring;
  static const auto rXi = ring::NewRing(256, {QXi}).ring;
  std::vector<std::unique_ptr<Party>> parties;
  for (int i : T) {
    auto p = std::make_unique<Party>();
    p->ID = i;
    p->Ring = RRef();
    p->RingXi = rXi;
    p->RingNu = rNu;
    p->MACKeys = d.MACKeys[i];
    if (d.skShares.contains(i)) p->SkShare = d.skShares.at(i);
    p->Seed = d.seeds;
    p->Lambda = lagrange[static_cast<std::size_t>(i)];
    R().NTT(p->Lambda, p->Lambda);
    R().MForm(p->Lambda, p->Lambda);
    auto counter = std::make_shared<std::uint8_t>(static_cast<std::uint8_t>(0x40 + i));
    p->Rand = [counter](std::span<std::uint8_t> out) {
      for (auto& b : out) b = (*counter)++;
      return Error{};
    };
    parties.push_back(std::move(p));
  }
  Bytes all;
  auto add = [&](ByteView b) { all.insert(all.end(), b.begin(), b.end()); };
  auto addM = [&](const PolyMatrix& m) { add(m.MarshalBinary().value()); };
  auto addV = [&](const PolyVector& v) { add(PolyMatrix{v}.MarshalBinary().value()); };
  for (std::int64_t sid : {1, 2}) {
    std::map<int, PolyMatrix> D;
    std::map<int, std::map<int, Bytes>> MACs;
    for (int i : T) {
      auto r1 = parties[static_cast<std::size_t>(i)]->SignRound1(d.A, sid, prfKey, T);
      ASSERT_TRUE(r1.has_value());
      addM(r1->D);
      for (const auto& [j, mac] : r1->MACs) add(mac);
      D[i] = r1->D;
      MACs[i] = r1->MACs;
    }
    std::map<int, PolyVector> z;
    for (int i : T) {
      Party& p = *parties[static_cast<std::size_t>(i)];
      Party::Preprocessed pre = p.SignRound2Preprocess(d.A, d.bTilde, D, MACs, sid, T);
      ASSERT_TRUE(pre.valid);
      add(pre.transcriptHash);
      addM(pre.DSum);
      auto zi = p.SignRound2(d.A, d.bTilde, pre.DSum, sid, mu, T, prfKey, pre.transcriptHash);
      ASSERT_TRUE(zi.has_value());
      z[i] = std::move(*zi);
      addV(z[i]);
    }
    Party::Signature sig = parties[0]->SignFinalize(z, d.A, d.bTilde);
    addV(PolyVector{sig.c});
    addV(sig.z);
    addV(sig.Delta);
    ring::Poly c = sig.c;
    EXPECT_TRUE(Verify(RRef(), *rXi, *rNu, sig.z, d.A, mu, d.bTilde, c, sig.Delta));
  }
  keccak::Digest256 digest = keccak::Sha3_256(all);
  EXPECT_EQ(base::Hex(Bytes(digest.begin(), digest.end())), "4dc0819a062ff9da6760702b9a5394033e23dac7430a5ff2da40e849eae7b02f");
}

// Parties 0 ... n-1 of one dealing, as the signer API builds them.
struct Committee {
  Dealing dealing;
  std::vector<std::unique_ptr<Party>> parties;
};

class Sessions : public Dealt {
 protected:
  static Committee Make(int t, int n, std::uint8_t fill) {
    Committee c{Deal(t, n, Bytes(32, fill)), {}};
    std::vector<int> all;
    for (int i = 0; i < n; ++i) all.push_back(i);
    std::vector<ring::Poly> lagrange =
        primitives::ComputeLagrangeCoefficients(R(), all, mpz_class(static_cast<unsigned long>(Q)));
    for (int i = 0; i < n; ++i) {
      auto p = std::make_unique<Party>();
      p->ID = i;
      p->Ring = RRef();
      p->RingXi = ring::NewRing(256, {QXi}).ring;
      p->RingNu = ring::NewRing(256, {QNu}).ring;
      if (auto it = c.dealing.skShares.find(i); it != c.dealing.skShares.end()) p->SkShare = it->second;
      p->Seed = c.dealing.seeds;
      p->MACKeys = c.dealing.MACKeys[i];
      p->Lambda = lagrange[static_cast<std::size_t>(i)];
      R().NTT(p->Lambda, p->Lambda);
      R().MForm(p->Lambda, p->Lambda);
      c.parties.push_back(std::move(p));
    }
    return c;
  }
};

// Round 2 answers once per Round 1: a party that has not run Round 1, or has
// answered already, gives no response (its masks and lambda*s*c would be all that
// is left in it, and the other members can strip the masks).
TEST_F(Sessions, RoundTwoNeedsFreshRoundOneRandomness) {
  Committee c = Make(2, 3, 0x51);
  const std::vector<int> T = {0, 1, 2};
  const PolyMatrix& A = c.dealing.A;
  const PolyVector& b = c.dealing.bTilde;
  Bytes prf(32, 7);

  Party& p0 = *c.parties[0];
  PolyMatrix someSum = utils::InitializeMatrix(R(), M, 1 + Dbar);
  Bytes hash(64, 1);
  auto early = p0.SignRound2(A, b, someSum, 4, "m", T, prf, hash);
  ASSERT_FALSE(early.has_value());
  EXPECT_EQ(early.error(), ErrNoRound1);

  std::map<int, PolyMatrix> D;
  std::map<int, std::map<int, Bytes>> macs;
  for (int i : T) {
    auto r1 = c.parties[static_cast<std::size_t>(i)]->SignRound1(A, 4, prf, T);
    ASSERT_TRUE(r1.has_value()) << r1.error().Message();
    D[i] = std::move(r1->D);
    macs[i] = std::move(r1->MACs);
  }
  auto pre = p0.SignRound2Preprocess(A, b, D, macs, 4, T);
  ASSERT_TRUE(pre.valid);
  auto first = p0.SignRound2(A, b, pre.DSum, 4, "m", T, prf, pre.transcriptHash);
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  auto second = p0.SignRound2(A, b, pre.DSum, 4, "m", T, prf, pre.transcriptHash);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), ErrNoRound1);
}

// The view a party is handed must hold its own commitment as it made it.
TEST_F(Sessions, PreprocessingRefusesAReplacedOwnCommitment) {
  Committee c = Make(2, 3, 0x52);
  const std::vector<int> T = {0, 1, 2};
  Bytes prf(32, 8);
  std::map<int, PolyMatrix> D;
  std::map<int, std::map<int, Bytes>> macs;
  for (int i : T) {
    auto r1 = c.parties[static_cast<std::size_t>(i)]->SignRound1(c.dealing.A, 6, prf, T).value();
    D[i] = std::move(r1.D);
    macs[i] = std::move(r1.MACs);
  }
  Party& p0 = *c.parties[0];
  std::map<int, PolyMatrix> replaced = D;
  replaced[0] = D[1];  // every MAC addressed to party 0 still checks
  EXPECT_FALSE(p0.SignRound2Preprocess(c.dealing.A, c.dealing.bTilde, replaced, macs, 6, T).valid);
  replaced = D;
  replaced[0][2][5].Coeffs[0][9] ^= 1;
  EXPECT_FALSE(p0.SignRound2Preprocess(c.dealing.A, c.dealing.bTilde, replaced, macs, 6, T).valid);
  replaced = D;
  replaced.erase(0);
  EXPECT_FALSE(p0.SignRound2Preprocess(c.dealing.A, c.dealing.bTilde, replaced, macs, 6, T).valid);
  // A commitment missing while its MAC is there fails like a missing MAC.
  replaced = D;
  replaced.erase(2);
  EXPECT_FALSE(p0.SignRound2Preprocess(c.dealing.A, c.dealing.bTilde, replaced, macs, 6, T).valid);
  // A set without the party itself is no view of its session.
  EXPECT_FALSE(p0.SignRound2Preprocess(c.dealing.A, c.dealing.bTilde, D, macs, 6, std::vector<int>{1, 2}).valid);
  EXPECT_TRUE(p0.SignRound2Preprocess(c.dealing.A, c.dealing.bTilde, D, macs, 6, T).valid);
}

}  // namespace
}  // namespace zelo::nimbrel::sign
