/*
 * Runs one signer's side of a two-round lattice threshold signature and combines the responses.
 * Round 1 draws randomness, commits to it and MACs the commitment for each other member.
 * Preprocessing checks the commitments and MACs received and sums the commitments; Round 2 turns
 * that sum and the message into a challenge and a masked response; the last step adds the
 * responses up. The calls must come in that order because they share state in Party: R and D pass
 * from Round 1 to the later steps, C and H from Round 2 to the combination.
 */
#include <openssl/crypto.h>

#include <algorithm>

#include <fmt/format.h>

#include "lattice/utils/sampling/prng.h"
#include "nimbrel/primitives/primitives.h"
#include "nimbrel/sign/sign.h"

namespace zelo::nimbrel::sign {

namespace {

// Constant-time test for 32 zero bytes.
bool isZero32(ByteView b) {
  static constexpr std::uint8_t kZero[32] = {};
  // The size test comes first because the comparison reads 32 bytes whatever the view holds.
  return b.size() == 32 && CRYPTO_memcmp(b.data(), kZero, 32) == 0;
}

// A matrix as the rounds hold it: `rows` rows of 1 + Dbar polynomials of r (a
// commitment has M rows, the Round-1 randomness N).
bool wellFormed(const PolyMatrix& m, int rows, const ring::Ring& r) {
  // An empty matrix fails here, which is how SignRound2 notices that R is absent or already spent.
  if (m.size() != static_cast<std::size_t>(rows)) return false;
  for (const PolyVector& row : m) {
    if (row.size() != static_cast<std::size_t>(1 + Dbar)) return false;
    for (const ring::Poly& p : row)
      if (p.Coeffs.size() != 1 || p.Coeffs[0].size() != static_cast<std::size_t>(r.N())) return false;
  }
  return true;
}

}  // namespace

Error Party::CheckSigningSet(std::span<const int> T) const {
  // The dealing's own seed table gives the party count; the process-wide K serves only a party
  // without one.
  const std::size_t n = Seed ? Seed->size() : static_cast<std::size_t>(K);
  std::vector<bool> seen(n);
  for (int j : T) {
    // The sign is tested before the cast, which would turn a negative index into a huge one. With
    // n = 3, {0, 3} stops here at 3, while {0, 2, 2} stops below at the second 2.
    if (j < 0 || static_cast<std::size_t>(j) >= n)
      return errors::Detail(ErrInvalidSigningSet, fmt::format("index {} is not a party of 0 ... {}", j, n - 1));
    if (seen[static_cast<std::size_t>(j)])
      return errors::Detail(ErrInvalidSigningSet, fmt::format("index {} is repeated", j));
    seen[static_cast<std::size_t>(j)] = true;
  }
  return {};
}

// A caller's source may fail, and its error is passed on; a source with fixed output makes Round 1
// reproducible.
Error ReadRandom(const RandomSource& source, std::span<std::uint8_t> out) {
  if (!source) {
    base::RandomBytes(out);
    return {};
  }
  return source(out);
}

Party::~Party() {
  utils::Wipe(SkShare);
  utils::Wipe(R);
  utils::Wipe(Lambda);
  // The seed table is not wiped here, since other parties may still share it.
  for (auto& [j, key] : MACKeys) base::Wipe(key);
}

Result<Party::Round1Result> Party::SignRound1(const PolyMatrix& A, std::int64_t sid, ByteView,
                                              std::span<const int> T) {
  if (Error err = CheckSigningSet(T)) return std::unexpected(err);
  const ring::Ring& r = *Ring;
  hash::Digest sessionID = primitives::DeriveSessionID(Suite, sid, T);
  if (isZero32(sessionID)) return std::unexpected(ErrDegenerateSession);

  Bytes salt(KeySize);
  if (Error err = ReadRandom(Rand, salt)) return std::unexpected(err);
  if (isZero32(salt)) return std::unexpected(ErrDegenerateSession);

  // The key binds the randomness to the share, the session and the salt, so repeating a sid with
  // the same T still calls for a new salt.
  Bytes key = primitives::PRNGKeyForRound(Suite, SkShare, sessionID, salt);
  auto prng = sampling::NewKeyedPRNG(key);
  // Both secrets are wiped before the PRNG result is checked, so the error return leaves neither
  // behind.
  base::Wipe(key);
  base::Wipe(salt);
  if (!prng) return std::unexpected(prng.error());

  // Both samplers read one PRNG stream, so the order r*, e*, R_i, E_i decides which bytes each
  // gets. Reordering the draws changes every commitment and breaks the pinned test.
  ring::GaussianSampler wide(*prng, Ring, ring::DiscreteGaussian{sigmaStar, boundStar}, false);
  PolyVector rStar = utils::SamplePolyVector(r, N, wide, true, true);
  PolyVector eStar = utils::SamplePolyVector(r, M, wide, true, true);
  ring::GaussianSampler narrow(*prng, Ring, ring::DiscreteGaussian{sigmaE, boundE}, false);
  PolyMatrix Ri = utils::SamplePolyMatrix(r, N, Dbar, narrow, true, true);
  PolyMatrix Ei = utils::SamplePolyMatrix(r, M, Dbar, narrow, true, true);

  // R = (r* | R_i), E = (e* | E_i).
  auto join = [](PolyVector& first, PolyMatrix& rest) {
    PolyMatrix out(first.size());
    for (std::size_t k = 0; k < first.size(); ++k) {
      out[k].reserve(1 + rest[k].size());
      out[k].push_back(std::move(first[k]));
      for (ring::Poly& p : rest[k]) out[k].push_back(std::move(p));
    }
    return out;
  };
  PolyMatrix newR = join(rStar, Ri);
  PolyMatrix E = join(eStar, Ei);

  // D = E + A R: the products are added straight onto E (all below q, so the sums
  // are those of adding E afterwards), which then is the commitment.
  PolyMatrix newD = std::move(E);
  utils::MatrixMatrixMul(r, A, newR, newD);

  // The two lists run in parallel, so tags[k] belongs to recipients[k]. For ID 1 and T = {0, 1, 2}
  // the recipients are 0 and 2.
  std::vector<int> recipients;
  std::vector<ByteView> macKeys;
  for (int j : T) {
    if (j == ID) continue;
    auto key = MACKeys.find(j);
    recipients.push_back(j);
    macKeys.push_back(key == MACKeys.end() ? ByteView{} : ByteView(key->second));
  }
  std::vector<Bytes> tags = primitives::GenerateMACs(Suite, newD, macKeys, ID, sid, T);
  std::map<int, Bytes> macs;
  for (std::size_t k = 0; k < recipients.size(); ++k) macs[recipients[k]] = std::move(tags[k]);

  // Party state changes only after the last error return, so a failed Round 1 keeps the earlier R
  // and D.
  utils::Wipe(R);
  R = std::move(newR);
  D = newD;
  return Round1Result{std::move(newD), std::move(macs)};
}

// Any failed check returns a default Preprocessed, whose valid is false. R and D stay untouched,
// so the party can try again with a corrected view.
Party::Preprocessed Party::SignRound2Preprocess(const PolyMatrix& A, const PolyVector& b,
                                                const std::map<int, PolyMatrix>& D,
                                                const std::map<int, std::map<int, Bytes>>& MACs,
                                                std::int64_t sid, std::span<const int> T) {
  const ring::Ring& r = *Ring;
  // The view must hold this party's own commitment, unchanged: a response to any
  // other sum would spend the Round-1 randomness on nothing that combines.
  if (CheckSigningSet(T) || std::ranges::find(T, ID) == T.end()) return {};
  if (auto own = D.find(ID); own == D.end() || !own->second.Equal(this->D)) return {};
  // The transcript hash and the MACs addressed to this party are computed side by side.
  std::map<int, Bytes> expectedMACs;
  // Each job points into expectedMACs. Map nodes stay put while later entries are inserted, which
  // a vector's elements would not.
  std::vector<primitives::MACJob> macJobs;
  for (int j : T) {
    auto Dj = D.find(j);
    auto key = MACKeys.find(j);
    if (j != ID && Dj != D.end() && key != MACKeys.end() && !expectedMACs.contains(j))
      macJobs.push_back({&Dj->second, key->second, j, &expectedMACs[j]});
  }
  auto transcriptHash = primitives::HashWithMACs(Suite, A, b, D, sid, T, macJobs, &transcriptPrefix);
  if (!transcriptHash) return {};

  for (int j : T) {
    if (j == ID) continue;
    auto from = MACs.find(j);
    if (from == MACs.end()) return {};
    auto received = from->second.find(ID);
    auto key = MACKeys.find(j);
    auto commitment = D.find(j);
    if (received == from->second.end() || key == MACKeys.end() || commitment == D.end()) return {};
    // The lookup cannot miss: the key and commitment just found are the conditions under which a
    // job was queued for j.
    const Bytes& expected = expectedMACs.at(j);
    if (received->second.size() != expected.size() ||
        CRYPTO_memcmp(received->second.data(), expected.data(), expected.size()) != 0)
      return {};
  }

  // The sum runs over the signing set, the commitments the transcript hash covers.
  PolyMatrix DSum = utils::InitializeMatrix(r, M, 1 + Dbar);
  for (int j : T) {
    const PolyMatrix& Dj = D.at(j);
    // A matching MAC says who sent the commitment, not that its dimensions fit, so the shape is
    // checked before the addition.
    if (!wellFormed(Dj, M, r)) return {};
    utils::MatrixAdd(r, DSum, Dj, DSum);
  }
  if (!FullRankCheck(DSum, r)) return {};
  return {true, std::move(DSum), *transcriptHash};
}

// Computes z = R w + maskPrime + lambda s c - mask. DSum and transcriptHash must come from a valid
// SignRound2Preprocess for the same T.
Result<PolyVector> Party::SignRound2(const PolyMatrix& A, const PolyVector& bTilde, const PolyMatrix& DSum,
                                     std::int64_t, std::string_view mu, std::span<const int> T, ByteView PRFKey,
                                     ByteView transcriptHash) {
  const ring::Ring& r = *Ring;
  // Without R the response would be lambda*s*c plus masks every member can strip.
  if (!wellFormed(R, N, r)) return std::unexpected(ErrNoRound1);
  if (Error err = CheckSigningSet(T)) return std::unexpected(err);
  // The constant 1 is brought into NTT and Montgomery form to lead w = (1, u), so the first column
  // enters the product unscaled.
  ring::Poly one = r.NewMonomialXi(0);
  r.NTT(one, one);
  r.MForm(one, one);

  PolyVector u = primitives::GaussianHash(Suite, Ring, transcriptHash, mu, sigmaU, boundU, Dbar);
  PolyVector w;
  w.reserve(1 + Dbar);
  w.push_back(std::move(one));
  for (ring::Poly& p : u) w.push_back(std::move(p));

  PolyVector h = utils::InitializeVector(r, M);
  utils::MatrixVectorMul(r, DSum, w, h);
  // Rounding works on coefficients, so h must leave the NTT domain first.
  utils::ConvertVectorFromNTT(r, h);
  H = utils::RoundVector(r, *RingNu, h, Nu);
  C = primitives::LowNormHash(Suite, Ring, A, bTilde, H, mu, Kappa);

  PolyVector mask = utils::InitializeVector(r, N);
  PolyVector maskPrime = utils::InitializeVector(r, N);
  // The masks cancel over the whole set. With T = {0, 1} and Fij the PRF output for Seed[i][j],
  // party 0 adds F00 + F10 and subtracts F00 + F01, while party 1 adds F01 + F11 and subtracts F10
  // + F11; the total is zero. This needs the same mu, PRFKey and transcriptHash at every member.
  for (int j : T) {
    PolyVector m = primitives::PRF(Suite, Ring, Seed->at(ID).at(static_cast<std::size_t>(j)), PRFKey, mu,
                                   transcriptHash, N);
    utils::VectorAdd(r, mask, m, mask);
  }
  for (int j : T) {
    PolyVector m = primitives::PRF(Suite, Ring, Seed->at(j).at(static_cast<std::size_t>(ID)), PRFKey, mu,
                                   transcriptHash, N);
    utils::VectorAdd(r, maskPrime, m, maskPrime);
  }

  PolyVector z = utils::InitializeVector(r, N);
  utils::MatrixVectorMul(r, R, w, z);
  utils::VectorAdd(r, z, maskPrime, z);

  PolyVector sCLambda = utils::InitializeVector(r, N);
  // A party without a share skips this loop and adds no key term, but its R w and masks are still
  // needed in the sum.
  for (std::size_t k = 0; k < SkShare.size() && k < static_cast<std::size_t>(N); ++k)
    r.MulCoeffsMontgomery(SkShare[k], Lambda, sCLambda[k]);
  for (ring::Poly& p : sCLambda) r.MulCoeffsMontgomery(p, C, p);

  utils::VectorAdd(r, z, sCLambda, z);
  utils::VectorSub(r, z, mask, z);
  utils::Wipe(sCLambda);
  // The Round-1 randomness must answer one challenge only.
  utils::Wipe(R);
  // Emptying R matters as well as wiping it: a zeroed matrix of the right shape could still pass
  // wellFormed, whereas an empty one gives ErrNoRound1.
  R = {};
  return z;
}

// Must run on a party that has done Round 2 for this session, as it reads C and H. It needs the
// response of every member of T, or the masks do not cancel, and it does not verify the result.
Party::Signature Party::SignFinalize(const std::map<int, PolyVector>& z, const PolyMatrix& A,
                                     const PolyVector& bTilde) {
  const ring::Ring& r = *Ring;
  PolyVector zSum = utils::InitializeVector(r, N);
  for (const auto& [j, response] : z)
    for (std::size_t k = 0; k < static_cast<std::size_t>(N); ++k) r.Add(zSum[k], response[k], zSum[k]);

  PolyVector Az_bc = utils::InitializeVector(r, M);
  utils::MatrixVectorMul(r, A, zSum, Az_bc);
  // The public key is stored rounded and in coefficient form, so it is scaled back up and
  // transformed before the product with C.
  PolyVector b = utils::RestoreVector(r, *RingXi, bTilde, Xi);
  utils::ConvertVectorToNTT(r, b);
  for (std::size_t k = 0; k < b.size() && k < static_cast<std::size_t>(M); ++k) {
    r.MulCoeffsMontgomery(b[k], C, b[k]);
    r.Sub(Az_bc[k], b[k], Az_bc[k]);
  }
  utils::ConvertVectorFromNTT(r, Az_bc);
  PolyVector roundedAz_bc = utils::RoundVector(r, *RingNu, Az_bc, Nu);

  // Delta is the gap between the two roundings, taken modulo RingNu's modulus: H = 3 against a
  // rounded 5 gives the modulus minus 2. Adding Delta to the rounded A z - b c therefore gives H
  // again.
  PolyVector Delta = utils::InitializeVector(*RingNu, M);
  for (std::size_t k = 0; k < H.size() && k < static_cast<std::size_t>(M); ++k)
    RingNu->Sub(H[k], roundedAz_bc[k], Delta[k]);
  return {C, std::move(zSum), std::move(Delta)};
}

}  // namespace zelo::nimbrel::sign
