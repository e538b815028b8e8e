#include "platform/fips204/fips204.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <numeric>
#include <utility>

#include "base/ct.h"
#include "platform/fips204/pack.h"
#include "platform/fips204/ring.h"
#include "platform/keccak/keccak.h"
#include "platform/keccak/keccak_x4.h"

namespace zelo::fips204 {

namespace {

using ring::Reduce32;

template <std::size_t N>
using PolyVec = std::array<Poly, N>;

// One parameter set, with the sizes that follow from it.
template <int K_, int L_, int Eta_, int Tau_, int Gamma1Bits_, int Gamma2Divisor_, int Omega_, int Lambda_>
struct Params {
  static constexpr int K = K_, L = L_, kEta = Eta_, kTau = Tau_, kOmega = Omega_;
  static constexpr int kBeta = Tau_ * Eta_;
  static constexpr std::int32_t kGamma1 = std::int32_t{1} << Gamma1Bits_;
  static constexpr std::int32_t kGamma2 = (kQ - 1) / Gamma2Divisor_;

  static constexpr std::size_t kCTildeBytes = Lambda_ / 4;
  static constexpr int kZBits = Gamma1Bits_ + 1;
  static constexpr int kW1Bits = std::bit_width(static_cast<unsigned>(Gamma2Divisor_ / 2 - 1));
  static constexpr int kEtaBits = std::bit_width(static_cast<unsigned>(2 * Eta_));
  static constexpr int kT1Bits = 10;  // bitlen(q - 1) - d

  static constexpr std::size_t PolyBytes(int bits) { return 32 * static_cast<std::size_t>(bits); }
  static constexpr std::size_t kW1Bytes = K * PolyBytes(kW1Bits);
  static constexpr std::size_t kPublicKeySize = 32 + K * PolyBytes(kT1Bits);
  static constexpr std::size_t kSecretKeySize = 128 + (K + L) * PolyBytes(kEtaBits) + K * PolyBytes(kD);
  static constexpr std::size_t kSignatureSize = kCTildeBytes + L * PolyBytes(kZBits) + kOmega + K;
};

using Params44 = Params<4, 4, 2, 39, 17, 88, 80, 128>;
using Params65 = Params<6, 5, 4, 49, 19, 32, 55, 192>;
using Params87 = Params<8, 7, 2, 60, 19, 32, 75, 256>;

static_assert(Params44::kPublicKeySize == 1312 && Params44::kSecretKeySize == 2560 && Params44::kSignatureSize == 2420);
static_assert(Params65::kPublicKeySize == 1952 && Params65::kSecretKeySize == 4032 && Params65::kSignatureSize == 3309);
static_assert(Params87::kPublicKeySize == 2592 && Params87::kSecretKeySize == 4896 && Params87::kSignatureSize == 4627);
static_assert(Params44::kW1Bits == 6 && Params65::kW1Bits == 4 && Params44::kEtaBits == 3 && Params65::kEtaBits == 4);

// Everything below holding secrets wipes itself on the way out.
template <class T>
struct Wiped : T {
  ~Wiped() { base::Wipe(static_cast<T*>(this), sizeof(T)); }
};

// s1 and s2 coefficients are stored as eta - s; only [0, 2 eta] is a valid code.
template <class P>
bool UnpackEta(const std::uint8_t* in, Poly& a) {
  UnpackPoly<P::kEtaBits>(in, a, {P::kEta, true});
  std::int32_t bad = 0;
  for (std::int32_t s : a) bad |= s + P::kEta;  // negative exactly when the code exceeds 2 eta
  return bad >= 0;
}

// ---------------------------------------------------------------------------
// Sampling (FIPS 204 section 7.3). The expansions hash many short seeds; their
// SHAKE computations run four at a time through keccak::Shake4Run, together with
// whatever other hashing can run beside them (the chains tr, mu and the
// commitment, the next attempt's masks while signing).

// A polynomial sampled by rejection from a SHAKE stream: the job hashes the seed
// to a prefix of the stream that almost always suffices; a polynomial that needs
// more regenerates the stream and reads on.
template <std::size_t Rate, std::size_t Blocks, std::size_t SeedSize>
struct RejectionJob {
  std::array<std::uint8_t, SeedSize> seed;
  std::array<std::uint8_t, Blocks * Rate> stream;

  keccak::ShakeJob Job() { return {Rate, seed, stream.data(), Blocks}; }

