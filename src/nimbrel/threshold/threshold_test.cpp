#include "nimbrel/threshold/threshold.h"

#include <functional>

#include <gtest/gtest.h>

#include "base/text.h"

namespace zelo::nimbrel::threshold {
namespace {

const Bytes kPRFKey(32, 0x3c);

// A random source that replays fixed bytes, so dealings are reproducible.
sign::RandomSource Fixed(std::uint8_t fill) {
  return [fill](std::span<std::uint8_t> out) {
    std::fill(out.begin(), out.end(), fill);
    return Error{};
  };
}

struct Committee {
  std::vector<std::shared_ptr<KeyShare>> shares;
  std::shared_ptr<const GroupKey> groupKey;
  std::vector<std::unique_ptr<Signer>> signers;
};

Committee Deal(int t, int n, std::uint8_t seed) {
  auto dealt = GenerateKeysTrustedDealer(t, n, Fixed(seed));
  EXPECT_TRUE(dealt.has_value());
  Committee c{dealt->first, dealt->second, {}};
  for (const auto& share : c.shares) c.signers.push_back(NewSigner(share));
  return c;
}

// Runs both rounds among T; the first member of T combines.
Result<Signature> Sign(Committee& c, const std::vector<int>& T, std::string_view msg, std::int64_t sid = 1,
                       Rounds* keep = nullptr) {
  return SignTogether(c.signers, sid, msg, kPRFKey, T, keep);
}

TEST(Dealer, Arguments) {
  struct Case {
    int t, n;
    Error want;
  };
  const Case cases[] = {
      {1, 2, {}},
      {2, 2, ErrInvalidThreshold},
      {0, 3, ErrInvalidThreshold},
      {3, 3, ErrInvalidThreshold},
      {-1, 3, ErrInvalidThreshold},
      {1, 1, ErrInvalidPartyCount},
      {5, 1, ErrInvalidPartyCount},
  };
  for (const Case& c : cases) {
    auto got = GenerateKeysTrustedDealer(c.t, c.n, Fixed(1));
    if (c.want) {
      ASSERT_FALSE(got.has_value()) << c.t << " " << c.n;
      EXPECT_EQ(got.error(), c.want) << got.error().Message();
    } else {
      EXPECT_TRUE(got.has_value()) << c.t << " " << c.n;
    }
  }
  EXPECT_EQ(ErrInvalidThreshold.Message(), "threshold must be > 0 and < total parties");
  EXPECT_EQ(ErrInvalidPartyCount.Message(), "need at least 2 parties");
  // A random source that fails passes its error on.
  const Error short_read = errors::New("short read");
  auto got = GenerateKeysTrustedDealer(1, 2, [&](std::span<std::uint8_t>) { return short_read; });
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), short_read);
}

TEST(Dealer, SharesOfTwoOfThree) {
  Committee c = Deal(2, 3, 7);
  ASSERT_EQ(c.shares.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const KeyShare& s = *c.shares[static_cast<std::size_t>(i)];
    EXPECT_EQ(s.Index, i);
    EXPECT_EQ(s.SkShare.size(), i < 2 ? 7u : 0u);
    EXPECT_EQ(s.Seeds, c.shares[0]->Seeds);
    EXPECT_EQ(s.GroupKey, c.groupKey);
    EXPECT_EQ(s.MACKeys.size(), 2u);
  }
  EXPECT_EQ(c.groupKey->A.size(), 8u);
  EXPECT_EQ(c.groupKey->A[0].size(), 7u);
  EXPECT_EQ(c.groupKey->BTilde.size(), 8u);
}

// Round trips for several committees and signing sets that hold parties 0 ... t-1.
TEST(Signing, RoundTrips) {
  struct Case {
    int t, n;
    std::vector<int> T;
  };
  // (2, 3) with T = [0 1 2] is signed in TamperedSignaturesFail.
  const Case cases[] = {
      {1, 2, {1, 0}},
      {1, 3, {0, 2}},  // not a prefix of the committee
  };
  for (const Case& k : cases) {
    Committee c = Deal(k.t, k.n, static_cast<std::uint8_t>(k.t * 16 + k.n));
    auto sig = Sign(c, k.T, "zelo-evm-precompile-nimbrel-v1|00ff");
    ASSERT_TRUE(sig.has_value()) << k.t << " " << k.n << ": " << sig.error().Message();
    EXPECT_TRUE(Verify(c.groupKey.get(), "zelo-evm-precompile-nimbrel-v1|00ff", &*sig)) << k.t << " " << k.n;
    EXPECT_FALSE(Verify(c.groupKey.get(), "zelo-evm-precompile-nimbrel-v1|00fe", &*sig)) << k.t << " " << k.n;
  }
}

