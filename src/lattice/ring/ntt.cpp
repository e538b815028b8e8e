/*
 * Runs forward and inverse number-theoretic transforms with lazy reduction. A full transform calls
 * a core, which checks degree and lengths and then runs log2(N) stages of butterflies; a last pass
 * reduces or scales the words. In the standard cores the first stage reads p1 and writes p2, and
 * later stages work in place on p2. The conjugate-invariant cores add a pass that combines word j
 * with word N - j, before the forward stages and after the inverse ones. The transformer classes
 * supply their copied constants and the shared root table, whose roots must be filled before a
 * transform runs.
 */
#include "lattice/ring/ntt.h"

#include <bit>

#include <fmt/format.h>

#include "errors/error.h"
#include "lattice/ring/kernels.h"
#include "lattice/ring/ring.h"

namespace zelo::ring {
namespace {

using u64 = std::uint64_t;

// Multiples of the modulus used by the butterflies, computed once per transform; q4 would wrap for
// a modulus of 2^62 or more.
struct Consts {
  u64 q, q2, q4, qInv;
  Consts(u64 Q, u64 QInv) : q(Q), q2(Q << 1), q4(Q << 2), qInv(QInv) {}
};

// Cooley-Tukey: (U, V) -> (U + V r, U + 2q - V r), U first brought below 4q when
// the stage corrects.
template <bool kCorrect>
struct Forward {
  // The lazy product v is below 2q, so a stage raises the bound on the words by at most 2q, and
  // adding 2q before subtracting v prevents wrapping. Correction takes u from below 8q to below
  // 4q, leaving outputs below 6q. For q = 17, u = 100 becomes 100 - 68 = 32.
  static void Apply(u64& U, u64& V, u64 r, const Consts& c) {
    u64 u = U;
    if constexpr (kCorrect) u = u >= c.q4 ? u - c.q4 : u;
    u64 v = subring::MRedLazy(V, r, c.q, c.qInv);
    U = u + v;
    V = u + c.q2 - v;
  }
};

// Gentleman-Sande: (U, V) -> (U + V less 2q when above, (U + 4q - V) r), inputs below 2q.
struct Inverse {
  // Keeps the row below 2q at every stage: the sum is below 4q and loses 2q at most once, and the
  // lazy product is below 2q again. For q = 17, U = 30 and V = 20 give 50 - 34 = 16 and a factor
  // of 30 + 68 - 20 = 78. Inputs of 2q or more would break the bound.
  static void Apply(u64& U, u64& V, u64 r, const Consts& c) {
    u64 u = U, v = V;
    u64 x = u + v;
    U = x >= c.q2 ? x - c.q2 : x;
    V = subring::MRedLazy(u + c.q4 - v, r, c.q, c.qInv);
  }
};

// One stage of m blocks of 2t words; block i pairs (2it + j, 2it + j + t) under
// roots[m + i]. Each butterfly reads its pair before writing it, so in and out may
// be the same row. Wide blocks run eight butterflies per step; narrow ones (t = 1,
// 2, 4) unroll over the block with t known at compile time.
template <class B, std::size_t T>
void StageNarrow(const u64* in, u64* out, std::size_t m, const u64* roots, const Consts& c) {
#pragma GCC unroll 4
  for (std::size_t i = 0; i < m; ++i) {
    // A stage of m blocks uses roots[m] to roots[2m - 1], so all the stages together read entries
    // 1 to N - 1 and entry 0 stays unread.
    const u64 r = roots[m + i];
    const u64* x = in + 2 * i * T;
    u64* y = out + 2 * i * T;
#pragma GCC unroll 4
    for (std::size_t j = 0; j < T; ++j) {
      u64 U = x[j], V = x[j + T];
      B::Apply(U, V, r, c);
      y[j] = U;
      y[j + T] = V;
    }
  }
}

template <class B>
void Stage(const u64* in, u64* out, std::size_t m, std::size_t t, const u64* roots, const Consts& c) {
  // With t a power of two, whatever passes this switch is at least 8, so the unrolled loop below
  // has no remainder.
  switch (t) {
    case 1: return StageNarrow<B, 1>(in, out, m, roots, c);
    case 2: return StageNarrow<B, 2>(in, out, m, roots, c);
    case 4: return StageNarrow<B, 4>(in, out, m, roots, c);
    default: break;
  }
  for (std::size_t i = 0; i < m; ++i) {
    const u64 r = roots[m + i];
    const u64* x = in + 2 * i * t;
    u64* y = out + 2 * i * t;
#pragma GCC unroll 8
    for (std::size_t j = 0; j < t; ++j) {
      u64 U = x[j], V = x[j + t];
      B::Apply(U, V, r, c);
      y[j] = U;
      y[j + t] = V;
    }
  }
}

// The butterfly pairs of one stage, one at a time (generic cores).
template <class B>
void StagePlain(const u64* in, u64* out, std::size_t m, std::size_t t, const u64* roots, const Consts& c) {
  for (std::size_t i = 0; i < m; ++i) {
    const u64 r = roots[m + i];
    // j is an index into the whole row: for t = 4, block 1 pairs words 8 to 11 with 12 to 15.
    for (std::size_t j = 2 * i * t; j < 2 * i * t + t; ++j) {
      u64 U = in[j], V = in[j + t];
      B::Apply(U, V, r, c);
      out[j] = U;
      out[j + t] = V;
    }
  }
}

// The N < 2 test comes first because 1 has a single bit too, and so does the most negative int
// once converted to unsigned.
void CheckPowerOfTwo(const char* core, int N) {
  if (N < 2 || !std::has_single_bit(static_cast<unsigned>(N)))
    errors::Stop(fmt::format("cannot {}: N={} is not a power of 2", core, N));
}

// needRoots is separate from N because the conjugate-invariant cores need 2N roots for a row of N
// words.
void CheckLengths(const char* core, std::size_t p1, std::size_t p2, std::size_t roots, std::size_t needRoots,
                  int N) {
  std::size_t n = static_cast<std::size_t>(N);
  if (p1 < n || p2 < n || roots < needRoots)
    errors::Stop(fmt::format("cannot {}: ensure that len(p1)={}, len(p2)={} and len(roots)={} >= N={}", core, p1,
                             p2, roots, N));
}

}  // namespace

// ---- standard transform ----------------------------------------------------------

void nttLazy(std::span<const u64> p1, std::span<u64> p2, int N, u64 Q, u64 MRedConstant,
             std::span<const u64> roots) {
  const Consts c(Q, MRedConstant);
  const std::size_t n = static_cast<std::size_t>(N);
  const u64* in = p1.data();
  // For N = 8 the stages (m, t) are (1, 4), (2, 2) and (4, 1). Correcting in each of them accepts
  // words below 8q and leaves them below 6q.
  for (std::size_t m = 1, t = n / 2; m < n; m <<= 1, t >>= 1) {
    StagePlain<Forward<true>>(in, p2.data(), m, t, roots.data(), c);
    in = p2.data();
  }
}

void nttUnrolled16Lazy(std::span<const u64> p1, std::span<u64> p2, int N, u64 Q, u64 MRedConstant,
                       std::span<const u64> roots) {
  if (p2.size() < 16)
    errors::Stop(fmt::format("unsafe call of nttUnrolled16Lazy: receiver len(p2)={} < {}", p2.size(), 16));
  const Consts c(Q, MRedConstant);
  const std::size_t n = static_cast<std::size_t>(N);
  // The first stage reads p1 and never corrects (inputs are below 4q). Later stages
  // correct when the bit length of m is odd, and the last one always.
  Stage<Forward<false>>(p1.data(), p2.data(), 1, n / 2, roots.data(), c);
  // From inputs below 4q, stages m = 1 and m = 2 raise the bound to 6q and 8q without correcting.
  // The stage m = 4 must correct, giving 6q, and m = 8 may skip it again, giving 8q, unless it is
  // the last. The corrected last stage leaves every word below 6q. Skipping one more correction
  // would pass 8q.
  for (std::size_t m = 2, t = n / 4; m < n; m <<= 1, t >>= 1) {
    if (t == 1 || (std::bit_width(m) & 1)) Stage<Forward<true>>(p2.data(), p2.data(), m, t, roots.data(), c);
    else Stage<Forward<false>>(p2.data(), p2.data(), m, t, roots.data(), c);
  }
}

void nttCoreLazy(std::span<const u64> p1, std::span<u64> p2, int N, u64 Q, u64 MRedConstant,
                 std::span<const u64> roots) {
  // Must come before the length check, which converts N to an unsigned size; the halving of t in
  // the stages also relies on it.
  CheckPowerOfTwo("nttCoreLazy", N);
  CheckLengths("nttCoreLazy", p1.size(), p2.size(), roots.size(), static_cast<std::size_t>(N), N);
  if (N < MinimumRingDegreeForLoopUnrolledNTT) nttLazy(p1, p2, N, Q, MRedConstant, roots);
  else nttUnrolled16Lazy(p1, p2, N, Q, MRedConstant, roots);
}

void inttLazy(std::span<const u64> p1, std::span<u64> p2, int N, u64 Q, u64 MRedConstant,
              std::span<const u64> roots) {
  const Consts c(Q, MRedConstant);
  const std::size_t n = static_cast<std::size_t>(N);
  const u64* in = p1.data();
  // Undoes the forward stages in reverse order: for N = 8, (t, h) runs (1, 4), (2, 2), (4, 1),
  // using roots 4 to 7, then 2 and 3, then 1. Each stage doubles the values, so the row ends up
  // multiplied by N and the caller must scale it.
  for (std::size_t t = 1, h = n / 2; t < n; t <<= 1, h >>= 1) {
    StagePlain<Inverse>(in, p2.data(), h, t, roots.data(), c);
    in = p2.data();
  }
}

void inttLazyUnrolled16(std::span<const u64> p1, std::span<u64> p2, int N, u64 Q, u64 MRedConstant,
                        std::span<const u64> roots) {
  if (p2.size() < 16)
    errors::Stop(fmt::format("unsafe call of inttCoreUnrolled16Lazy: receiver len(p2)={} < {}", p2.size(), 16));
  const Consts c(Q, MRedConstant);
  const std::size_t n = static_cast<std::size_t>(N);
  const u64* in = p1.data();
  for (std::size_t t = 1, h = n / 2; t < n; t <<= 1, h >>= 1) {
    Stage<Inverse>(in, p2.data(), h, t, roots.data(), c);
    in = p2.data();
  }
}

void inttCoreLazy(std::span<const u64> p1, std::span<u64> p2, int N, u64 Q, u64 MRedConstant,
                  std::span<const u64> roots) {
  CheckPowerOfTwo("inttCoreLazy", N);
  CheckLengths("inttCoreLazy", p1.size(), p2.size(), roots.size(), static_cast<std::size_t>(N), N);
  if (N < MinimumRingDegreeForLoopUnrolledNTT) inttLazy(p1, p2, N, Q, MRedConstant, roots);
  else inttLazyUnrolled16(p1, p2, N, Q, MRedConstant, roots);
}

void NTTStandard(std::span<const u64> p1, std::span<u64> p2, int N, u64 Q, u64 MRedConstant,
                 const subring::BRedConstant& BRedConstant, std::span<const u64> roots) {
  nttCoreLazy(p1, p2, N, Q, MRedConstant, roots);
  kernels::reducevec(p2.data(), p2.data(), static_cast<std::size_t>(N), Q, BRedConstant);
}

void INTTStandard(std::span<const u64> p1, std::span<u64> p2, int N, u64 NInv, u64 Q, u64 MRedConstant,
                  std::span<const u64> roots) {
  inttCoreLazy(p1, p2, N, Q, MRedConstant, roots);
  // Both branches compute the same words. NInv is in Montgomery form, so MRed cancels its 2^64
  // factor and leaves ordinary values in [0, q).
  if (N >= MinimumRingDegreeForLoopUnrolledNTT) {
    kernels::mulscalarmontgomeryvec(p2.data(), NInv, p2.data(), static_cast<std::size_t>(N), Q, MRedConstant);
  } else {
    for (std::size_t j = 0; j < static_cast<std::size_t>(N); ++j) p2[j] = subring::MRed(p2[j], NInv, Q, MRedConstant);
  }
}

// ---- conjugate-invariant transform -------------------------------------------------

namespace {

// Folds the row before the stages: word j becomes p1[j] - r * p1[N - j], with 2q added against
// wrapping. For N = 8 the pairs are (1, 7), (2, 6) and (3, 5); word 4 pairs with itself and word 0
// is kept. Inputs below 6q keep the folded words below 8q, which the correcting stages accept.
void nttCoreConjugateInvariantLazy(std::span<const u64> p1, std::span<u64> p2, int N, u64 Q, u64 MRedConstant,
                                   std::span<const u64> roots) {
  CheckPowerOfTwo("nttCoreConjugateInvariantLazy", N);
  // The stages reach roots[N + N/2 - 1]: the table must hold 2N entries.
  CheckLengths("nttCoreConjugateInvariantLazy", p1.size(), p2.size(), roots.size(), 2 * static_cast<std::size_t>(N), N);
  const Consts c(Q, MRedConstant);
  const std::size_t n = static_cast<std::size_t>(N);
  const u64 r = roots[1];
  const u64 first = p1[0];
  for (std::size_t j = 1; j < n / 2; ++j) {
    // Both words are read before either is written, since each result needs both and p2 may be p1.
    const u64 a = p1[j], b = p1[n - j];
    p2[j] = a + c.q2 - subring::MRedLazy(b, r, c.q, c.qInv);
    p2[n - j] = b + c.q2 - subring::MRedLazy(a, r, c.q, c.qInv);
  }
  const u64 mid = p1[n / 2];
  p2[n / 2] = mid + c.q2 - subring::MRedLazy(mid, r, c.q, c.qInv);
  p2[0] = first;
  // Passing m / 2 blocks and a table moved on by m / 2 makes block i use roots[m + i]. For N = 8
  // the stages use root 2, roots 4 and 5, then roots 8 to 11.
  for (std::size_t m = 2, t = n / 2; m <= n; m <<= 1, t >>= 1)
    StagePlain<Forward<true>>(p2.data(), p2.data(), m / 2, t, roots.data() + m / 2, c);
}

// Runs the inverse stages first and then undoes the fold. Inputs must be below 2q, and the stages
// keep that bound. The first stage stands outside the loop because it alone reads p1.
void inttCoreConjugateInvariantLazy(std::span<const u64> p1, std::span<u64> p2, int N, u64 Q, u64 MRedConstant,
                                    std::span<const u64> roots) {
  CheckPowerOfTwo("inttCoreConjugateInvariantLazy", N);
  CheckLengths("inttCoreConjugateInvariantLazy", p1.size(), p2.size(), roots.size(), 2 * static_cast<std::size_t>(N), N);
  const Consts c(Q, MRedConstant);
  const std::size_t n = static_cast<std::size_t>(N);
  StagePlain<Inverse>(p1.data(), p2.data(), n / 2, 1, roots.data() + n / 2, c);
  for (std::size_t h = n / 2, t = 2; h >= 2; h >>= 1, t <<= 1)
    StagePlain<Inverse>(p2.data(), p2.data(), h / 2, t, roots.data() + h / 2, c);
  const u64 r = roots[1];
  // In the bit-reversed table, roots[1] is a root of order 4, so r^-1 = -r. Folding again with the
  // inverse root therefore cancels the partner's share and gives twice the original word.
  for (std::size_t j = 1; j < n / 2; ++j) {
    const u64 a = p2[j], b = p2[n - j];
    p2[j] = a + c.q2 - subring::MRedLazy(b, r, c.q, c.qInv);
    p2[n - j] = b + c.q2 - subring::MRedLazy(a, r, c.q, c.qInv);
  }
  p2[n / 2] = p2[n / 2] + c.q2 - subring::MRedLazy(p2[n / 2], r, c.q, c.qInv);
  // Word 0 was never folded, so it is doubled here to carry the same factor 2 as the others. NInv
  // has to remove that factor along with N: for NthRoot = 4N it is the inverse of 2N.
  p2[0] = subring::CRed(p2[0] << 1, c.q);
}

}  // namespace

void NTTConjugateInvariant(std::span<const u64> p1, std::span<u64> p2, int N, u64 Q, u64 MRedConstant,
                           const subring::BRedConstant& BRedConstant, std::span<const u64> roots) {
  nttCoreConjugateInvariantLazy(p1, p2, N, Q, MRedConstant, roots);
  kernels::reducevec(p2.data(), p2.data(), static_cast<std::size_t>(N), Q, BRedConstant);
}

void INTTConjugateInvariant(std::span<const u64> p1, std::span<u64> p2, int N, u64 NInv, u64 Q,
                            u64 MRedConstant, std::span<const u64> roots) {
  inttCoreConjugateInvariantLazy(p1, p2, N, Q, MRedConstant, roots);
  for (std::size_t j = 0; j < static_cast<std::size_t>(N); ++j) p2[j] = subring::MRed(p2[j], NInv, Q, MRedConstant);
}

// ---- transformers ------------------------------------------------------------------

numberTheoreticTransformerBase::numberTheoreticTransformerBase(const SubRing& s)
    : table_(s.Table), N_(s.N), Modulus_(s.Modulus), MRedConstant_(s.MRedConstant), BRedConstant_(s.BRedConstant) {}

// The root table is read through the shared pointer at each call, so roots generated after
// construction are used.
void NumberTheoreticTransformerStandard::Forward(std::span<const u64> p1, std::span<u64> p2) const {
  NTTStandard(p1, p2, N_, Modulus_, MRedConstant_, BRedConstant_, table_->RootsForward);
}

void NumberTheoreticTransformerStandard::ForwardLazy(std::span<const u64> p1, std::span<u64> p2) const {
  nttCoreLazy(p1, p2, N_, Modulus_, MRedConstant_, table_->RootsForward);
}

void NumberTheoreticTransformerStandard::Backward(std::span<const u64> p1, std::span<u64> p2) const {
  INTTStandard(p1, p2, N_, table_->NInv, Modulus_, MRedConstant_, table_->RootsBackward);
}

void NumberTheoreticTransformerStandard::BackwardLazy(std::span<const u64> p1, std::span<u64> p2) const {
  inttCoreLazy(p1, p2, N_, Modulus_, MRedConstant_, table_->RootsBackward);
  // The scaling by NInv still takes place; MRedLazy merely omits the final subtraction, leaving
  // words below 2q.
  for (std::size_t j = 0; j < static_cast<std::size_t>(N_); ++j)
    p2[j] = subring::MRedLazy(p2[j], table_->NInv, Modulus_, MRedConstant_);
}

void NumberTheoreticTransformerConjugateInvariant::Forward(std::span<const u64> p1, std::span<u64> p2) const {
  NTTConjugateInvariant(p1, p2, N_, Modulus_, MRedConstant_, BRedConstant_, table_->RootsForward);
}

void NumberTheoreticTransformerConjugateInvariant::ForwardLazy(std::span<const u64> p1, std::span<u64> p2) const {
  nttCoreConjugateInvariantLazy(p1, p2, N_, Modulus_, MRedConstant_, table_->RootsForward);
}

void NumberTheoreticTransformerConjugateInvariant::Backward(std::span<const u64> p1, std::span<u64> p2) const {
  INTTConjugateInvariant(p1, p2, N_, table_->NInv, Modulus_, MRedConstant_, table_->RootsBackward);
}

void NumberTheoreticTransformerConjugateInvariant::BackwardLazy(std::span<const u64> p1, std::span<u64> p2) const {
  inttCoreConjugateInvariantLazy(p1, p2, N_, Modulus_, MRedConstant_, table_->RootsBackward);
  for (std::size_t j = 0; j < static_cast<std::size_t>(N_); ++j)
    p2[j] = subring::MRedLazy(p2[j], table_->NInv, Modulus_, MRedConstant_);
}

// The degree argument is ignored: N comes from s, whose modulus, constants and table pointer must
// already be set because the constructor copies them.
std::unique_ptr<NumberTheoreticTransformer> NewNumberTheoreticTransformerStandard(const SubRing& s, int) {
  return std::make_unique<NumberTheoreticTransformerStandard>(s);
}

std::unique_ptr<NumberTheoreticTransformer> NewNumberTheoreticTransformerConjugateInvariant(const SubRing& s, int) {
  return std::make_unique<NumberTheoreticTransformerConjugateInvariant>(s);
}

}  // namespace zelo::ring
