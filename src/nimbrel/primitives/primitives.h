// The Nimbrel scheme's objects as hash inputs and hash outputs as polynomials:
// session identifiers, Round-1 stream keys, pairwise MACs, the transcript hash, the
// hash-to-Gaussian vector, pairwise masks and the challenge. Also the dealer's
// Lagrange weights and secret splitting. Every byte of every hash input is fixed:
// signers and verifiers must hash identical bytes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <gmpxx.h>

#include "base/bytes.h"
#include "errors/error.h"
#include "nimbrel/hash/hash.h"
#include "nimbrel/utils/poly.h"

namespace zelo::nimbrel::primitives {

using utils::PolyMatrix;
using utils::PolyVector;

inline constexpr std::size_t SessionIDSize = 32;
inline constexpr std::size_t keySize = 32;
inline constexpr std::string_view sessionIDTag = "nimbrel.sign.session-id.v1";

// Every operation takes a hash suite; nullptr stands for hash::defaultSuite.
using hash::HashSuite;

// TranscriptHash(sessionIDTag, BE64(sid) || E(T)), E(T) = BE32(len T) || BE32(T[0]) || ...
hash::Digest DeriveSessionID(const HashSuite* suite, std::int64_t sid, std::span<const int> T);

// PRF(C(skShare), "NimbrelNonceV3" || sessionID || salt, 32): the key of a signer's
// Round-1 stream.
Bytes PRNGKeyForRound(const HashSuite* suite, const PolyVector& skShare, ByteView sessionID, ByteView salt);

// MAC(key, BE64(sender) || C(TildeD) || BE64(sid) || E(T), 32), sender being
// otherParty when verify is set and partyID otherwise.
Bytes GenerateMAC(const HashSuite* suite, const PolyMatrix& TildeD, ByteView MACKey, int partyID, std::int64_t sid,
                  std::span<const int> T, int otherParty, bool verify);

// GenerateMAC(suite, TildeD, keys[k], sender, sid, T, sender, false) for every key,
// computed side by side.
std::vector<Bytes> GenerateMACs(const HashSuite* suite, const PolyMatrix& TildeD, std::span<const ByteView> keys,
                                int sender, std::int64_t sid, std::span<const int> T);

// The transcript's sponge after the group key (A and b), kept between the sessions
// of one signer and used again while the key and the transcript's length stay the
// same.
class TranscriptPrefix {
 public:
  // The sponge after the length's encoding, C(A) and C(b), from the kept one when
  // it fits.
  keccak::Sponge Start(std::uint64_t length, const PolyMatrix& A, const PolyVector& b);

 private:
  std::uint64_t length_ = 0;
  PolyMatrix A_;
  PolyVector b_;
  std::optional<keccak::Sponge> sponge_;
};

// A MAC to compute beside the transcript hash: GenerateMAC(suite, *D, key, ...,
// sender, verify true) into *out.
struct MACJob {
  const PolyMatrix* D;
  ByteView key;
  int sender;
  Bytes* out;
};

// Hash(suite, A, b, D, sid, T) and the MACs of jobs (over the same sid and T),
// computed side by side; prefix, when given, keeps the sponge after the group key.
// Fails as Hash does, leaving the jobs' outputs unset.
Result<hash::Digest> HashWithMACs(const HashSuite* suite, const PolyMatrix& A, const PolyVector& b,
                                  const std::map<int, PolyMatrix>& D, std::int64_t sid, std::span<const int> T,
                                  std::span<const MACJob> jobs, TranscriptPrefix* prefix);

// The transcript hash of a session: TranscriptHash(C(A) || C(b) || BE64(sid) || E(T)
// || C(D[T[0]]) || C(D[T[1]]) || ...). Fails when a member of T has no commitment.
Result<hash::Digest> Hash(const HashSuite* suite, const PolyMatrix& A, const PolyVector& b,
                          const std::map<int, PolyMatrix>& D, std::int64_t sid, std::span<const int> T);

// length Gaussian polynomials seeded by Hu(hashIn || mu, 32), NTT and Montgomery form.
PolyVector GaussianHash(const HashSuite* suite, const utils::RingRef& r, ByteView hashIn, std::string_view mu,
                        double sigmaU, double boundU, std::size_t length);

// n uniform polynomials seeded by PRF(PRFKey, sd_ij || hashIn || mu, 32), NTT and
// Montgomery form.
PolyVector PRF(const HashSuite* suite, const utils::RingRef& r, ByteView sd_ij, ByteView PRFKey, std::string_view mu,
               ByteView hashIn, std::size_t n);

// The challenge: kappa coefficients +-1 drawn from Hu(C(A) || C(b) || C(h) || mu, 32),
// NTT and Montgomery form.
ring::Poly LowNormHash(const HashSuite* suite, const utils::RingRef& r, const PolyMatrix& A, const PolyVector& b,
                       const PolyVector& h, std::string_view mu, int kappa);

// The Lagrange weights at 0 of the points T[i] + 1, as constant polynomials of r in
// coefficient form. Bad indices or modulus end the program.
std::vector<ring::Poly> ComputeLagrangeCoefficients(const ring::Ring& r, std::span<const int> T,
                                                    const mpz_class& modulus);

// Splits s into k shares with sum_i lambda_i * share_i = s (mod q), drawing k-1
// values per coefficient from the dealer buffer.
std::map<int, PolyVector> ShamirSecretSharing(const ring::Ring& r, std::span<const ring::Poly> s, int k,
                                              std::span<const ring::Poly> lambdas);

}  // namespace zelo::nimbrel::primitives