TEST(Signing, TamperedSignaturesFail) {
  Committee c = Deal(2, 3, 9);
  const std::string msg = "message";
  auto sig = Sign(c, {0, 1, 2}, msg);
  ASSERT_TRUE(sig.has_value()) << sig.error().Message();
  ASSERT_TRUE(Verify(c.groupKey.get(), msg, &*sig));
  EXPECT_FALSE(Verify(nullptr, msg, &*sig));
  EXPECT_FALSE(Verify(c.groupKey.get(), msg, nullptr));

  const std::uint64_t q = sign::Q;
  Signature z = *sig, ch = *sig, delta = *sig;
  z.Z[3].Coeffs[0][100] = (z.Z[3].Coeffs[0][100] + 1) % q;
  ch.C.Coeffs[0][5] = (ch.C.Coeffs[0][5] + 1) % q;
  delta.Delta[6].Coeffs[0][200] = (delta.Delta[6].Coeffs[0][200] + 1) % sign::QNu;
  EXPECT_FALSE(Verify(c.groupKey.get(), msg, &z));
  EXPECT_FALSE(Verify(c.groupKey.get(), msg, &ch));
  EXPECT_FALSE(Verify(c.groupKey.get(), msg, &delta));

  // Under another group key.
  Committee other = Deal(2, 3, 10);
  EXPECT_FALSE(Verify(other.groupKey.get(), msg, &*sig));
}

// A set that lacks one of the share holders 0 ... t-1 makes a signature that fails.
TEST(Signing, SetWithoutAShareHolderFails) {
  Committee other = Deal(1, 3, 14);
  auto partial = Sign(other, {1, 2}, "m");
  ASSERT_TRUE(partial.has_value()) << partial.error().Message();
  EXPECT_FALSE(Verify(other.groupKey.get(), "m", &*partial));
}

TEST(Signing, RoundTwoChecks) {
  Committee c = Deal(2, 3, 11);
  const std::vector<int> T = {0, 1, 2};
  std::map<int, Round1Data> r1;
  auto round1 = [&] {
    r1.clear();
    for (int i : T) r1[i] = c.signers[static_cast<std::size_t>(i)]->Round1(5, kPRFKey, T).value();
  };
  auto round2 = [&](const std::map<int, Round1Data>& data) {
    return c.signers[0]->Round2(5, "m", kPRFKey, T, data);
  };

  round1();
  std::map<int, Round1Data> forged = r1;
  forged[2].MACs[0][0] ^= 1;
  EXPECT_EQ(round2(forged).error(), ErrMACVerifyFailed);
  EXPECT_EQ(ErrMACVerifyFailed.Message(), "MAC verification failed");

  // A commitment altered after its MAC was made.
  forged = r1;
  forged[1].D[3][10].Coeffs[0][0] ^= 1;
  EXPECT_EQ(round2(forged).error(), ErrMACVerifyFailed);

  // The same commitment announced under another sender's index.
  forged = r1;
  forged[2].D = forged[1].D;
  forged[2].MACs = forged[1].MACs;
  EXPECT_EQ(round2(forged).error(), ErrMACVerifyFailed);

  forged = r1;
  forged[1].PartyID = 2;
  EXPECT_EQ(round2(forged).error(), ErrDuplicateSigner);
  EXPECT_EQ(ErrDuplicateSigner.Message(), "duplicate PartyID in round data");
  forged = r1;
  forged.erase(2);
  EXPECT_EQ(round2(forged).error(), ErrInsufficientData);
  EXPECT_EQ(ErrInsufficientData.Message(), "insufficient round data");

  // The genuine messages still pass after all that.
  auto z = round2(r1);
  ASSERT_TRUE(z.has_value()) << z.error().Message();
  // The Round-1 randomness answers one challenge only.
  EXPECT_EQ(round2(r1).error(), ErrInsufficientData);

  EXPECT_EQ(c.signers[0]->Finalize({}).error(), ErrInsufficientData);
  std::map<int, Round2Data> twice = {{0, *z}, {1, *z}};
  EXPECT_EQ(c.signers[0]->Finalize(twice).error(), ErrDuplicateSigner);
  // A signer that has not run Round 2 cannot combine.
  EXPECT_EQ(c.signers[2]->Finalize({{0, *z}}).error(), ErrInsufficientData);
}

