/*
 * Computes the hashes, MACs, sampled vectors and secret shares of the threshold scheme. Most hash
 * inputs are built in one of two ways: as one contiguous buffer for an arbitrary suite, or as a
 * list of views absorbed directly into sponges when the suite is nimbrelSHA3. Both must yield the
 * same bytes, so a change to an encoding has to be made on both paths. The sampling functions hash
 * their inputs to a 32-byte seed and expand it through a keyed stream, while the sharing functions
 * work on big integers modulo the ring's modulus.
 */
#include "nimbrel/primitives/primitives.h"

#include <array>
#include <bit>
#include <deque>

#include <fmt/format.h>

#include "lattice/utils/buffer/buffer.h"
#include "lattice/utils/sampling/prng.h"
#include "mlwe/share/share.h"
#include "mlwe/transcript/transcript.h"
#include "nimbrel/utils/dealer.h"

namespace zelo::nimbrel::primitives {

namespace {

// Writes into in-memory buffers cannot fail; if one does, the program is broken.
void must(const Error& err, std::string_view step) {
  if (err) errors::Stop(fmt::format("nimbrel/primitives: infallible {} failed: {}", step, err));
}

// Negative values go out in two's complement, so -1 becomes eight 0xff bytes and 258 ends in 01
// 02.
void appendBE64(Bytes& buf, std::int64_t x) {
  auto u = static_cast<std::uint64_t>(x);
  for (int i = 7; i >= 0; --i) buf.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

void appendBE32(Bytes& buf, std::int64_t x) {
  auto u = static_cast<std::uint32_t>(x);
  for (int i = 3; i >= 0; --i) buf.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

// E(T): the signing set as hashed.
void appendSet(Bytes& buf, std::span<const int> T) {
  // The count comes first, so the set's end is fixed by its own bytes. {0, 2} is written as the
  // 32-bit words 2, 0, 2. The order of T matters: the same parties listed differently hash
  // differently.
  appendBE32(buf, static_cast<std::int64_t>(T.size()));
  for (int j : T) appendBE32(buf, j);
}

// C(x): the container codec's little-endian byte form of a vector or matrix.
template <class Container>
void appendEncoded(Bytes& buf, const Container& x, std::string_view step) {
  buffer::Appender out(buf);
  must(x.WriteTo(out).err, step);
}

// The keyed stream of a 32-byte seed; keys of that size are always accepted.
std::shared_ptr<sampling::PRNG> keyedStream(ByteView seed) {
  auto prng = sampling::NewKeyedPRNG(seed);
  if (!prng) errors::Stop(fmt::format("nimbrel/primitives: infallible NewKeyedPRNG failed: {}", prng.error()));
  return *prng;
}

// A hash input as a list of pieces: the byte form of vectors and matrices takes
// its coefficients straight from the polynomials' rows (the host is little-endian,
// as the byte form), and only the counts and integers are written here.
class Pieces {
 public:
  static_assert(std::endian::native == std::endian::little);
  // Keeps a view and not the bytes, so what b points to must stay alive and unchanged until the
  // pieces are absorbed.
  void Add(ByteView b) {
    if (!b.empty()) pieces_.push_back(b);
  }
  // Bytes copied into the list's own storage (at most 9).
  void Copy(ByteView b) {
    // Growing a deque at its end leaves its elements in place, so views taken earlier stay valid;
    // a vector could move them. Nine bytes hold a 64-bit integer in right_encode or left_encode
    // form, with its length byte.
    auto& word = store_.emplace_back();
    std::copy(b.begin(), b.end(), word.begin());
    pieces_.emplace_back(word.data(), b.size());
  }
  void BE64(std::int64_t x) {
    Bytes b;
    appendBE64(b, x);
    Copy(b);
  }
  void Set(std::span<const int> T) {
    Bytes b;
    appendSet(b, T);
    Add(store(std::move(b)));
  }
  void Count(std::size_t n) {
    std::uint64_t le = n;
    Copy({reinterpret_cast<const std::uint8_t*>(&le), 8});
  }
  // Writes the number of rows, then each row's length and its coefficients, all as 8-byte
  // little-endian words. One row of 256 coefficients takes 8 + 8 + 2,048 = 2,064 bytes. This has
  // to match what WriteTo writes and BinarySize counts, because the transcript's length prefix is
  // computed from BinarySize.
  void Poly(const ring::Poly& p) {
    Count(p.Coeffs.size());
    for (const auto& row : p.Coeffs) {
      Count(row.size());
      Add({reinterpret_cast<const std::uint8_t*>(row.data()), 8 * row.size()});
    }
  }
  void Vector(const PolyVector& v) {
    Count(v.size());
    for (const ring::Poly& p : v) Poly(p);
  }
  void Matrix(const PolyMatrix& m) {
    Count(m.size());
    for (const PolyVector& row : m) Vector(row);
  }
  std::span<const ByteView> View() const { return pieces_; }

 private:
  // The bytes are moved into the deque first and the view is taken of the stored element, so it
  // outlives the argument.
  ByteView store(Bytes b) { return large_.emplace_back(std::move(b)); }
  std::vector<ByteView> pieces_;
  std::deque<std::array<std::uint8_t, 9>> store_;
  std::deque<Bytes> large_;
};

// The MAC message's pieces after C(TildeD): BE64(sid) || E(T) || right_encode(256).
void macTail(Pieces& p, std::int64_t sid, std::span<const int> T) {
  p.BE64(sid);
  p.Set(T);
  // 256 is the output length in bits, which KMAC256 expects after the message; it matches the 32
  // bytes squeeze32 takes.
  p.Copy(transcript::RightEncode(256));
}

// Squeezes 32 bytes.
Bytes squeeze32(keccak::Sponge& s) {
  Bytes out(32);
  s.Squeeze(out);
  return out;
}

// Absorbs inputs[k] into sponges[k], four at a time.
void absorbAll(std::span<keccak::Sponge* const> sponges, std::span<const std::span<const ByteView>> inputs) {
  // The last group may be smaller: six sponges go as four and then two. sponges and inputs must be
  // equally long and in the same order.
  for (std::size_t k = 0; k < sponges.size(); k += 4) {
    std::size_t n = std::min<std::size_t>(4, sponges.size() - k);
    keccak::Sponge::AbsorbTogether(sponges.subspan(k, n), inputs.subspan(k, n));
  }
}

}  // namespace

// Returns the transcript sponge as it stands after the length prefix, A and b, absorbing them
// again only when one of the three has changed. The length covers the whole transcript and is
// absorbed first, so a signing set of another size misses the cache even under the same group key.
// The caller gets a copy and can go on absorbing without disturbing the kept state. No lock is
// taken here.
keccak::Sponge TranscriptPrefix::Start(std::uint64_t length, const PolyMatrix& A, const PolyVector& b) {
  if (!sponge_ || length != length_ || !A.Equal(A_) || !b.Equal(b_)) {
    keccak::Sponge s = hash::nimbrelSHA3::TranscriptSponge();
    Pieces p;
    p.Copy(transcript::LeftEncode(8 * length));
    p.Matrix(A);
    p.Vector(b);
    keccak::Sponge* sponges[] = {&s};
    std::span<const ByteView> inputs[] = {p.View()};
    keccak::Sponge::AbsorbTogether(sponges, inputs);
    sponge_ = s;
    length_ = length;
    // Compared against on the next call, so these are separate copies: a later change to the
    // caller's A or b is then noticed.
    A_ = A.CopyNew();
    b_ = b.CopyNew();
  }
  return *sponge_;
}

// The sender's MACs on one commitment matrix, out[k] under keys[k]. The message names the sender
// and not the recipient, so it is built once and shared by all the sponges.
std::vector<Bytes> GenerateMACs(const HashSuite* suite, const PolyMatrix& TildeD, std::span<const ByteView> keys,
                                int sender, std::int64_t sid, std::span<const int> T) {
  std::vector<Bytes> out;
  if (!hash::IsSHA3(suite)) {
    // With verify false the message starts with partyID, so the value passed for otherParty has no
    // effect.
    for (ByteView key : keys) out.push_back(GenerateMAC(suite, TildeD, key, sender, sid, T, sender, false));
    return out;
  }
  Pieces msg;
  msg.BE64(sender);
  msg.Matrix(TildeD);
  macTail(msg, sid, T);
  std::vector<keccak::Sponge> sponges;
  for (ByteView key : keys) sponges.push_back(hash::nimbrelSHA3::MACSponge(key));
  std::vector<keccak::Sponge*> ptrs;
  for (keccak::Sponge& s : sponges) ptrs.push_back(&s);
  // The view is taken only after the last piece is added, since adding a piece can move the list
  // it points to.
  std::vector<std::span<const ByteView>> inputs(keys.size(), msg.View());
  absorbAll(ptrs, inputs);
  for (keccak::Sponge& s : sponges) out.push_back(squeeze32(s));
  return out;
}

// Computes the transcript digest and, for each job, the MAC expected from job.sender, absorbing
// them side by side. When a party in T has no commitment in D, the error is returned before any
// job's output is written.
Result<hash::Digest> HashWithMACs(const HashSuite* suite, const PolyMatrix& A, const PolyVector& b,
                                  const std::map<int, PolyMatrix>& D, std::int64_t sid, std::span<const int> T,
                                  std::span<const MACJob> jobs, TranscriptPrefix* prefix) {
  if (!hash::IsSHA3(suite)) {
    auto h = Hash(suite, A, b, D, sid, T);
    if (!h) return h;
    // With verify true the message starts with job.sender, so the -1 given as partyID is never
    // hashed.
    for (const MACJob& job : jobs) *job.out = GenerateMAC(suite, *job.D, job.key, -1, sid, T, job.sender, true);
    return h;
  }
  // The transcript: encode_string(C(A) || C(b) || BE64(sid) || E(T) || C(D[T[0]]) || ...)
  // || right_encode(256), the group key's part kept by prefix.
  std::uint64_t length = A.BinarySize() + b.BinarySize() + 8 + 4 * (T.size() + 1);
  Pieces transcriptRest;
  transcriptRest.BE64(sid);
  transcriptRest.Set(T);
  for (int j : T) {
    auto it = D.find(j);
    if (it == D.end()) return std::unexpected(errors::Errorf("nimbrel/primitives: no Round-1 commitment of party {}", j));
    // The total has to be complete before Start is called, because the length prefix comes ahead
    // of everything else in the sponge.
    length += it->second.BinarySize();
    transcriptRest.Matrix(it->second);
  }
  transcriptRest.Copy(transcript::RightEncode(256));
  TranscriptPrefix local;
  // Without a prefix from the caller an empty local one is used, which absorbs A and b afresh.
  keccak::Sponge transcriptSponge = (prefix ? prefix : &local)->Start(length, A, b);

  std::vector<keccak::Sponge> sponges;
  std::vector<Pieces> messages(jobs.size());
  sponges.reserve(1 + jobs.size());
  // The transcript takes slot 0 and job k slot k + 1, in sponges and inputs alike; the squeezing
  // below relies on this.
  sponges.push_back(transcriptSponge);
  std::vector<std::span<const ByteView>> inputs = {transcriptRest.View()};
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    messages[k].BE64(jobs[k].sender);
    messages[k].Matrix(*jobs[k].D);
    macTail(messages[k], sid, T);
    sponges.push_back(hash::nimbrelSHA3::MACSponge(jobs[k].key));
    inputs.push_back(messages[k].View());
  }
  std::vector<keccak::Sponge*> ptrs;
  // Pointers are collected once the vector is full, as a push_back that reallocates would leave
  // them dangling.
  for (keccak::Sponge& s : sponges) ptrs.push_back(&s);
  absorbAll(ptrs, inputs);
  hash::Digest digest;
  sponges[0].Squeeze(digest);
  for (std::size_t k = 0; k < jobs.size(); ++k) *jobs[k].out = squeeze32(sponges[k + 1]);
  return digest;
}

hash::Digest DeriveSessionID(const HashSuite* suite, std::int64_t sid, std::span<const int> T) {
  Bytes buf;
  appendBE64(buf, sid);
  appendSet(buf, T);
  // Tag and buffer are separate tuple entries, so TupleHash encodes the boundary between them.
  return hash::Resolve(suite).TranscriptHash({base::AsBytes(sessionIDTag), buf});
}

// Derives 32 bytes with the encoded secret share as the PRF key and tag || sessionID || salt as
// the message. The same share, session and salt give the same result, so fresh output depends on
// the session or the salt changing.
Bytes PRNGKeyForRound(const HashSuite* suite, const PolyVector& skShare, ByteView sessionID, ByteView salt) {
  Bytes key;
  appendEncoded(key, skShare, "skShare.WriteTo");
  constexpr std::string_view nonceTag = "NimbrelNonceV3";
  Bytes msg(nonceTag.begin(), nonceTag.end());
  msg.insert(msg.end(), sessionID.begin(), sessionID.end());
  msg.insert(msg.end(), salt.begin(), salt.end());
  Bytes out = hash::Resolve(suite).PRF(key, msg, 32);
  // key holds the encoded secret share, so it is overwritten before its memory is released.
  base::Wipe(key);
  base::Wipe(msg);
  return out;
}

// The sender's number leads the message on both sides. If party 2 sends to party 5, party 2 calls
// with partyID 2 and verify false, and party 5 calls with otherParty 2 and verify true; both write
// 2 and get the same MAC under the same key.
Bytes GenerateMAC(const HashSuite* suite, const PolyMatrix& TildeD, ByteView MACKey, int partyID, std::int64_t sid,
                  std::span<const int> T, int otherParty, bool verify) {
  Bytes buf;
  buf.reserve(8 + TildeD.BinarySize() + 8 + 4 * (T.size() + 1));
  appendBE64(buf, verify ? otherParty : partyID);
  appendEncoded(buf, TildeD, "TildeD.WriteTo");
  appendBE64(buf, sid);
  appendSet(buf, T);
  return hash::Resolve(suite).MAC(MACKey, buf, 32);
}

// Commitments enter in the order of T, not in the map's order, and entries of D for parties
// outside T are ignored. A party in T without an entry gives an error before anything is hashed.
Result<hash::Digest> Hash(const HashSuite* suite, const PolyMatrix& A, const PolyVector& b,
                          const std::map<int, PolyMatrix>& D, std::int64_t sid, std::span<const int> T) {
  std::vector<const PolyMatrix*> commitments;
  std::size_t size = A.BinarySize() + b.BinarySize() + 8 + 4 * (T.size() + 1);
  for (int j : T) {
    auto it = D.find(j);
    if (it == D.end()) return std::unexpected(errors::Errorf("nimbrel/primitives: no Round-1 commitment of party {}", j));
    commitments.push_back(&it->second);
    size += it->second.BinarySize();
  }
  Bytes buf;
  buf.reserve(size);
  appendEncoded(buf, A, "A.WriteTo");
  appendEncoded(buf, b, "b.WriteTo");
  appendBE64(buf, sid);
  appendSet(buf, T);
  for (std::size_t i = 0; i < commitments.size(); ++i)
    appendEncoded(buf, *commitments[i], fmt::format("D[{}].WriteTo", T[i]));
  // One tuple entry holding everything: HashWithMACs reproduces this framing with its own length
  // prefix and right_encode(256).
  return hash::Resolve(suite).TranscriptHash({buf});
}

// Deterministic: the same hashIn, mu and parameters give the same vector, because the sampler's
// randomness comes only from the stream keyed by their hash.
PolyVector GaussianHash(const HashSuite* suite, const utils::RingRef& r, ByteView hashIn, std::string_view mu,
                        double sigmaU, double boundU, std::size_t length) {
  Bytes in(hashIn.begin(), hashIn.end());
  in.insert(in.end(), mu.begin(), mu.end());
  Bytes seed = hash::Resolve(suite).Hu(in, 32);
  ring::GaussianSampler sampler(keyedStream(seed), r, ring::DiscreteGaussian{sigmaU, boundU}, false);
  return utils::SamplePolyVector(*r, length, sampler, true, true);
}

PolyVector PRF(const HashSuite* suite, const utils::RingRef& r, ByteView sd_ij, ByteView PRFKey, std::string_view mu,
               ByteView hashIn, std::size_t n) {
  Bytes msg(sd_ij.begin(), sd_ij.end());
  // hashIn is hashed before mu, although the parameters come in the other order. Swapping them
  // would change every vector derived here.
  msg.insert(msg.end(), hashIn.begin(), hashIn.end());
  msg.insert(msg.end(), mu.begin(), mu.end());
  Bytes seed = hash::Resolve(suite).PRF(PRFKey, msg, 32);
  ring::UniformSampler sampler(keyedStream(seed), r);
  base::Wipe(seed);
  return utils::SamplePolyVector(*r, n, sampler, true, true);
}

ring::Poly LowNormHash(const HashSuite* suite, const utils::RingRef& r, const PolyMatrix& A, const PolyVector& b,
                       const PolyVector& h, std::string_view mu, int kappa) {
  Bytes seed;
  // cSHAKE256 takes no length suffix, so unlike the MAC path nothing is appended after mu. Both
  // branches hash C(A) || C(b) || C(h) || mu and must stay in step.
  if (hash::IsSHA3(suite)) {
    // Absorbed straight from the rows.
    Pieces in;
    in.Matrix(A);
    in.Vector(b);
    in.Vector(h);
    in.Add(base::AsBytes(mu));
    keccak::Sponge s = hash::nimbrelSHA3::HuSponge();
    keccak::Sponge* sponges[] = {&s};
    std::span<const ByteView> inputs[] = {in.View()};
    keccak::Sponge::AbsorbTogether(sponges, inputs);
    seed = squeeze32(s);
  } else {
    Bytes buf;
    buf.reserve(A.BinarySize() + b.BinarySize() + h.BinarySize() + mu.size());
    appendEncoded(buf, A, "A.WriteTo");
    appendEncoded(buf, b, "b.WriteTo");
    appendEncoded(buf, h, "h.WriteTo");
    buf.insert(buf.end(), mu.begin(), mu.end());
    seed = hash::Resolve(suite).Hu(buf, 32);
  }
  auto sampler = ring::NewTernarySampler(keyedStream(seed), r, ring::Ternary{0, kappa}, false);
  if (!sampler) errors::Stop(fmt::format("nimbrel/primitives: NewTernarySampler: {}", sampler.error()));
  ring::Poly c = sampler->ReadNew();
  // The challenge is returned in NTT and Montgomery form, the form in which a signature holds c.
  r->NTT(c, c);
  r->MForm(c, c);
  return c;
}

// One constant polynomial per party in T, in T's order, holding its Lagrange coefficient at 0. For
// T = {0, 1, 2} the points are 1, 2, 3 and the coefficients 3, -3 and 1 modulo the prime. The
// modulus must fit an unsigned long, since only its low word is read.
std::vector<ring::Poly> ComputeLagrangeCoefficients(const ring::Ring& r, std::span<const int> T,
                                                    const mpz_class& modulus) {
  auto field = share::NewPrimeField(static_cast<std::uint64_t>(mpz_get_ui(modulus.get_mpz_t())));
  if (!field)
    errors::Stop(fmt::format(
        "nimbrel/primitives: ComputeLagrangeCoefficients needs a prime field modulus: {}", field.error()));
  std::vector<std::uint64_t> xs;
  // Party i sits at point i + 1, which keeps party 0 off point 0, where the polynomial is
  // evaluated. The widening comes first so that the addition cannot overflow an int.
  for (int i : T) xs.push_back(static_cast<std::uint64_t>(static_cast<std::int64_t>(i) + 1));
  auto lambdas = share::Lagrange(xs, 0, **field);
  if (!lambdas)
    errors::Stop(fmt::format("nimbrel/primitives: ComputeLagrangeCoefficients invalid evaluation points: {}",
                             lambdas.error()));
  std::vector<ring::Poly> out;
  for (std::uint64_t lambda : *lambdas) {
    ring::Poly p = r.NewPoly();
    mpz_class coeff[1] = {mpz_class(static_cast<unsigned long>(lambda))};
    r.SetCoefficientsBigint(coeff, p);
    out.push_back(std::move(p));
  }
  return out;
}

// Splits each coefficient so that the sum of lambdas[i] times share i equals it modulo q: the
// first k - 1 shares are drawn at random and the last is solved for. With q = 17, lambdas 3, 14,
// 1, coefficient 5 and draws 2 and 4, a is 62 and the last share is -57 mod 17 = 11; indeed 6 + 56
// + 11 = 73, which is 5 mod 17. k must be at least 1, and lambdas must hold at least k entries.
std::map<int, PolyVector> ShamirSecretSharing(const ring::Ring& r, std::span<const ring::Poly> s, int k,
                                              std::span<const ring::Poly> lambdas) {
  const mpz_class q = r.Modulus();
  const auto N = static_cast<std::size_t>(r.N());
  std::map<int, PolyVector> shares;
  for (int i = 0; i < k; ++i) shares[i] = utils::InitializeVector(r, s.size());
  std::vector<mpz_class> lambda(static_cast<std::size_t>(k));
  // Reads the constant coefficient, where ComputeLagrangeCoefficients puts the value; the
  // polynomials must not be in Montgomery form.
  for (std::size_t i = 0; i < lambda.size(); ++i) lambda[i] = static_cast<unsigned long>(lambdas[i].Coeffs[0][0]);
  mpz_class lastInv;
  // Needs the last coefficient to be invertible modulo q. It is computed once, as it serves every
  // coefficient of every polynomial.
  mpz_invert(lastInv.get_mpz_t(), lambda[static_cast<std::size_t>(k - 1)].get_mpz_t(), q.get_mpz_t());

  std::vector<mpz_class> c(N), rho(static_cast<std::size_t>(k > 0 ? k - 1 : 0));
  mpz_class a, last;
  for (std::size_t pi = 0; pi < s.size(); ++pi) {
    r.PolyToBigint(s[pi], 1, c);
    for (std::size_t ci = 0; ci < N; ++ci) {
      a = 0;
      for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(k); ++i) {
        rho[i] = utils::GetRandomInt(q);
        a += rho[i] * lambda[i];
      }
      last = (c[ci] - a) * lastInv;
      // The difference is usually negative. Rounding down brings it into [0, q), whereas a
      // truncating remainder could stay negative and mpz_get_ui would then drop the sign.
      mpz_fdiv_r(last.get_mpz_t(), last.get_mpz_t(), q.get_mpz_t());
      for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(k); ++i)
        shares[static_cast<int>(i)][pi].Coeffs[0][ci] = mpz_get_ui(rho[i].get_mpz_t());
      // Shares are keyed 0 to k - 1 by position in lambdas, not by party number. Only row 0 is
      // written, which suits a ring of one modulus.
      shares[k - 1][pi].Coeffs[0][ci] = mpz_get_ui(last.get_mpz_t());
    }
  }
  // The integer copies of the secret and its shares go with them.
  utils::WipeInt(a);
  utils::WipeInt(last);
  // c still holds the coefficients of the last secret polynomial, and rho the random shares drawn
  // for its last coefficient.
  for (auto& x : c) utils::WipeInt(x);
  for (auto& x : rho) utils::WipeInt(x);
  return shares;
}

}  // namespace zelo::nimbrel::primitives