  // accept(a, n, bytes, len) appends coefficients to a from index n and returns
  // the new count.
  template <class Accept>
  void Finish(Poly& a, Accept accept) const {
    int n = accept(a, 0, stream.data(), stream.size());
    if (n == kN) return;
    keccak::Sponge sponge(Rate, 0x1f);
    sponge.Absorb(seed);
    std::array<std::uint8_t, Rate> block;
    for (std::size_t b = 0; b < Blocks; ++b) sponge.Squeeze(block);  // the prefix, used already
    while (n < kN) {
      sponge.Squeeze(block);
      n = accept(a, n, block.data(), Rate);
    }
    base::Wipe(block.data(), block.size());
  }
};

// RejNTTPoly of ExpandA: 5 blocks of SHAKE128 give 280 candidates for 256.
using UniformJob = RejectionJob<keccak::kRate128, 5, 34>;
// RejBoundedPoly of ExpandS: 2 blocks of SHAKE256 give 544 candidates.
using BoundedJob = RejectionJob<keccak::kRate256, 2, 66>;

template <class P>
using Matrix = std::array<PolyVec<P::L>, P::K>;

// ExpandA: A[r][s] = RejNTTPoly(rho || s || r), already in the NTT domain.
template <class P>
struct ExpandAJobs {
  std::array<UniformJob, P::K * P::L> polys;

  // Adds rows [first_row, end_row) and returns the job number of the first.
  template <class Jobs>
  std::size_t Add(Jobs& jobs, ByteView rho, int first_row = 0, int end_row = P::K) {
    std::size_t first = 0;
    for (int r = first_row; r < end_row; ++r) {
      for (int s = 0; s < P::L; ++s) {
        UniformJob& job = polys[r * P::L + s];
        std::memcpy(job.seed.data(), rho.data(), 32);
        job.seed[32] = static_cast<std::uint8_t>(s);
        job.seed[33] = static_cast<std::uint8_t>(r);
        const std::size_t id = jobs.Add(job.Job());
        if (r == first_row && s == 0) first = id;
      }
    }
    return first;
  }
  void Finish(Matrix<P>& a) const {
    for (int r = 0; r < P::K; ++r) FinishRow(r, a[r]);
  }
  void FinishRow(int r, PolyVec<P::L>& row) const {
    for (int s = 0; s < P::L; ++s) polys[r * P::L + s].Finish(row[s], ring::AcceptUniform);
  }
};

// ExpandS: s1[r] = RejBoundedPoly(rho' || r), s2[r] = RejBoundedPoly(rho' || r + l),
// r as two bytes.
template <class P>
struct ExpandSJobs {
  std::array<BoundedJob, P::L + P::K> polys;

  // Adds the job of polynomial r (s1 first, then s2) and returns its number.
  template <class Jobs>
  std::size_t Add(Jobs& jobs, ByteView rho_prime, int r) {
    BoundedJob& job = polys[r];
    std::memcpy(job.seed.data(), rho_prime.data(), 64);
    job.seed[64] = static_cast<std::uint8_t>(r);
    job.seed[65] = static_cast<std::uint8_t>(r >> 8);
    return jobs.Add(job.Job());
  }
  void Finish(int r, Poly& s) const { polys[r].Finish(s, ring::AcceptBounded<P::kEta>); }
};

// ExpandMask: y[r] in [-gamma1 + 1, gamma1] from the first 32 (1 + bitlen(gamma1 - 1))
// bytes of SHAKE256(rho'' || kappa + r).
template <class P>
struct ExpandMaskJobs {
  static constexpr std::size_t kBlocks = (P::PolyBytes(P::kZBits) + keccak::kRate256 - 1) / keccak::kRate256;
  struct Poly1 {
    std::array<std::uint8_t, 66> seed;
    std::array<std::uint8_t, kBlocks * keccak::kRate256> stream;
  };
  std::array<Poly1, P::L> polys;