TEST(Signing, SameSessionTwiceUsesFreshRandomness) {
  Committee c = Deal(1, 2, 12);
  const std::vector<int> T = {0, 1};
  auto a = c.signers[0]->Round1(3, kPRFKey, T).value();
  auto b = c.signers[0]->Round1(3, kPRFKey, T).value();
  EXPECT_FALSE(a.D.Equal(b.D));
}

// A signing set with a repeated index, or one that is no party of the dealing, is
// refused where it is first given, and again in Round 2.
TEST(Signing, BadSigningSetsAreRefused) {
  Committee c = Deal(2, 3, 15);
  const std::vector<int> bad[] = {{0, 1, 1}, {0, 0, 1}, {0, 1, 0, 1}, {0, 1, 3}, {-1, 0, 1}};
  for (const auto& T : bad) {
    auto r1 = c.signers[0]->Round1(1, kPRFKey, T);
    ASSERT_FALSE(r1.has_value()) << base::List(T);
    EXPECT_TRUE(errors::Is(r1.error(), sign::ErrInvalidSigningSet)) << base::List(T) << ": " << r1.error().Message();
  }
  // Each signer of such a set refuses, so no signature comes of it.
  EXPECT_EQ(Sign(c, {0, 1, 1}, "m").error().Message(), "nimbrel/sign: invalid signing set: index 1 is repeated");
  EXPECT_EQ(c.signers[1]->Round1(1, kPRFKey, std::vector<int>{0, 3}).error().Message(),
            "nimbrel/sign: invalid signing set: index 3 is not a party of 0 ... 2");

  // Round 2 checks the set it is given too.
  const std::vector<int> T = {0, 1, 2};
  std::map<int, Round1Data> r1;
  for (int i : T) r1[i] = c.signers[static_cast<std::size_t>(i)]->Round1(2, kPRFKey, T).value();
  const std::vector<int> repeated = {0, 2, 2};
  auto z = c.signers[0]->Round2(2, "m", kPRFKey, repeated, r1);
  ASSERT_FALSE(z.has_value());
  EXPECT_TRUE(errors::Is(z.error(), sign::ErrInvalidSigningSet)) << z.error().Message();
  auto again = c.signers[0]->Round2(2, "m", kPRFKey, T, r1);
  EXPECT_TRUE(again.has_value()) << "the randomness was not spent: " << again.error().Message();
}

// A coordinator that swaps a signer's own commitment gets no response, and the
// signer's randomness stays unspent.
TEST(Signing, OwnCommitmentReplacedIsRefused) {
  Committee c = Deal(2, 3, 16);
  const std::vector<int> T = {0, 1, 2};
  std::map<int, Round1Data> r1;
  for (int i : T) r1[i] = c.signers[static_cast<std::size_t>(i)]->Round1(8, kPRFKey, T).value();
  std::map<int, Round1Data> swapped = r1;
  swapped[0].D = r1[1].D;
  EXPECT_EQ(c.signers[0]->Round2(8, "m", kPRFKey, T, swapped).error(), ErrMACVerifyFailed);
  EXPECT_TRUE(c.signers[0]->Round2(8, "m", kPRFKey, T, r1).has_value());
}

