// The public face of the Nimbrel threshold signature library: the scheme's rings,
// trusted-dealer key generation, signers running the two rounds and the
// combination, and verification.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/error.h"
#include "lattice/ring/ring.h"
#include "nimbrel/sign/sign.h"

namespace zelo::nimbrel::threshold {

using utils::PolyMatrix;
using utils::PolyVector;

inline const Error ErrInvalidThreshold = errors::New("threshold must be > 0 and < total parties");
inline const Error ErrInvalidPartyCount = errors::New("need at least 2 parties");
inline const Error ErrMACVerifyFailed = errors::New("MAC verification failed");
inline const Error ErrInsufficientData = errors::New("insufficient round data");
inline const Error ErrDuplicateSigner = errors::New("duplicate PartyID in round data");
inline const Error ErrMalformedResponse = errors::New("malformed round data");

// The scheme's rings: R (modulus Q, with NTT), RXi (2^18) and RNu (2^19), the last
// two without NTT tables.
struct Params {
  std::shared_ptr<const ring::Ring> R, RXi, RNu;
};

// The committee's public key.
struct GroupKey {
  PolyMatrix A;        // M x N over R, NTT and Montgomery form
  PolyVector BTilde;   // M polynomials of RXi, coefficient form
  std::shared_ptr<const threshold::Params> Params;
};

// What one party receives from the dealer. Its secrets are wiped with it.
struct KeyShare {
  int Index = 0;
  PolyVector SkShare;                           // N polynomials, NTT and Montgomery form; empty from index t on
  std::shared_ptr<const sign::SeedTable> Seeds;  // the dealer's whole seed table, shared by all shares
  std::map<int, Bytes> MACKeys;                 // this party's pairwise keys
  ring::Poly Lambda;                            // Lagrange weight, constant, NTT and Montgomery form
  std::shared_ptr<const threshold::GroupKey> GroupKey;
  ~KeyShare();
};

struct Round1Data {
  int PartyID = 0;
  PolyMatrix D;                 // M x (1 + Dbar)
  std::map<int, Bytes> MACs;    // by recipient
};

struct Round2Data {
  int PartyID = 0;
  PolyVector Z;
};

struct Signature {
  ring::Poly C;       // NTT and Montgomery form
  PolyVector Z;       // N polynomials, NTT and Montgomery form
  PolyVector Delta;   // M polynomials of RNu, coefficient form
};

Result<std::shared_ptr<const Params>> NewParams();

// Deals keys for a t-of-n committee (0 < t < n) from 32 bytes of randSource (the
// system's secure source when empty). Writes the process-wide counts and dealer
// buffer: one dealing at a time per process.
Result<std::pair<std::vector<std::shared_ptr<KeyShare>>, std::shared_ptr<const GroupKey>>>
GenerateKeysTrustedDealer(int t, int n, const sign::RandomSource& randSource = {});

class Signer {
 public:
  explicit Signer(std::shared_ptr<const KeyShare> share);

  // Errors: a signing set with a repeated index or one outside 0 ... n-1 (sign::ErrInvalidSigningSet),
  // those of sign::Party::SignRound1.
  Result<Round1Data> Round1(std::int64_t sessionID, ByteView prfKey, std::span<const int> signers);
  Result<Round2Data> Round2(std::int64_t sessionID, std::string_view message, ByteView prfKey,
                            std::span<const int> signers, const std::map<int, Round1Data>& round1Data);
  // A response whose polynomials are not of the ring: ErrMalformedResponse.
  Result<Signature> Finalize(const std::map<int, Round2Data>& round2Data);

 private:
  std::shared_ptr<const KeyShare> share_;
  sign::Party party_;
  std::shared_ptr<const Params> params_;
};

std::unique_ptr<Signer> NewSigner(std::shared_ptr<const KeyShare> share);

// Both rounds' data of one signing session.
struct Rounds {
  std::map<int, Round1Data> Round1;
  std::map<int, Round2Data> Round2;
};

// A committee whose members are all in this process (signers[i] is party i):
// every member of signerIDs runs Round 1, then Round 2, and the first of them
// combines. The round data goes to rounds when given. Errors: the rounds'.
Result<Signature> SignTogether(std::span<const std::unique_ptr<Signer>> signers, std::int64_t sessionID,
                               std::string_view message, ByteView prfKey, std::span<const int> signerIDs,
                               Rounds* rounds = nullptr);

// Whether sig is a signature on message under groupKey; false for a null key or
// signature, and for one of a shape verification cannot read (see WellFormed in
// the source).
bool Verify(const GroupKey* groupKey, std::string_view message, const Signature* sig);

}  // namespace zelo::nimbrel::threshold