  // Adds the jobs of the attempt at kappa and returns the first one's number;
  // without rho'' (empty) they wait for SetSeed.
  std::size_t Add(keccak::Shake4Run& hash, ByteView rho2, int kappa) {
    std::size_t first = 0;
    for (int r = 0; r < P::L; ++r) {
      Poly1& p = polys[r];
      if (!rho2.empty()) std::memcpy(p.seed.data(), rho2.data(), 64);
      p.seed[64] = static_cast<std::uint8_t>(kappa + r);
      p.seed[65] = static_cast<std::uint8_t>((kappa + r) >> 8);
      const std::size_t ready = rho2.empty() ? 0 : keccak::Shake4Run::kAll;
      const std::size_t id = hash.Add({keccak::kRate256, p.seed, p.stream.data(), kBlocks}, ready);
      if (r == 0) first = id;
    }
    return first;
  }
  void SetSeed(keccak::Shake4Run& hash, std::size_t first, ByteView rho2) {
    for (int r = 0; r < P::L; ++r) {
      std::memcpy(polys[r].seed.data(), rho2.data(), 64);
      hash.SetReady(first + r, keccak::Shake4Run::kAll);
    }
  }
  void Finish(PolyVec<P::L>& y) const {
    for (int r = 0; r < P::L; ++r)
      UnpackPoly<P::kZBits>(polys[r].stream.data(), y[r], {P::kGamma1, true});
  }
};

// SampleInBall: tau coefficients of +-1, the rest zero, from SHAKE256(c~). The
// stream's first block may come squeezed already (first); more of it, seldom
// needed, is squeezed here.
template <class P>
void SampleInBall(Poly& c, ByteView c_tilde, const std::uint8_t* first = nullptr) {
  keccak::Sponge h = keccak::NewShake256();
  h.Absorb(c_tilde);
  std::uint8_t block[keccak::kRate256];
  if (first) {
    std::memcpy(block, first, sizeof block);
  } else {
    h.Squeeze(block);
  }
  std::uint64_t signs = 0;
  for (int i = 0; i < 8; ++i) signs |= std::uint64_t{block[i]} << (8 * i);
  std::size_t pos = 8;
  c.fill(0);
  for (int i = kN - P::kTau; i < kN; ++i) {
    int j;
    do {
      if (pos == sizeof block) {
        if (first) h.Squeeze(block), first = nullptr;  // the sponge's copy of the given block
        h.Squeeze(block), pos = 0;
      }
      j = block[pos++];
    } while (j > i);
    c[i] = c[j];
    c[j] = 1 - 2 * static_cast<std::int32_t>(signs & 1);
    signs >>= 1;
  }
}

// ---------------------------------------------------------------------------
// Vector helpers.

template <std::size_t N>
void NttAll(PolyVec<N>& v) {
  for (auto& p : v) ring::Ntt(p);
}

// c * t0 for a challenge c and t0, both in the NTT domain: a representative in
// (-q, q) of the product (|c t0| <= 2^12 tau), which Reduce32 centres.
void ChallengeProduct(Poly& out, const Poly& c_hat, const Poly& s_hat) {
  ring::PointwiseMont(out, c_hat, s_hat);
  ring::InvNttToMont(out);
}

std::int32_t InfinityNorm(const Poly& a) {
  std::int32_t m = 0;
  for (std::int32_t x : a) m = std::max(m, x < 0 ? -x : x);
  return m;
}

// tr || M' with M' = 0 || |ctx| || ctx || M, the input of mu = H(tr || M', 64),
// with room for tr (64 bytes) left at the front.
Bytes MessageInput(ByteView context, ByteView message) {
  Bytes in(64 + 2 + context.size() + message.size());
  in[64] = 0;
  in[65] = static_cast<std::uint8_t>(context.size());
  std::copy(context.begin(), context.end(), in.begin() + 66);
  std::copy(message.begin(), message.end(), in.begin() + 66 + static_cast<std::ptrdiff_t>(context.size()));
  return in;
}

template <class P>
void EncodeW1(std::uint8_t* out, const PolyVec<P::K>& w1) {
  for (int i = 0; i < P::K; ++i, out += P::PolyBytes(P::kW1Bits))
    PackPoly<P::kW1Bits>(out, w1[i]);
}

// ---------------------------------------------------------------------------
// The four-lane runs. Each algorithm below queues its hashing as jobs and
// declares what to do as their outputs come in; the order of the queue decides
// how the lanes pack, and is data, found by benchmark:
template <class P>
struct LanePacking {
  // Key generation queues the last s2 polynomials behind the matrix: only the
  // last rows need them, and as short jobs they fill the lanes that the matrix
  // leaves while it ends (at ML-DSA-65, 3 one-state permutations at the end
  // instead of 5).
  static constexpr int kLateS2 = 2;
  // Verification's commitment hash absorbs rows as they come in, ahead of the
  // matrix jobs queued behind it. ML-DSA-44's few rows pack better with the
  // whole matrix first (25 four-way and 3 one-state permutations instead of 25
  // and 5); the larger sets, with the commitment ahead.
  static constexpr int kRowsBeforeCommitment = P::K <= 4 ? P::K : 0;
};

// What the runs hold at most: jobs, jobs queued before their input is ready,
// jobs parked mid-input (tr in key generation, the commitment in
// verification), and steps.
template <class P>
constexpr keccak::Shake4Capacity kNeeds[] = {
    // key generation: s1, s2, the matrix, tr; steps: s1, each row
    {P::L + P::K + P::K * P::L + 1, 1, 1, 1 + P::K},
    // signing: mu, rho'', the first masks, the matrix; steps: mu, rho''
    {2 + P::L + P::K * P::L, 1 + P::L, 0, 2},
    // each signing attempt: the commitment, the challenge's stream, the next masks
    {2 + P::L, 1, 0, 1},
    // verification: tr, mu, the challenge's stream, the matrix, the commitment;
    // steps: c, tr, mu, each row
    {4 + P::K * P::L, 2, 1, 3 + P::K},
};

constexpr keccak::Shake4Capacity kRunCapacity = [] {
  keccak::Shake4Capacity c{0, 0, 0, 0};
  for (const auto& n : kNeeds<Params87>) {
    c = {std::max(c.jobs, n.jobs), std::max(c.waiting, n.waiting), std::max(c.parked, std::max<std::size_t>(n.parked, 1)),
         std::max(c.steps, n.steps)};
  }
  return c;
}();
template <class P>
constexpr bool FitsRun() {
  for (const auto& n : kNeeds<P>) {
    if (n.jobs > kRunCapacity.jobs || n.waiting > kRunCapacity.waiting || n.parked > kRunCapacity.parked ||
        n.steps > kRunCapacity.steps)
      return false;
  }
  return true;
}
static_assert(FitsRun<Params44>() && FitsRun<Params65>() && FitsRun<Params87>());
static_assert(kRunCapacity.jobs == 72 && kRunCapacity.waiting == 8 && kRunCapacity.steps == 11);

using Run = keccak::BasicShake4<kRunCapacity>;
using Jobs = keccak::Shake4Run::Jobs;

// ---------------------------------------------------------------------------
// Key generation (FIPS 204 Algorithm 6).

template <class P>
KeyPair KeyGenInternal(Seed xi) {
  struct Secrets {
    std::uint8_t expanded[128];  // rho || rho' || K
    PolyVec<P::L> s1;            // NTT'd once packed
    PolyVec<P::K> s2;
    Poly t;
    Poly t0;
  };
  Wiped<Secrets> sec;
  // (rho, rho', K) <- H(xi || IntegerToBytes(k, 1) || IntegerToBytes(l, 1), 128)
  {
    keccak::Sponge h = keccak::NewShake256();
    const std::uint8_t dims[2] = {P::K, P::L};
    h.Absorb(xi);
    h.Absorb(dims);
    h.Squeeze(sec.expanded);
  }
  const ByteView rho(sec.expanded, 32), rho_prime(sec.expanded + 32, 64), key(sec.expanded + 96, 32);

  KeyPair kp;
  kp.public_key.resize(P::kPublicKeySize);
  kp.secret_key.resize(P::kSecretKeySize);
  std::uint8_t* pk = kp.public_key.data();
  std::uint8_t* sk = kp.secret_key.data();
  std::memcpy(pk, rho.data(), 32);
  std::memcpy(sk, rho.data(), 32);
  std::memcpy(sk + 32, key.data(), 32);
  std::uint8_t* const s_out = sk + 128;
  std::uint8_t* const t0_out = s_out + (P::L + P::K) * P::PolyBytes(P::kEtaBits);
  auto pack_eta = [&](int r, const Poly& s) {
    PackPoly<P::kEtaBits>(s_out + r * P::PolyBytes(P::kEtaBits), s, {P::kEta, true});
  };

  // A_hat <- ExpandA(rho); (s1, s2) <- ExpandS(rho'); tr <- H(pk, 64), absorbing
  // pk as its rows are encoded. Queued in the order of LanePacking.
  Run hash;
  std::uint8_t tr[keccak::kRate256];
  Wiped<ExpandSJobs<P>> secrets;
  ExpandAJobs<P> matrix;
  constexpr int kEarly = P::L + P::K - LanePacking<P>::kLateS2;
  std::size_t s_job[P::L + P::K];
  for (int r = 0; r < kEarly; ++r) s_job[r] = secrets.Add(hash, rho_prime, r);
  const std::size_t tr_job = hash.Add({keccak::kRate256, kp.public_key, tr, 1}, 32);
  const std::size_t first_a = matrix.Add(hash, rho);
  for (int r = kEarly; r < P::L + P::K; ++r) s_job[r] = secrets.Add(hash, rho_prime, r);

  // s1 goes into sk as it is (skEncode), then into the NTT domain.
  const auto s1_step = [&] {
    for (int r = 0; r < P::L; ++r) secrets.Finish(r, sec.s1[r]), pack_eta(r, sec.s1[r]);
    NttAll(sec.s1);
  };
  // Row i: t <- NTT^-1(A_hat * NTT(s1)) + s2; (t1, t0) <- Power2Round(t);
  // pk <- pkEncode(rho, t1), whose new row tr then absorbs; sk <- skEncode(rho,
  // K, tr, s1, s2, t0).
  const auto row = [&](int i) {
    secrets.Finish(P::L + i, sec.s2[i]);
    pack_eta(P::L + i, sec.s2[i]);
    PolyVec<P::L> a;
    matrix.FinishRow(i, a);
    ring::DotMont(sec.t, a.data(), sec.s1.data(), P::L);
    ring::InvNttToMont(sec.t);
    Poly t1;
    ring::Power2RoundOf(t1, sec.t0, sec.t, sec.s2[i]);
    PackPoly<P::kT1Bits>(pk + 32 + i * P::PolyBytes(P::kT1Bits), t1);
    PackPoly<kD>(t0_out + i * P::PolyBytes(kD), sec.t0, {1 << (kD - 1), true});
    hash.SetReady(tr_job, 32 + (i + 1) * P::PolyBytes(P::kT1Bits));
  };
  auto previous = hash.Then({{s_job[0], P::L}}, s1_step);
  for (int i = 0; i < P::K; ++i) {
    previous = hash.Then({{s_job[P::L + i]}, {first_a + i * P::L, P::L}}, previous, [&row, i] { row(i); });
  }
  hash.Finish();
  std::memcpy(sk + 64, tr, 64);
  return kp;
}

// ---------------------------------------------------------------------------
// Secret keys (skDecode): s1 and s2 as they are (the challenge multiplies them
// directly), t0 in the NTT domain.

template <class P>
struct SecretKey {
  std::uint8_t rho[32];
  std::uint8_t key[32];
  std::uint8_t tr[64];
  PolyVec<P::L> s1;
  PolyVec<P::K> s2;
  PolyVec<P::K> t0_hat;
};

Error SecretKeySizeError(std::size_t want, std::size_t got) {
  return errors::Detail(ErrInvalidSecretKey, fmt::format("expected {} bytes, got {}", want, got));
}

template <class P>
Error DecodeSecretKey(SecretKey<P>& out, ByteView sk) {
  if (sk.size() != P::kSecretKeySize) return SecretKeySizeError(P::kSecretKeySize, sk.size());
  const std::uint8_t* p = sk.data();
  std::memcpy(out.rho, p, 32);
  std::memcpy(out.key, p + 32, 32);
  std::memcpy(out.tr, p + 64, 64);
  p += 128;
  bool ok = true;
  for (auto& s : out.s1) ok &= UnpackEta<P>(p, s), p += P::PolyBytes(P::kEtaBits);
  for (auto& s : out.s2) ok &= UnpackEta<P>(p, s), p += P::PolyBytes(P::kEtaBits);
  base::Declassify(&ok, sizeof ok);  // whether the key is well formed is the call's outcome
  if (!ok) return errors::Detail(ErrInvalidSecretKey, "s1 or s2 out of range");
  for (auto& t : out.t0_hat) {
    UnpackPoly<kD>(p, t, {1 << (kD - 1), true});
    p += P::PolyBytes(kD);
  }
  NttAll(out.t0_hat);
  return {};
}

// ---------------------------------------------------------------------------
// Signing (FIPS 204 Algorithm 7).

template <class P>
Result<Bytes> SignInternal(ByteView sk, ByteView message, ByteView context, Randomness rnd) {
  if (context.size() > kMaxContextSize) return std::unexpected(ErrContextTooLong);
  struct Secrets {
    SecretKey<P> key;
    std::uint8_t mu[64];
    std::uint8_t rho2[64];  // rho''
    std::uint8_t rho2_input[128];  // K || rnd || mu
    std::uint8_t mu_block[keccak::kRate256], rho2_block[keccak::kRate256];
    PolyVec<P::L> y;
    PolyVec<P::L> y_hat;
    PolyVec<P::L> z;
    PolyVec<P::K> w;
    PolyVec<P::K> w1;
    Poly c;
    Poly product;
    std::uint8_t hints[P::K][kN];  // 0 or 1 per coefficient
  };
  Wiped<Secrets> s;
  if (Error err = DecodeSecretKey<P>(s.key, sk)) return std::unexpected(err);

  // A_hat <- ExpandA(rho); mu <- H(tr || M', 64); rho'' <- H(K || rnd || mu, 64);
  // and the first attempt's masks (y <- ExpandMask(rho'', 0)), all in one run. Each later attempt's masks are hashed during the attempt
  // before it, beside its commitment hash.
  Wiped<ExpandMaskJobs<P>> masks;
  Matrix<P> a;
  {
    Run hash;
    Bytes mu_input = MessageInput(context, message);
    std::memcpy(mu_input.data(), s.key.tr, 64);
    std::memcpy(s.rho2_input, s.key.key, 32);
    std::memcpy(s.rho2_input + 32, rnd.data(), 32);
    const std::size_t mu_job = hash.Add({keccak::kRate256, mu_input, s.mu_block, 1});
    const std::size_t rho2_job = hash.Add({keccak::kRate256, s.rho2_input, s.rho2_block, 1}, 0);
    const std::size_t first_mask = masks.Add(hash, {}, 0);
    ExpandAJobs<P> matrix;
    matrix.Add(hash, s.key.rho);
    hash.Then({{mu_job}}, [&] {
      std::memcpy(s.mu, s.mu_block, 64);
      std::memcpy(s.rho2_input + 64, s.mu, 64);
      hash.SetReady(rho2_job, Run::kAll);
    });
    hash.Then({{rho2_job}}, [&] {
      std::memcpy(s.rho2, s.rho2_block, 64);
      masks.SetSeed(hash, first_mask, s.rho2);
    });
    hash.Finish();
    matrix.Finish(a);
  }
  std::array<std::uint8_t, 64 + P::kW1Bytes> commitment_input;  // mu || w1Encode(w1)
  std::memcpy(commitment_input.data(), s.mu, 64);
  std::uint8_t commitment[keccak::kRate256];

  Bytes sig(P::kSignatureSize);
  std::uint8_t* const c_tilde = sig.data();
  std::uint8_t* const hints = sig.data() + P::kCTildeBytes + P::L * P::PolyBytes(P::kZBits);
  // kappa <- 0; while (z, h) = ⊥
  for (int kappa = 0;; kappa += P::L) {
    // y <- ExpandMask(rho'', kappa); w <- NTT^-1(A_hat * NTT(y)); w1 <- HighBits(w)
    masks.Finish(s.y);
    s.y_hat = s.y;
    NttAll(s.y_hat);
    for (int i = 0; i < P::K; ++i) {
      ring::DotMont(s.w[i], a[i].data(), s.y_hat.data(), P::L);
      ring::InvNttToMont(s.w[i]);
      ring::HighBitsOf<P::kGamma2>(s.w1[i], s.w[i]);
    }
    // c~ <- H(mu || w1Encode(w1), lambda / 4), beside the next attempt's masks;
    // the challenge's stream (SampleInBall) follows in its lane.
    EncodeW1<P>(commitment_input.data() + 64, s.w1);
    std::uint8_t ball[keccak::kRate256];
    {
      Run hash;
      const std::size_t commitment_job = hash.Add({keccak::kRate256, commitment_input, commitment, 1});
      const std::size_t ball_job = hash.Add({keccak::kRate256, {commitment, P::kCTildeBytes}, ball, 1}, 0);
      masks.Add(hash, s.rho2, kappa + P::L);
      hash.Then({{commitment_job}}, [&] { hash.SetReady(ball_job, Run::kAll); });
      hash.Finish();
    }
    // The challenge is public: c~ goes into the signature, and the challenge of
    // a rejected attempt is a hash that tells nothing of y beyond what an
    // accepted one does (the analysis of the signing loop treats every
    // attempt's challenge as known). Its stream is a function of it.
    base::Declassify(commitment, P::kCTildeBytes);
    base::Declassify(ball, sizeof ball);
    std::memcpy(c_tilde, commitment, P::kCTildeBytes);
    SampleInBall<P>(s.c, {c_tilde, P::kCTildeBytes}, ball);
    const ring::Ternary c = ring::TernaryOf(s.c);

    // Which check rejects an attempt, and at which polynomial, is public: each
    // coefficient's chance to fail its bound does not depend on the key (the
    // rejected values themselves stay secret). Hence the Declassify on each
    // outcome below.
    bool rejected = false;
    for (int j = 0; j < P::L && !rejected; ++j) {
      ring::TernaryTimesShort(s.product, c, s.key.s1[j]);
      rejected = ring::AddCentred(s.z[j], s.y[j], s.product) >= P::kGamma1 - P::kBeta;
      base::Declassify(&rejected, sizeof rejected);
    }
    if (rejected) continue;

    // r = w - c s2 (mod q): its low bits must stay below gamma2 - beta. The high
    // bits replace w1, which the commitment has used.
    for (int i = 0; i < P::K && !rejected; ++i) {
      ring::TernaryTimesShort(s.product, c, s.key.s2[i]);
      rejected = ring::SubtractDecompose<P::kGamma2>(s.w[i], s.w1[i], s.product) >= P::kGamma2 - P::kBeta;
      base::Declassify(&rejected, sizeof rejected);
    }
    if (rejected) continue;

    // ||c t0|| must stay below gamma2, and the hints (each coefficient
    // whose high bits adding c t0 would change) number at most omega.
    ring::Ntt(s.c);  // now c_hat
    int hint_count = 0;
    for (int i = 0; i < P::K && !rejected; ++i) {
      ChallengeProduct(s.product, s.c, s.key.t0_hat[i]);
      const int count = ring::ChallengeHints<P::kGamma2>(s.hints[i], s.w[i], s.w1[i], s.product);
      hint_count += count;
      rejected = count < 0 || hint_count > P::kOmega;
      base::Declassify(&rejected, sizeof rejected);
    }
    if (rejected) continue;

    // The hints go into the signature (HintBitPack): public from here on.
    std::fill(hints, hints + P::kOmega + P::K, 0);
    int written = 0;
    for (int i = 0; i < P::K; ++i) {
      base::Declassify(s.hints[i], kN);
      for (int n = 0; n < kN; n += 8) {
        std::uint64_t group;
        std::memcpy(&group, s.hints[i] + n, 8);
        for (; group != 0; group &= group - 1) hints[written++] = static_cast<std::uint8_t>(n + std::countr_zero(group) / 8);
      }
      hints[P::kOmega + i] = static_cast<std::uint8_t>(written);
    }

    std::uint8_t* z_out = c_tilde + P::kCTildeBytes;
    for (int j = 0; j < P::L; ++j, z_out += P::PolyBytes(P::kZBits))
      PackPoly<P::kZBits>(z_out, s.z[j], {P::kGamma1, true});
    return sig;
  }
}

// ---------------------------------------------------------------------------
// Verification (FIPS 204 Algorithm 8).

// HintBitUnpack: false for any encoding that is not the unique one of a hint
// vector with at most omega ones.
template <class P>
bool DecodeHints(PolyVec<P::K>& h, const std::uint8_t* y) {
  int index = 0;
  for (int i = 0; i < P::K; ++i) {
    h[i].fill(0);
    const int end = y[P::kOmega + i];
    if (end < index || end > P::kOmega) return false;
    for (int first = index; index < end; ++index) {
      if (index > first && y[index - 1] >= y[index]) return false;
      h[i][y[index]] = 1;
    }
  }
  for (; index < P::kOmega; ++index) {
    if (y[index] != 0) return false;
  }
  return true;
}

// w = w - (ct1 + 512 ones) 2^d, reduced: |c t1 2^d| <= 1023 tau 2^13 < 2^29, so
// the difference stays within Reduce32's range. (Three distinct polynomials:
// the loop runs on vectors.)
void SubtractChallengeProduct(Poly& __restrict w, const Poly& __restrict ct1, const Poly& __restrict ones) {
  for (int n = 0; n < kN; ++n) w[n] = Reduce32(w[n] - (ct1[n] + 512 * ones[n]) * (1 << kD));
}

template <class P>
bool VerifyInternal(ByteView pk, ByteView message, ByteView context, ByteView sig) {
  if (pk.size() != P::kPublicKeySize || sig.size() != P::kSignatureSize || context.size() > kMaxContextSize)
    return false;

  // sigDecode, and the bound on z first: it costs nothing and ends most forgeries.
  const ByteView c_tilde = sig.first(P::kCTildeBytes);
  PolyVec<P::L> z;
  const std::uint8_t* z_in = sig.data() + P::kCTildeBytes;
  for (int j = 0; j < P::L; ++j, z_in += P::PolyBytes(P::kZBits)) {
    UnpackPoly<P::kZBits>(z_in, z[j], {P::kGamma1, true});
    if (InfinityNorm(z[j]) >= P::kGamma1 - P::kBeta) return false;
  }
  PolyVec<P::K> h;
  if (!DecodeHints<P>(h, z_in)) return false;

  // A_hat <- ExpandA(rho); tr <- H(pk, 64); mu <- H(tr || M', 64); c <-
  // SampleInBall(c~); c~' <- H(mu || w1Encode(w1'), lambda / 4), absorbing
  // w1' row by row as the rows of the matrix come in. Queued in the order of
  // LanePacking.
  Run hash;
  std::uint8_t tr[keccak::kRate256], ball[keccak::kRate256], mu[keccak::kRate256], c_tilde2[keccak::kRate256];
  Bytes mu_input = MessageInput(context, message);  // tr goes in front once hashed
  std::array<std::uint8_t, 64 + P::kW1Bytes> commitment_input;
  const std::size_t tr_job = hash.Add({keccak::kRate256, pk, tr, 1});
  const std::size_t ball_job = hash.Add({keccak::kRate256, c_tilde, ball, 1});
  const std::size_t mu_job = hash.Add({keccak::kRate256, mu_input, mu, 1}, 0);
  ExpandAJobs<P> matrix;
  constexpr int split = LanePacking<P>::kRowsBeforeCommitment;
  const std::size_t first_a = matrix.Add(hash, pk.first(32), 0, split);
  const std::size_t commitment_job = hash.Add({keccak::kRate256, commitment_input, c_tilde2, 1}, 0);
  const std::size_t later_a = matrix.Add(hash, pk.first(32), split, P::K);
  auto row_jobs = [&](int r) {
    return Jobs{r < split ? first_a + r * P::L : later_a + (r - split) * P::L, P::L};
  };

  NttAll(z);
  // c t1 2^d is formed in the normal domain, where the sparse c makes it cheaper
  // than transforming each t1: c (t1 - 512) by 16-bit sums (|c (t1 - 512)| <=
  // 512 tau < 2^15), plus 512 c J for the all-ones J, whose coefficient n is
  // 2 (c_0 + ... + c_n) - (c_0 + ... + c_255).
  Poly c;
  ring::Ternary c_terms;
  Poly c_ones;
  const auto c_step = hash.Then({{ball_job}}, [&] {
    SampleInBall<P>(c, c_tilde, ball);
    c_terms = ring::TernaryOf(c);
    const std::int32_t total = std::accumulate(c.begin(), c.end(), 0);
    std::int32_t prefix = 0;
    for (int n = 0; n < kN; ++n) prefix += c[n], c_ones[n] = 2 * prefix - total;
  });
  hash.Then({{tr_job}}, [&] {
    std::memcpy(mu_input.data(), tr, 64);
    hash.SetReady(mu_job, Run::kAll);
  });
  // The commitment absorbs mu || w1Encode(w1') as far as it is known.
  bool have_mu = false;
  int rows = 0;
  constexpr std::size_t w1_bytes = P::PolyBytes(P::kW1Bits);
  auto absorb_known = [&] {
    if (have_mu) hash.SetReady(commitment_job, 64 + rows * w1_bytes);
  };
  hash.Then({{mu_job}}, [&] {
    std::memcpy(commitment_input.data(), mu, 64);
    have_mu = true;
    absorb_known();
  });
  // Row i: w'_approx <- NTT^-1(A_hat * NTT(z) - NTT(c) * NTT(t1 2^d));
  // w1' <- UseHint(h, w'_approx).
  const auto row = [&](int i) {
    PolyVec<P::L> a;
    matrix.FinishRow(i, a);
    Poly t1, ct1, w, w1;
    UnpackPoly<P::kT1Bits>(pk.data() + 32 + i * P::PolyBytes(P::kT1Bits), t1, {-512, false});
    ring::TernaryTimesShort(ct1, c_terms, t1);
    ring::DotMont(w, a.data(), z.data(), P::L);
    ring::InvNttToMont(w);
    SubtractChallengeProduct(w, ct1, c_ones);
    ring::UseHints<P::kGamma2>(w1, h[i], w);
    PackPoly<P::kW1Bits>(commitment_input.data() + 64 + i * w1_bytes, w1);
    rows = i + 1;
    absorb_known();
  };
  auto previous = c_step;
  for (int i = 0; i < P::K; ++i) previous = hash.Then({row_jobs(i)}, previous, [&row, i] { row(i); });
  hash.Finish();
  // return ||z|| < gamma1 - beta (checked above) and c~ = c~'
  return std::equal(c_tilde.begin(), c_tilde.end(), c_tilde2);
}

template <class P>
Error CheckSecretKeyOf(ByteView sk) {
  Wiped<SecretKey<P>> key;
  return DecodeSecretKey<P>(key, sk);
}

// Calls f with the parameter type of set.
template <class F>
decltype(auto) WithParams(ParameterSet set, F&& f) {
  switch (set) {
    case ParameterSet::MLDSA44: return f(Params44{});
    case ParameterSet::MLDSA65: return f(Params65{});
    case ParameterSet::MLDSA87: return f(Params87{});
  }
  errors::Stop("fips204: unknown parameter set");
}

}  // namespace

Sizes SizesOf(ParameterSet set) {
  return WithParams(set, []<class P>(P) { return Sizes{P::kPublicKeySize, P::kSecretKeySize, P::kSignatureSize}; });
}

std::string_view Name(ParameterSet set) {
  switch (set) {
    case ParameterSet::MLDSA44: return "ML-DSA-44";
    case ParameterSet::MLDSA65: return "ML-DSA-65";
    case ParameterSet::MLDSA87: return "ML-DSA-87";
  }
  return "ML-DSA-?";
}

KeyPair GenerateKey(ParameterSet set) {
  Wiped<std::array<std::uint8_t, kSeedSize>> seed;
  base::RandomBytes(seed);
  return GenerateKeyFromSeed(set, seed);
}

KeyPair GenerateKeyFromSeed(ParameterSet set, Seed seed) {
  return WithParams(set, [&]<class P>(P) { return KeyGenInternal<P>(seed); });
}

Error CheckPublicKey(ParameterSet set, ByteView public_key) {
  std::size_t want = SizesOf(set).public_key;
  if (public_key.size() == want) return {};
  return errors::Detail(ErrInvalidPublicKey, fmt::format("expected {} bytes, got {}", want, public_key.size()));
}

Error CheckSecretKey(ParameterSet set, ByteView secret_key) {
  return WithParams(set, [&]<class P>(P) { return CheckSecretKeyOf<P>(secret_key); });
}

Result<Bytes> Sign(ParameterSet set, ByteView secret_key, ByteView message, ByteView context) {
  Wiped<std::array<std::uint8_t, kRandomnessSize>> rnd;
  base::RandomBytes(rnd);
  return SignWithRandomness(set, secret_key, message, context, rnd);
}

Result<Bytes> SignWithRandomness(ParameterSet set, ByteView secret_key, ByteView message, ByteView context,
                                 Randomness rnd) {
  return WithParams(set, [&]<class P>(P) { return SignInternal<P>(secret_key, message, context, rnd); });
}

bool Verify(ParameterSet set, ByteView public_key, ByteView message, ByteView context, ByteView signature) {
  return WithParams(set, [&]<class P>(P) { return VerifyInternal<P>(public_key, message, context, signature); });
}

}  // namespace zelo::fips204
