/*
 * Deals threshold keys, runs the two signing rounds and the combination, and checks signatures,
 * leaving the lattice arithmetic to the sign namespace. The dealer builds the rings, and its group
 * key carries them to signers and verifiers alike. A Signer wraps one share in a sign::Party whose
 * state links the calls: Round1, then Round2 over the collected commitments, then Finalize on a
 * signer that has run its own Round2. SignTogether drives that order within one process. Data from
 * other parties is checked for count, duplicates and shape before the arithmetic reads it.
 */
#include "nimbrel/threshold/threshold.h"

#include <algorithm>
#include <set>

#include "lattice/utils/sampling/prng.h"
#include "nimbrel/gpu/gpu.h"
#include "nimbrel/primitives/primitives.h"

namespace zelo::nimbrel::threshold {

namespace {

// Whether p has one row per modulus of r, each of N words.
bool PolyOf(const ring::Ring& r, const ring::Poly& p) {
  // Level() is one less than the number of moduli, so a ring of one modulus has level 0 and wants
  // exactly one row.
  if (p.Coeffs.size() != static_cast<std::size_t>(r.Level() + 1)) return false;
  for (const auto& row : p.Coeffs)
    if (row.size() != static_cast<std::size_t>(r.N())) return false;
  return true;
}

// An empty vector passes, so callers that need a number of polynomials compare the size as well.
bool PolysOf(const ring::Ring& r, const PolyVector& v) {
  return std::ranges::all_of(v, [&](const ring::Poly& p) { return PolyOf(r, p); });
}

// The shapes verification reads: A of M rows of N, bTilde of at most M, c, z of at
// least N and Delta of at least M polynomials, each of its own ring (extra ones of
// z and Delta count towards the norm).
bool WellFormed(const GroupKey& gk, const Signature& sig) {
  // The pointers come first because the shape checks below dereference all three rings.
  if (!gk.Params || !gk.Params->R || !gk.Params->RXi || !gk.Params->RNu) return false;
  const Params& p = *gk.Params;
  if (gk.A.size() != static_cast<std::size_t>(sign::M)) return false;
  for (const PolyVector& row : gk.A)
    if (row.size() != static_cast<std::size_t>(sign::N) || !PolysOf(*p.R, row)) return false;
  // bTilde may be short because verification stops at its end, whereas it indexes Delta up to M
  // without looking at its size.
  return gk.BTilde.size() <= static_cast<std::size_t>(sign::M) && PolysOf(*p.RXi, gk.BTilde) && PolyOf(*p.R, sig.C) &&
         sig.Z.size() >= static_cast<std::size_t>(sign::N) && PolysOf(*p.R, sig.Z) &&
         sig.Delta.size() >= static_cast<std::size_t>(sign::M) && PolysOf(*p.RNu, sig.Delta);
}

}  // namespace

KeyShare::~KeyShare() {
  utils::Wipe(SkShare);
  utils::Wipe(Lambda);
  for (auto& [j, key] : MACKeys) base::Wipe(key);
}

Result<std::shared_ptr<const Params>> NewParams() {
  auto params = std::make_shared<Params>();
  // The ring of Q from its known factors and generator, which are checked: the same
  // ring as ring::NewRing(1 << LogN, {Q}) without factoring Q - 1.
  auto [R, err] = ring::newRingFromparametersLiteral({{
      .Type = ring::Standard,
      .LogN = sign::LogN,
      .NthRoot = 2,
      .Modulus = sign::Q,
      .Factors = {std::begin(sign::QFactors), std::end(sign::QFactors)},
      .PrimitiveRoot = sign::QGenerator,
  }});
  if (err) return std::unexpected(err);
  params->R = std::move(R);
  // The power-of-two rings have no NTT tables: their construction reports the
  // modulus as not prime, and they serve as they are for addition, subtraction and
  // integer conversion.
  params->RXi = ring::NewRing(1 << sign::LogN, {sign::QXi}).ring;
  params->RNu = ring::NewRing(1 << sign::LogN, {sign::QNu}).ring;
  gpu::MaybeRegister(params->R.get());
  return params;
}

Result<std::pair<std::vector<std::shared_ptr<KeyShare>>, std::shared_ptr<const GroupKey>>>
GenerateKeysTrustedDealer(int t, int n, const sign::RandomSource& randSource) {
  // The party count is judged before the threshold: t = 5, n = 1 reports the count, t = 2, n = 2
  // the threshold.
  if (n < 2) return std::unexpected(ErrInvalidPartyCount);
  if (t <= 0 || t >= n) return std::unexpected(ErrInvalidThreshold);
  // These are process-wide, so a later dealing of another size replaces them for signers that
  // already exist. Refused arguments leave them alone, but a failure further down, such as in the
  // random source, does not restore them.
  sign::K = n;
  sign::Threshold = t;

  auto params = NewParams();
  if (!params) return std::unexpected(params.error());
  const ring::Ring& R = *(*params)->R;

  Bytes dealerKey(sign::KeySize);
  if (Error err = sign::ReadRandom(randSource, dealerKey)) return std::unexpected(err);
  auto stream = sampling::NewKeyedPRNG(dealerKey);
  if (!stream) {
    // Once filled, the key is wiped on both ways out: here and after Gen, its last use.
    base::Wipe(dealerKey);
    return std::unexpected(stream.error());
  }
  ring::UniformSampler uniform(*stream, (*params)->R);

  // The weights are taken over the whole committee: for n = 3, T is {0, 1, 2} and lagrange[i]
  // belongs to party i.
  std::vector<int> T(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) T[static_cast<std::size_t>(i)] = i;
  std::vector<ring::Poly> lagrange = primitives::ComputeLagrangeCoefficients(R, T, R.Modulus());

  sign::Dealing dealing = sign::Gen((*params)->R, *(*params)->RXi, uniform, dealerKey, lagrange);
  base::Wipe(dealerKey);

  auto groupKey = std::make_shared<GroupKey>();
  groupKey->A = std::move(dealing.A);
  groupKey->BTilde = std::move(dealing.bTilde);
  groupKey->Params = *params;

  std::vector<std::shared_ptr<KeyShare>> shares;
  for (int i = 0; i < n; ++i) {
    auto share = std::make_shared<KeyShare>();
    share->Index = i;
    // A party without an entry keeps an empty SkShare and still gets its seeds, MAC keys and
    // weight. In a 2-of-3 dealing, parties 0 and 1 hold key polynomials and party 2 holds none.
    if (auto it = dealing.skShares.find(i); it != dealing.skShares.end()) share->SkShare = it->second;
    share->Seeds = dealing.seeds;
    share->MACKeys = dealing.MACKeys[i];
    share->Lambda = lagrange[static_cast<std::size_t>(i)];
    // The weight is converted in the share's own copy, which brings it to the NTT and Montgomery
    // form the field promises.
    R.NTT(share->Lambda, share->Lambda);
    R.MForm(share->Lambda, share->Lambda);
    share->GroupKey = groupKey;
    shares.push_back(std::move(share));
  }
  return std::pair{std::move(shares), std::shared_ptr<const GroupKey>(std::move(groupKey))};
}

// The share and its group key must be non-null, as both are dereferenced here. params_ can be read
// through share_ because share_ is declared, and so initialized, first.
Signer::Signer(std::shared_ptr<const KeyShare> share)
    : share_(std::move(share)), params_(share_->GroupKey->Params) {
  static const Bytes zeroKey(sign::KeySize, 0);
  party_.ID = share_->Index;
  party_.Ring = params_->R;
  party_.RingXi = params_->RXi;
  party_.RingNu = params_->RNu;
  if (auto stream = sampling::NewKeyedPRNG(zeroKey))
    party_.UniformSampler = std::make_shared<ring::UniformSampler>(*stream, params_->R);
  party_.MACKeys = share_->MACKeys;
  party_.Suite = &hash::defaultSuite;
  party_.SkShare = share_->SkShare;
  party_.Seed = share_->Seeds;
  party_.Lambda = share_->Lambda;
}

std::unique_ptr<Signer> NewSigner(std::shared_ptr<const KeyShare> share) {
  return std::make_unique<Signer>(std::move(share));
}

Result<Signature> SignTogether(std::span<const std::unique_ptr<Signer>> signers, std::int64_t sessionID,
                               std::string_view message, ByteView prfKey, std::span<const int> signerIDs,
                               Rounds* rounds) {
  if (signers.empty() || signerIDs.empty()) return std::unexpected(ErrInsufficientData);
  Rounds own;
  // A caller's Rounds is not cleared: entries left under other indices would be passed on to
  // Round2 and Finalize with the new ones, so each session needs an empty one.
  Rounds& r = rounds ? *rounds : own;
  // An index outside the committee is the signing set's fault, which Round 1 names.
  auto signer = [&](int i) -> Signer& {
    // The cast turns a negative index into a huge one, so -1 also falls back to signer 0, whose
    // Round1 then refuses the set.
    return *signers[static_cast<std::size_t>(i) < signers.size() ? static_cast<std::size_t>(i) : 0];
  };
  for (int i : signerIDs) {
    auto data = signer(i).Round1(sessionID, prfKey, signerIDs);
    if (!data) return std::unexpected(data.error());
    r.Round1[i] = std::move(*data);
  }
  // A separate loop, since each Round2 needs the Round1 data of the whole set.
  for (int i : signerIDs) {
    auto data = signer(i).Round2(sessionID, message, prfKey, signerIDs, r.Round1);
    if (!data) return std::unexpected(data.error());
    r.Round2[i] = std::move(*data);
  }
  // The first member qualifies as combiner because it has just run its own Round2.
  return signer(signerIDs.front()).Finalize(r.Round2);
}

Result<Round1Data> Signer::Round1(std::int64_t sessionID, ByteView prfKey, std::span<const int> signers) {
  auto out = party_.SignRound1(share_->GroupKey->A, sessionID, prfKey, signers);
  if (!out) return std::unexpected(out.error());
  return Round1Data{share_->Index, std::move(out->D), std::move(out->MACs)};
}

Result<Round2Data> Signer::Round2(std::int64_t sessionID, std::string_view message, ByteView prfKey,
                                  std::span<const int> signers, const std::map<int, Round1Data>& round1Data) {
  // Only the number of entries is compared here; extra ones are not refused by this test.
  if (round1Data.size() < signers.size()) return std::unexpected(ErrInsufficientData);
  std::map<int, PolyMatrix> D;
  std::map<int, std::map<int, Bytes>> MACs;
  for (const auto& [key, data] : round1Data) {
    // The sender is data.PartyID, not the map key, so two entries under different keys can still
    // collide: keys 1 and 2 both claiming party 2 are refused.
    if (D.contains(data.PartyID)) return std::unexpected(ErrDuplicateSigner);
    D[data.PartyID] = data.D;
    MACs[data.PartyID] = data.MACs;
  }
  // Round 2 answers the challenge with the randomness of this session's Round 1,
  // once: without it there is nothing to answer with.
  if (party_.R.empty()) return std::unexpected(ErrInsufficientData);
  // The set and the MACs are checked before SignRound2 spends the randomness, so after either
  // refusal the signer can still answer the genuine data. After a successful answer a second call
  // finds party_.R empty and fails.
  if (Error err = party_.CheckSigningSet(signers)) return std::unexpected(err);
  const GroupKey& gk = *share_->GroupKey;
  auto pre = party_.SignRound2Preprocess(gk.A, gk.BTilde, D, MACs, sessionID, signers);
  if (!pre.valid) return std::unexpected(ErrMACVerifyFailed);
  // The response is bound to what preprocessing accepted, through the summed commitments and the
  // transcript hash.
  auto z = party_.SignRound2(gk.A, gk.BTilde, pre.DSum, sessionID, message, signers, prfKey, pre.transcriptHash);
  if (!z) return std::unexpected(z.error());
  return Round2Data{share_->Index, std::move(*z)};
}

// Combines the responses without verifying the outcome: a set lacking one of the share holders 0
// ... t-1 still yields a Signature, which Verify then rejects.
Result<Signature> Signer::Finalize(const std::map<int, Round2Data>& round2Data) {
  if (round2Data.empty()) return std::unexpected(ErrInsufficientData);
  std::map<int, PolyVector> z;
  for (const auto& [key, data] : round2Data) {
    if (z.contains(data.PartyID)) return std::unexpected(ErrDuplicateSigner);
    // A response must hold N polynomials of R, and the combiner its own Round 2.
    if (data.Z.size() < static_cast<std::size_t>(sign::N)) return std::unexpected(ErrInsufficientData);
    // Checked before SignFinalize so that a short or missing row from another party ends in an
    // error instead of an out-of-range read.
    if (!PolysOf(*params_->R, data.Z)) return std::unexpected(ErrMalformedResponse);
    z[data.PartyID] = data.Z;
  }
  if (party_.H.empty()) return std::unexpected(ErrInsufficientData);
  const GroupKey& gk = *share_->GroupKey;
  auto sig = party_.SignFinalize(z, gk.A, gk.BTilde);
  return Signature{std::move(sig.c), std::move(sig.z), std::move(sig.Delta)};
}

bool Verify(const GroupKey* groupKey, std::string_view message, const Signature* sig) {
  if (groupKey == nullptr || sig == nullptr || !WellFormed(*groupKey, *sig)) return false;
  const Params& p = *groupKey->Params;
  // The signature is const, while the verification routine takes the challenge by non-const
  // reference, so it works on a copy.
  ring::Poly c = sig->C;
  return sign::Verify(p.R, *p.RXi, *p.RNu, sig->Z, groupKey->A, message, groupKey->BTilde, c, sig->Delta);
}

}  // namespace zelo::nimbrel::threshold
