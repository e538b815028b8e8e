/*
 * Rebuilds hash inputs byte by byte and compares their one-shot hashes with what the primitives
 * return, then changes bound values one at a time and expects a different result. A suite that
 * only forwards to the default one serves as the reference for hashing MACs, transcript and
 * challenge side by side. The sharing test refills the process-wide dealer buffer before it splits
 * a secret, because the split draws from that buffer and moves its index. Fixed generator seeds
 * keep the random matrices the same from run to run.
 */
#include "nimbrel/primitives/primitives.h"

#include <random>

#include <gtest/gtest.h>

#include "mlwe/transcript/transcript.h"
#include "nimbrel/utils/dealer.h"
#include "testutil/testutil.h"

namespace zelo::nimbrel::primitives {
namespace {

constexpr std::uint64_t kQ = 281474976729601;

// Built on first use and shared by the tests. The ring has a single modulus, so the coefficients
// of a polynomial are all in Coeffs[0].
const utils::RingRef& RRef() {
  static const utils::RingRef r = ring::NewRing(256, {kQ}).ring;
  return r;
}
const ring::Ring& R() { return *RRef(); }

// Entries are reduced below kQ, as ring coefficients must be. Callers that need a vector take row
// 0 of a one-row matrix.
PolyMatrix RandomMatrix(std::mt19937_64& rng, std::size_t rows, std::size_t cols) {
  PolyMatrix m = utils::InitializeMatrix(R(), rows, cols);
  for (auto& row : m)
    for (auto& p : row)
      for (auto& x : p.Coeffs[0]) x = rng() % kQ;
  return m;
}

// The C(x) of the hash inputs, copied into Bytes so that further parts can be appended. The result
// is dereferenced unchecked, so x must be encodable.
Bytes Encoded(const auto& x) {
  auto bytes = x.MarshalBinary();
  return Bytes(bytes->begin(), bytes->end());
}

// The session identifier of sid 1 and T = [0 1 2], as @noble/hashes computes it.
TEST(SessionID, KnownAnswer) {
  const int T[] = {0, 1, 2};
  hash::Digest d = DeriveSessionID(nullptr, 1, T);
  // The tag and the encoded set are two separate tuple elements, not one joined string. The second
  // is BE64(1), then the count 3, then the members 0, 1 and 2 in four bytes each.
  auto want = testutil::Oracle("sp800185.mjs", {},
                               R"({"fn":"tuplehash256","parts":["6e696d6272656c2e7369676e2e73657373696f6e2d69642e7631",)"
                               R"("000000000000000100000003000000000000000100000002"],)"
                               R"("S":"NIMBREL-TRANSCRIPT-v1","dkLen":32})"
                               "\n");
  // Without the external oracle there is nothing to compare with, so the test is skipped rather
  // than failed. The oracle's answer ends in a newline, hence the one added below.
  if (!want) GTEST_SKIP() << "Node.js is missing";
  EXPECT_EQ(base::Hex(Bytes(d.begin(), d.end())) + "\n", *want);
}

TEST(MAC, BindsSenderCommitmentSessionAndSet) {
  std::mt19937_64 rng(7);
  PolyMatrix D = RandomMatrix(rng, 2, 3);
  Bytes key(32, 0x5c);
  const std::vector<int> T = {0, 1, 2};
  // With verify false the sender is partyID, here 1, and otherParty 2 does not enter the hash. The
  // receiver's call below swaps the two numbers and sets verify, which again selects 1.
  Bytes mac = GenerateMAC(nullptr, D, key, 1, 9, T, 2, false);
  ASSERT_EQ(mac.size(), 32u);
  // The receiver computes it over the sender's identifier.
  EXPECT_EQ(GenerateMAC(nullptr, D, key, 2, 9, T, 1, true), mac);
  // The exact input: BE64(sender) || C(D) || BE64(sid) || E(T).
  Bytes buf = testutil::Unhex("0000000000000001");
  Bytes c = Encoded(D);
  buf.insert(buf.end(), c.begin(), c.end());
  Bytes tail = testutil::Unhex("0000000000000009 00000003 00000000 00000001 00000002");
  buf.insert(buf.end(), tail.begin(), tail.end());
  EXPECT_EQ(mac, transcript::KMAC256(key, buf, 32, "NIMBREL-MAC-v1"));

  EXPECT_NE(GenerateMAC(nullptr, D, key, 2, 9, T, 2, false), mac);                      // sender
  EXPECT_NE(GenerateMAC(nullptr, D, key, 1, 10, T, 2, false), mac);                     // sid
  EXPECT_NE(GenerateMAC(nullptr, D, key, 1, 9, std::vector<int>{0, 2, 1}, 2, false), mac);  // order
  EXPECT_NE(GenerateMAC(nullptr, D, key, 1, 9, std::vector<int>{0, 1, 3}, 2, false), mac);  // member
  // This is the low bit of the last coefficient of the last polynomial, so the MAC must cover the
  // encoding to its end. It alters D itself, so it has to follow the comparisons with the original
  // mac.
  D[1][2].Coeffs[0][255] ^= 1;
  EXPECT_NE(GenerateMAC(nullptr, D, key, 1, 9, T, 2, false), mac);                      // commitment
}

// The transcript hashes the commitments in the order of the signing set; for
// T = [0 1 2] the bytes are C(A) || C(b) || BE64(sid) || E(T) || C(D[0]) || C(D[1]) || C(D[2]).
TEST(TranscriptHash, CommitmentsInSetOrder) {
  std::mt19937_64 rng(8);
  PolyMatrix A = RandomMatrix(rng, 2, 2);
  PolyVector b = RandomMatrix(rng, 1, 2)[0];
  std::map<int, PolyMatrix> D = {{0, RandomMatrix(rng, 1, 2)}, {1, RandomMatrix(rng, 1, 2)}, {2, RandomMatrix(rng, 1, 2)}};
  const std::vector<int> all = {0, 1, 2};
  Bytes buf = Encoded(A), part = Encoded(b);
  buf.insert(buf.end(), part.begin(), part.end());
  part = testutil::Unhex("0000000000000004 00000003 00000000 00000001 00000002");
  buf.insert(buf.end(), part.begin(), part.end());
  for (int j : all) {
    part = Encoded(D[j]);
    buf.insert(buf.end(), part.begin(), part.end());
  }
  auto h = Hash(nullptr, A, b, D, 4, all);
  ASSERT_TRUE(h.has_value());
  // The whole transcript is one tuple element. Passing A, b and the rest as separate parts would
  // give another digest, since the tuple hash encodes the length of each part.
  EXPECT_EQ(*h, hash::defaultSuite.TranscriptHash({buf}));

  // A set that is not a prefix hashes each member's commitment and nothing else.
  const std::vector<int> set = {0, 2};
  auto h02 = Hash(nullptr, A, b, D, 4, set).value();
  std::map<int, PolyMatrix> other = D;
  // Party 1 is outside the set {0, 2}, so its changed commitment must leave the digest alone. The
  // change to party 2 is then added on top, and it alone accounts for the difference.
  other[1][0][0].Coeffs[0][0] ^= 1;
  EXPECT_EQ(Hash(nullptr, A, b, other, 4, set).value(), h02);
  other[2][0][0].Coeffs[0][0] ^= 1;
  EXPECT_NE(Hash(nullptr, A, b, other, 4, set).value(), h02);
  EXPECT_NE(Hash(nullptr, A, b, D, 4, std::vector<int>{2, 0}).value(), h02);
  // A member without a commitment fails.
  D.erase(2);
  EXPECT_FALSE(Hash(nullptr, A, b, D, 4, set).has_value());
  EXPECT_FALSE(Hash(nullptr, A, b, D, 4, all).has_value());
}

// The default suite's functions through the interface only, so that the hashes
// take the path of joined buffers and one-shot functions.
class Forwarding final : public hash::HashSuite {
 public:
  Bytes Hu(ByteView tr, std::size_t n) const override { return hash::defaultSuite.Hu(tr, n); }
  Bytes MAC(ByteView key, ByteView msg, std::size_t n) const override { return hash::defaultSuite.MAC(key, msg, n); }
  Bytes PRF(ByteView key, ByteView msg, std::size_t n) const override { return hash::defaultSuite.PRF(key, msg, n); }
  hash::Digest TranscriptHash(std::span<const ByteView> parts) const override {
    return hash::defaultSuite.TranscriptHash(parts);
  }
};

// The hashes absorbed side by side from the rows against the same hashes of joined
// buffers: MACs under one to five keys (past one batch of lanes), empty keys, the
// transcript with its kept prefix reused, and renewed when the key or the length
// changes, and the challenge.
TEST(SideBySide, EqualTheHashesOfJoinedBuffers) {
  const Forwarding joined;
  std::mt19937_64 rng(12);
  PolyMatrix A = RandomMatrix(rng, 8, 7), A2 = A;
  // A2 equals A except for the low bit of its last coefficient, so a comparison that stopped early
  // would take them for the same key.
  A2[7][6].Coeffs[0][255] ^= 1;
  PolyVector b = RandomMatrix(rng, 1, 8)[0];
  std::map<int, PolyMatrix> D;
  // Even parties get 3 columns and odd ones 4, so MACs computed together in one call can have
  // inputs of different lengths.
  for (int j = 0; j < 5; ++j) D[j] = RandomMatrix(rng, 8, 3 + j % 2);
  std::vector<Bytes> keys;
  // The key at index 3 is empty. It is reached only when five keys are used, in the count of 5
  // here and in the five-member set further down.
  for (int j = 0; j < 5; ++j) keys.push_back(j == 3 ? Bytes{} : Bytes(32, static_cast<std::uint8_t>(j + 1)));
  for (std::size_t count : {1, 3, 5}) {
    // The views point into keys, which must therefore stay alive and unresized while they are in
    // use.
    std::vector<ByteView> views(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(count));
    std::vector<int> T = {4, 0, 2};
    std::vector<Bytes> got = GenerateMACs(nullptr, D[1], views, 1, 9, T);
    ASSERT_EQ(got.size(), count);
    for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(got[k], GenerateMAC(&joined, D[1], views[k], 1, 9, T, 7, false));
    EXPECT_EQ(GenerateMACs(&joined, D[1], views, 1, 9, T), got);
  }
  TranscriptPrefix prefix;
  // The repeated {0, 1, 2} leaves key and length unchanged, so the kept sponge fits. The next sets
  // have 5 and 2 members, which changes the transcript's length and calls for a new one.
  const std::vector<std::vector<int>> sets = {{0, 1, 2}, {0, 1, 2}, {0, 1, 2, 3, 4}, {3, 1}};
  for (const PolyMatrix* key : {&A, &A2, &A}) {
    for (const auto& T : sets) {
      // Sized in advance because the jobs store pointers to its elements; growing the vector later
      // would leave them dangling.
      std::vector<Bytes> macs(T.size());
      std::vector<MACJob> jobs;
      for (std::size_t k = 0; k < T.size(); ++k) jobs.push_back({&D[T[k]], keys[k], T[k], &macs[k]});
      auto h = HashWithMACs(nullptr, *key, b, D, 5, T, jobs, &prefix);
      ASSERT_TRUE(h.has_value());
      EXPECT_EQ(*h, Hash(&joined, *key, b, D, 5, T).value());
      // With verify set, the sender is T[k] and the partyID of -1 is ignored.
      for (std::size_t k = 0; k < T.size(); ++k)
        EXPECT_EQ(macs[k], GenerateMAC(&joined, D[T[k]], keys[k], -1, 5, T, T[k], true)) << k;
      EXPECT_EQ(HashWithMACs(nullptr, *key, b, D, 5, T, {}, nullptr).value(), *h);
    }
  }
  // D holds parties 0 to 4, so member 6 has no commitment and the call must fail even with a
  // prefix at hand.
  EXPECT_FALSE(HashWithMACs(nullptr, A, b, D, 5, std::vector<int>{0, 6}, {}, &prefix).has_value());
  PolyVector h = RandomMatrix(rng, 1, 8)[0];
  EXPECT_TRUE(LowNormHash(nullptr, RRef(), A, b, h, "mu", 23).Equal(LowNormHash(&joined, RRef(), A, b, h, "mu", 23)));
}

// An empty share vector is not an error: its encoding becomes the PRF key. The message is tag,
// session identifier and salt joined without lengths, 14 + 32 + 32 = 78 bytes.
TEST(RoundKey, SignerWithoutShareKeysWithAnEmptyVector) {
  Bytes sid(32, 1), salt(32, 2);
  const std::string_view tag = "NimbrelNonceV3";
  Bytes msg(tag.begin(), tag.end());
  msg.insert(msg.end(), sid.begin(), sid.end());
  msg.insert(msg.end(), salt.begin(), salt.end());
  EXPECT_EQ(PRNGKeyForRound(nullptr, PolyVector{}, sid, salt), transcript::KMAC256(Bytes(8, 0), msg, 32, "NIMBREL-PRF-v1"));
}

TEST(Challenge, HasKappaCoefficientsOfPlusOrMinusOne) {
  std::mt19937_64 rng(10);
  PolyMatrix A = RandomMatrix(rng, 2, 2);
  PolyVector b = RandomMatrix(rng, 1, 2)[0], h = RandomMatrix(rng, 1, 2)[0];
  ring::Poly c = LowNormHash(nullptr, RRef(), A, b, h, "message", 23);
  // Works on a copy because c is compared again at the end. The coefficients read as 1 or kQ - 1,
  // the latter standing for -1, only once both the Montgomery and the NTT form are undone.
  ring::Poly plain = c;
  R().IMForm(plain, plain);
  R().INTT(plain, plain);
  int nonzero = 0;
  for (std::uint64_t x : plain.Coeffs[0]) {
    if (x == 0) continue;
    EXPECT_TRUE(x == 1 || x == kQ - 1) << x;
    ++nonzero;
  }
  EXPECT_EQ(nonzero, 23);
  EXPECT_FALSE(LowNormHash(nullptr, RRef(), A, b, h, "messagf", 23).Equal(c));
}

TEST(Lagrange, WeightsAsConstantPolynomials) {
  const int T[] = {0, 1, 2};
  std::vector<ring::Poly> l = ComputeLagrangeCoefficients(R(), T, mpz_class(static_cast<unsigned long>(kQ)));
  ASSERT_EQ(l.size(), 3u);
  // The points are 1, 2 and 3. The weights at 0 are 2*3/((2-1)(3-1)) = 3, 1*3/((1-2)(3-2)) = -3,
  // stored as kQ - 3, and 1*2/((1-3)(2-3)) = 1.
  const std::uint64_t want[] = {3, kQ - 3, 1};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(l[i].Coeffs[0][0], want[i]);
    for (std::size_t j = 1; j < 256; ++j) ASSERT_EQ(l[i].Coeffs[0][j], 0u);
  }
}

// sum_i lambda_i * share_i = s coefficient by coefficient, with k-1 draws of 7
// bytes per coefficient from the dealer buffer.
TEST(Shamir, SharesRecombine) {
  std::mt19937_64 rng(11);
  PolyVector s = RandomMatrix(rng, 1, 2)[0];
  for (int k : {1, 2, 3}) {
    std::vector<int> T;
    // One more weight than there are shares, and the split uses the first k. For k = 1 the points
    // 1 and 2 give the weight 2, so the single share is s/2 mod kQ, not s.
    for (int i = 0; i < k + 1; ++i) T.push_back(i);
    std::vector<ring::Poly> lambdas = ComputeLagrangeCoefficients(R(), T, mpz_class(static_cast<unsigned long>(kQ)));
    // Refilled for each k so that the index counts from zero. The buffer holds 10752 bytes; the
    // splits use 0, 3584 and 7168 of them for k = 1, 2 and 3.
    utils::PrecomputeRandomness(7 * 256 * 2 * 3, Bytes(32, static_cast<std::uint8_t>(k)));
    auto shares = ShamirSecretSharing(R(), s, k, lambdas);
    ASSERT_EQ(shares.size(), static_cast<std::size_t>(k));
    EXPECT_EQ(utils::RandomnessIndex, static_cast<std::size_t>(7 * 256 * 2 * (k - 1)));
    for (std::size_t pi = 0; pi < s.size(); ++pi) {
      for (std::size_t ci = 0; ci < 256; ++ci) {
        // A product of two values below kQ can take about 96 bits, so the sum needs 128 bits
        // before it is reduced.
        unsigned __int128 sum = 0;
        for (int i = 0; i < k; ++i)
          sum = (sum + static_cast<unsigned __int128>(lambdas[i].Coeffs[0][0]) * shares[i][pi].Coeffs[0][ci]) % kQ;
        ASSERT_EQ(static_cast<std::uint64_t>(sum), s[pi].Coeffs[0][ci]) << k << " " << pi << " " << ci;
      }
    }
  }
  // k = 2 with lambda = (2, Q - 1): share 1 = 2 rho - c, drawn from the first 7 bytes.
  std::vector<ring::Poly> lambdas = {R().NewPoly(), R().NewPoly()};
  lambdas[0].Coeffs[0][0] = 2;
  lambdas[1].Coeffs[0][0] = kQ - 1;
  Bytes key(32, 0x77);
  utils::PrecomputeRandomness(7 * 256, key);
  Bytes first(utils::PrecomputedRandomness.begin(), utils::PrecomputedRandomness.begin() + 7);
  std::uint64_t rho = 0;
  // The seven bytes are read big-endian as a 56-bit number, which is then reduced mod kQ.
  for (std::uint8_t x : first) rho = rho << 8 | x;
  rho %= kQ;
  auto shares = ShamirSecretSharing(R(), std::span(s).first(1), 2, lambdas);
  EXPECT_EQ(shares[0][0].Coeffs[0][0], rho);
  // Adding kQ before subtracting keeps the unsigned difference from wrapping below zero. The sum
  // stays far under 64 bits.
  EXPECT_EQ(shares[1][0].Coeffs[0][0], (2 * rho % kQ + kQ - s[0].Coeffs[0][0]) % kQ);
}

}  // namespace
}  // namespace zelo::nimbrel::primitives
