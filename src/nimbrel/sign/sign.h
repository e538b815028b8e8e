// The Nimbrel two-round threshold signature scheme: trusted-dealer key generation,
// the signer state with its two rounds and the combination, and verification.
#pragma once

#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "errors/error.h"
#include "lattice/ring/ring.h"
#include "nimbrel/hash/hash.h"
#include "nimbrel/primitives/primitives.h"
#include "nimbrel/sign/params.h"
#include "nimbrel/utils/poly.h"

namespace zelo::nimbrel::sign {

using utils::PolyMatrix;
using utils::PolyVector;

// The dealer's pairwise seeds: Seeds[i][j] is the seed of the ordered pair (i, j).
// One table is shared by all parties of a dealing and wiped when the last one goes.
using SeedTable = std::map<int, std::vector<Bytes>>;
// Pairwise MAC keys by party, then by the other party; MACKeys[i][j] == MACKeys[j][i].
using MACKeyTable = std::map<int, std::map<int, Bytes>>;

std::shared_ptr<const SeedTable> NewSeedTable(SeedTable seeds);

// Everything a trusted dealing yields.
struct Dealing {
  PolyMatrix A;                            // M x N, uniform, NTT and Montgomery form
  std::map<int, PolyVector> skShares;      // parties 0 ... t-1: N polynomials, NTT and Montgomery form
  std::shared_ptr<const SeedTable> seeds;  // the whole table, for every party
  MACKeyTable MACKeys;
  PolyVector bTilde;                       // M polynomials of RXi, coefficient form
  ~Dealing();
};

// The dealer buffer of a dealing for n parties, in bytes: room for the share draws of
// any threshold up to n - 1 (t - 1 integers modulo r's modulus per coefficient of
// the secret, each utils::RandomIntSize bytes), then for n^2 seeds and n (n - 1)
// MAC keys of KeySize bytes; 25,568 for n = 3. Gen sizes the buffer with it from
// the same draws it takes, so no dealing reads past its end.
std::size_t DealerBufferSize(const ring::Ring& r, int n);

// Deals the committee's key from a 32-byte dealer key for the counts K and Threshold.
// Replaces the process-wide dealer buffer; not reentrant.
Dealing Gen(const utils::RingRef& r, const ring::Ring& r_xi, ring::UniformSampler& uniformSampler,
            ByteView trustedDealerKey, std::span<const ring::Poly> lagrangeCoefficients);

inline const Error ErrDegenerateSession =
    errors::New("nimbrel/sign: degenerate session (zero SessionID or zero nonce salt); refusing to sign");
inline const Error ErrInvalidSigningSet = errors::New("nimbrel/sign: invalid signing set");
inline const Error ErrNoRound1 =
    errors::New("nimbrel/sign: no fresh Round-1 randomness for this response; run Round 1 first");

// The state of one signer; serves one session at a time.
struct Party {
  int ID = 0;
  std::shared_ptr<const ring::Ring> Ring, RingXi, RingNu;
  std::shared_ptr<ring::UniformSampler> UniformSampler;  // built at creation, used by no round
  PolyVector SkShare;                                    // empty for parties t ... n-1
  std::shared_ptr<const SeedTable> Seed;
  PolyMatrix R;    // own Round-1 randomness, N x (1 + Dbar); wiped once Round 2 used it
  ring::Poly C;    // the challenge, set by Round 2
  PolyVector H;    // the rounded commitment, M polynomials of RNu, set by Round 2
  ring::Poly Lambda;
  PolyMatrix D;    // own Round-1 commitment, M x (1 + Dbar)
  std::map<int, Bytes> MACKeys;
  std::map<int, Bytes> MACs;  // used by no round
  const hash::HashSuite* Suite = nullptr;  // nullptr: hash::defaultSuite
  RandomSource Rand;                       // empty: the system's secure source
  // The transcript hash's sponge after the group key, kept between sessions.
  primitives::TranscriptPrefix transcriptPrefix;

  Party() = default;
  Party(const Party&) = delete;
  Party& operator=(const Party&) = delete;
  ~Party();

  // Nil when every index of T is a party of the dealing (0 ... n-1) and none
  // repeats; ErrInvalidSigningSet naming the first bad index otherwise.
  Error CheckSigningSet(std::span<const int> T) const;

  struct Round1Result {
    PolyMatrix D;
    std::map<int, Bytes> MACs;
  };
  // Refuses a signing set that CheckSigningSet refuses.
  Result<Round1Result> SignRound1(const PolyMatrix& A, std::int64_t sid, ByteView PRFKey, std::span<const int> T);

  struct Preprocessed {
    bool valid = false;
    PolyMatrix DSum;
    hash::Digest transcriptHash{};
  };
  // Invalid also when T is not a valid signing set holding ID, or when D[ID] is
  // not the commitment this party made in Round 1.
  Preprocessed SignRound2Preprocess(const PolyMatrix& A, const PolyVector& b, const std::map<int, PolyMatrix>& D,
                                    const std::map<int, std::map<int, Bytes>>& MACs, std::int64_t sid,
                                    std::span<const int> T);

  // Answers once per Round 1: without the randomness of a Round 1 that has not
  // been answered yet, ErrNoRound1 and no response.
  Result<PolyVector> SignRound2(const PolyMatrix& A, const PolyVector& bTilde, const PolyMatrix& DSum,
                                std::int64_t sid, std::string_view mu, std::span<const int> T, ByteView PRFKey,
                                ByteView transcriptHash);

  struct Signature {
    ring::Poly c;
    PolyVector z;
    PolyVector Delta;
  };
  Signature SignFinalize(const std::map<int, PolyVector>& z, const PolyMatrix& A, const PolyVector& bTilde);
};

// Whether (c, z, roundedDelta) is a signature on mu under (A, bTilde).
bool VerifyWithSuite(const hash::HashSuite* suite, const utils::RingRef& r, const ring::Ring& r_xi,
                     const ring::Ring& r_nu, const PolyVector& z, const PolyMatrix& A, std::string_view mu,
                     const PolyVector& bTilde, ring::Poly& c, const PolyVector& roundedDelta);

// VerifyWithSuite with the default hash suite.
inline bool Verify(const utils::RingRef& r, const ring::Ring& r_xi, const ring::Ring& r_nu, const PolyVector& z,
                   const PolyMatrix& A, std::string_view mu, const PolyVector& bTilde, ring::Poly& c,
                   const PolyVector& roundedDelta) {
  return VerifyWithSuite(nullptr, r, r_xi, r_nu, z, A, mu, bTilde, c, roundedDelta);
}

// Whether the centred squared norm of (Delta, z) is at most the bound.
bool CheckL2Norm(const ring::Ring& r, const PolyVector& Delta, const PolyVector& z);

// Whether all but the first column of D have full row rank modulo Q at every NTT
// evaluation point.
bool FullRankCheck(const PolyMatrix& D, const ring::Ring& r);

}  // namespace zelo::nimbrel::sign