// Shapes that come from other parties are checked where they arrive: Finalize
// answers with an error, Verify with false; nothing ends the process.
TEST(Shapes, MalformedResponsesAndSignatures) {
  Committee c = Deal(2, 3, 17);
  const std::string msg = "shapes";
  Rounds s;
  auto sig = Sign(c, {0, 1, 2}, msg, 1, &s);
  ASSERT_TRUE(sig.has_value()) << sig.error().Message();
  ASSERT_TRUE(Verify(c.groupKey.get(), msg, &*sig));

  using Edit = std::function<void(PolyVector&)>;
  const std::pair<std::string, Edit> responses[] = {
      {"short row", [](PolyVector& z) { z[2].Coeffs[0].resize(255); }},
      {"empty row", [](PolyVector& z) { z[0].Coeffs[0].clear(); }},
      {"no rows", [](PolyVector& z) { z[6] = ring::Poly(); }},
      {"two rows", [](PolyVector& z) { z[1].Coeffs.push_back(z[1].Coeffs[0]); }},
  };
  for (const auto& [name, edit] : responses) {
    std::map<int, Round2Data> round2 = s.Round2;
    edit(round2[1].Z);
    auto got = c.signers[0]->Finalize(round2);
    ASSERT_FALSE(got.has_value()) << name;
    EXPECT_EQ(got.error(), ErrMalformedResponse) << name;
  }

  using SigEdit = std::function<void(Signature&, GroupKey&)>;
  const std::pair<std::string, SigEdit> signatures[] = {
      {"six z", [](Signature& g, GroupKey&) { g.Z.pop_back(); }},
      {"empty z", [](Signature& g, GroupKey&) { g.Z = {}; }},
      {"empty c", [](Signature& g, GroupKey&) { g.C = ring::Poly(); }},
      {"short c", [](Signature& g, GroupKey&) { g.C.Coeffs[0].resize(100); }},
      {"seven Delta", [](Signature& g, GroupKey&) { g.Delta.pop_back(); }},
      {"short Delta row", [](Signature& g, GroupKey&) { g.Delta[7].Coeffs[0].resize(3); }},
      {"z of two rows", [](Signature& g, GroupKey&) { g.Z[0].Coeffs.push_back(g.Z[0].Coeffs[0]); }},
      {"seven rows of A", [](Signature&, GroupKey& k) { k.A.pop_back(); }},
      {"A row of six", [](Signature&, GroupKey& k) { k.A[3].pop_back(); }},
      {"nine bTilde", [](Signature&, GroupKey& k) { k.BTilde.push_back(k.BTilde[0]); }},
      {"no params", [](Signature&, GroupKey& k) { k.Params = nullptr; }},
  };
  for (const auto& [name, edit] : signatures) {
    Signature g = *sig;
    GroupKey k = *c.groupKey;
    edit(g, k);
    EXPECT_FALSE(Verify(&k, msg, &g)) << name;
  }
  // An eighth z polynomial is read and counts towards the norm: zero adds nothing.
  Signature extra = *sig;
  extra.Z.push_back(c.groupKey->Params->R->NewPoly());
  EXPECT_TRUE(Verify(c.groupKey.get(), msg, &extra));
}

TEST(Params, SmallRingsAddAndConvert) {
  auto p = NewParams().value();
  ring::Poly a = p->RXi->NewPoly(), b = p->RXi->NewPoly();
  a.Coeffs[0][0] = (1 << 18) - 1;
  b.Coeffs[0][0] = 2;
  p->RXi->Add(a, b, a);
  EXPECT_EQ(a.Coeffs[0][0], 1u);
  p->RNu->Sub(b, a, b);
  EXPECT_EQ(b.Coeffs[0][0], 1u);
  EXPECT_EQ(p->R->SubRings[0]->Modulus, sign::Q);
}

// The main ring is built from the known factors of Q - 1 and its generator: the same
// constants and tables as the ring whose construction searches for them.
TEST(Params, KnownConstantsMatchTheSearch) {
  auto p = NewParams().value();
  auto searched = ring::NewRing(1 << sign::LogN, {sign::Q});
  ASSERT_FALSE(searched.err);
  const ring::SubRing& a = *p->R->SubRings[0];
  const ring::SubRing& b = *searched.ring->SubRings[0];
  EXPECT_EQ(a.Factors, b.Factors);
  EXPECT_EQ(a.Table->PrimitiveRoot, b.Table->PrimitiveRoot);
  EXPECT_EQ(a.Table->NInv, b.Table->NInv);
  EXPECT_EQ(a.Table->RootsForward, b.Table->RootsForward);
  EXPECT_EQ(a.Table->RootsBackward, b.Table->RootsBackward);
  EXPECT_EQ(p->R->MarshalJSON(), searched.ring->MarshalJSON());
  ring::Poly x = p->R->NewPoly(), y = searched.ring->NewPoly();
  for (int i = 0; i < p->R->N(); ++i)
    x.Coeffs[0][i] = y.Coeffs[0][i] = sign::Q - 1 - static_cast<std::uint64_t>(i) * 977;
  p->R->NTT(x, x);
  searched.ring->NTT(y, y);
  EXPECT_EQ(x.Coeffs, y.Coeffs);
  // A wrong generator or factor list is refused, not used.
  EXPECT_TRUE(ring::CheckPrimitiveRoot(sign::QGenerator - 1, sign::Q, sign::QFactors));
  EXPECT_TRUE(ring::CheckFactors(sign::Q - 1, std::span(sign::QFactors).first(4)));
}

}  // namespace
}  // namespace zelo::nimbrel::threshold
