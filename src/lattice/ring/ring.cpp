/*
 * Builds rings over a chain of moduli and runs polynomial arithmetic on them row by row.
 * Construction goes from NewRing through one sub-ring per modulus to finish, which derives the
 * cross-modulus constants, and then to generateNTTConstants, which finds a primitive root and
 * fills the root tables. Ring operations check the number of rows and hand each row to its
 * sub-ring, which checks row lengths before the arithmetic kernels run or passes the row to its
 * transformer. SetCoefficientsBigint and PolyToBigint convert between big integers and residues,
 * the latter by the Chinese remainder theorem.
 */
#include "lattice/ring/ring.h"

#include <algorithm>
#include <bit>
#include <new>
#include <set>
#include <stdexcept>
#include <typeinfo>

#include <fmt/format.h>

#include "lattice/ring/kernels.h"
#include "lattice/utils/bignum/bignum.h"
#include "lattice/utils/factorization/factorization.h"

namespace zelo::ring {
namespace {

using u64 = std::uint64_t;

bool ValidDegree(int N) {
  // The lower bound also rules out negative N before the cast, where -2^31 would look like a power
  // of two.
  return N >= MinimumRingDegreeForLoopUnrolledOperations && std::has_single_bit(static_cast<unsigned>(N));
}

// j with its low `bits` bits reversed.
u64 BitReverse(u64 j, int bits) {
  u64 r = 0;
  for (int b = 0; b < bits; ++b, j >>= 1) r = r << 1 | (j & 1);
  return r;
}

}  // namespace

// ---- construction ------------------------------------------------------------------

RingResult NewRing(int N, std::span<const u64> moduli) {
  return NewRingWithCustomNTT(N, moduli, NewNumberTheoreticTransformerStandard, 2 * N);
}

RingResult NewRingWithCustomNTT(int N, std::span<const u64> ModuliChain, NTTConstructor ntt, int NthRoot) {
  if (!ValidDegree(N)) return {nullptr, ErrInvalidRingDegree};
  if (ModuliChain.empty()) return {nullptr, ErrEmptyModuliChain};
  std::set<u64> seen;
  // A repeated modulus q_k would divide Q_L/q_k, which then has no inverse mod q_k for the CRT in
  // PolyToBigint.
  for (u64 q : ModuliChain)
    if (!seen.insert(q).second) return {nullptr, ErrModuliNotDistinct};

  try {
    auto r = std::make_shared<Ring>();
    for (u64 q : ModuliChain) {
      SubRingResult s = NewSubRingWithCustomNTT(N, q, ntt, NthRoot);
      if (s.err) return {nullptr, s.err};
      r->SubRings.push_back(std::move(s.subring));
    }
    // finish comes first so that a ring returned with an NTT error already has its level, modulus
    // products, rescale constants and pool.
    r->finish();
    Error err = r->generateNTTConstants();
    return {std::move(r), err};
  } catch (const std::bad_alloc&) {
    // Unlike a root table that does not fit, which generateNTTConstants reports alongside the
    // ring, running out of memory here yields no ring at all.
    return {nullptr, ErrRingTooLarge};
  }
}

SubRingResult NewSubRingWithCustomNTT(int N, u64 Modulus, NTTConstructor ntt, int NthRoot) {
  if (!ValidDegree(N)) return {nullptr, ErrInvalidRingDegree};
  if (NthRoot <= 0) errors::Stop(fmt::format("invalid NthRoot: NthRoot={} should be greater than 0", NthRoot));
  auto s = std::make_shared<SubRing>();
  if (Error err = s->setModulus(N, Modulus)) return {nullptr, err};
  s->Table = std::make_shared<NTTTable>();
  s->Table->NthRoot = static_cast<u64>(NthRoot);
  // The constructor receives the sub-ring with its modulus constants and Table in place; the roots
  // in that table are filled later by generateNTTConstants.
  s->ntt_ = ntt(*s, N);
  return {std::move(s), {}};
}

// Needs at least one sub-ring, since L is the chain length minus one. For the moduli 17 and 97,
// ModulusAtLevel becomes 17, 1649.
void Ring::finish() {
  ModulusAtLevel.clear();
  mpz_class product = 1;
  for (const auto& s : SubRings) {
    product *= bignum::NewInt(s->Modulus);
    ModulusAtLevel.push_back(product);
  }
  // RescaleConstants[j-1][k] = MForm(q_k - q_j^(q_k-2) mod q_k) for k < j, j = L..1:
  // for a prime q_k the power is the inverse of q_j, and the column of every k takes
  // one exponentiation and three products per entry (Montgomery's batch inversion);
  // any other modulus, or a q_j that q_k divides, takes the power entry by entry.
  std::size_t L = SubRings.size() - 1;
  RescaleConstants.assign(L, {});
  // The table is triangular: row j-1 has one entry for each modulus before q_j, so three moduli
  // give rows of 1 and 2 entries.
  for (std::size_t j = 1; j <= L; ++j) RescaleConstants[j - 1].assign(j, 0);
  std::vector<u64> prefix(L + 1);
  for (std::size_t k = 0; k < L; ++k) {
    const SubRing& sk = *SubRings[k];
    const u64 qk = sk.Modulus;
    const subring::BRedConstant& u = sk.BRedConstant;
    auto put = [&](std::size_t j, u64 power) { RescaleConstants[j - 1][k] = subring::MForm(qk - power, qk, u); };
    // prefix[j] = (q_{k+1} ... q_j) mod q_k.
    bool batch = qk > 2 && IsPrime(qk);
    u64 running = 1;
    for (std::size_t j = k + 1; batch && j <= L; ++j) {
      u64 x = subring::BRedAdd(SubRings[j]->Modulus, qk, u);
      // A zero residue would turn every later prefix into zero and lose all the inverses, so the
      // column falls back to single powers.
      batch = x != 0;
      running = subring::BRed(running, x, qk, u);
      prefix[j] = running;
    }
    if (!batch) {
      for (std::size_t j = k + 1; j <= L; ++j) put(j, ModExp(SubRings[j]->Modulus, qk - 2, qk));
      continue;
    }
    // One inverse is peeled apart from the top down. With q_k = 7 followed by 11 and 13 (residues
    // 4 and 6), the prefixes are 4 and 3 and inv = 5; 5*4 mod 7 = 6 inverts 13, then 5*6 mod 7 = 2
    // inverts 11.
    u64 inv = ModExp(prefix[L], qk - 2, qk);  // (q_{k+1} ... q_L)^-1
    for (std::size_t j = L; j > k + 1; --j) {
      u64 x = subring::BRedAdd(SubRings[j]->Modulus, qk, u);
      put(j, subring::BRed(inv, prefix[j - 1], qk, u));
      inv = subring::BRed(inv, x, qk, u);
    }
    put(k + 1, inv);
  }
  // NewPool reads the level back through Level(), so level_ must be set before the pool is made.
  level_ = static_cast<int>(L);
  pool_ = NewPool(*this);
}

// Supplied roots and factors are used when both spans are non-empty, and then each needs one entry
// per sub-ring. The loop ends at the first failure, leaving later sub-rings unprocessed.
Error Ring::generateNTTConstants(std::span<const u64> primitiveRoots, std::span<const std::vector<u64>> factors) {
  for (std::size_t i = 0; i < SubRings.size(); ++i) {
    SubRing& s = *SubRings[i];
    if (!primitiveRoots.empty() && !factors.empty()) {
      s.Table->PrimitiveRoot = primitiveRoots[i];
      s.Factors = factors[i];
    }
    if (Error err = s.generateNTTConstants()) return err;
  }
  return {};
}

Error SubRing::setModulus(int n, u64 q) {
  if (q >= u64{1} << 61) return errors::Errorf("invalid modulus: {} is not below 2^61", q);
  N = n;
  Modulus = q;
  const int bits = std::bit_width(q - 1);  // q = 0 wraps to 64 bits
  // A shift by 64 would be undefined, hence the separate case. For q = 17, q-1 = 16 takes 5 bits
  // and the mask is 31.
  Mask = bits == 64 ? ~u64{0} : (u64{1} << bits) - 1;
  BRedConstant = GenBRedConstant(q);
  // q & (q - 1) clears the lowest set bit, so zero and powers of two give 0 here (16 & 15 = 0) and
  // keep the constant 0.
  if ((q & (q - 1)) != 0) MRedConstant = GenMRedConstant(q);
  return {};
}

Error SubRing::generateNTTConstants() {
  if (N == 0 || Modulus == 0) return ErrMissingParameters;
  const u64 q = Modulus;
  NTTTable& t = *Table;
  if (!IsPrime(q)) return errors::Errorf("invalid modulus: {} is not prime)", q);
  if (!std::has_single_bit(t.NthRoot))
    return errors::Errorf("invalid NthRoot: NthRoot={} is not a power of 2", t.NthRoot);
  // This makes NthRoot divide q-1, so the exponents for psi below are exact. It also refuses
  // NthRoot = 1, where the masked value is 0, so half is at least 1.
  if ((q & (t.NthRoot - 1)) != 1) return errors::Errorf("invalid modulus: {} != 1 mod NthRoot)", q);

  // A root is verified only together with its factors; a root without factors is searched for
  // anew. Factors without a root are checked by PrimitiveRoot.
  if (t.PrimitiveRoot != 0 && !Factors.empty()) {
    if (Error err = CheckPrimitiveRoot(t.PrimitiveRoot, q, Factors)) return err;
  } else {
    PrimitiveRootResult g = PrimitiveRoot(q, Factors);
    // On failure g.g is 0, so a later call searches again instead of verifying a stale root.
    t.PrimitiveRoot = g.g;
    Factors = std::move(g.factors);
    if (g.err) return g.err;
  }

  const u64 half = t.NthRoot / 2;
  // By Fermat, half^(q-2) is the inverse of half for the prime q; with NthRoot = 2N, half is N.
  t.NInv = subring::MForm(ModExp(half, q - 2, q), q, BRedConstant);
  // A generator raised to (q-1)/NthRoot has order exactly NthRoot. For q = 97, NthRoot = 16 and
  // generator 5, psi = 5^6 = 8 and psiInv = 5^90 = 85, and 8*85 = 680 = 7*97 + 1.
  const u64 psi = ModExp(t.PrimitiveRoot, (q - 1) / t.NthRoot, q);
  const u64 psiInv = ModExp(t.PrimitiveRoot, q - 1 - (q - 1) / t.NthRoot, q);
  const u64 psiMont = subring::MForm(psi, q, BRedConstant);
  const u64 psiInvMont = subring::MForm(psiInv, q, BRedConstant);

  const int bits = std::countr_zero(half);
  try {
    t.RootsForward.assign(half, 0);
    t.RootsBackward.assign(half, 0);
  } catch (const std::bad_alloc&) {
    // Both tables are emptied, so a failure does not leave one filled without the other.
    t.RootsForward = {};
    t.RootsBackward = {};
    return ErrRingTooLarge;
  } catch (const std::length_error&) {
    t.RootsForward = {};
    t.RootsBackward = {};
    return ErrRingTooLarge;
  }
  t.RootsForward[0] = t.RootsBackward[0] = subring::MForm(1, q, BRedConstant);
  // The power psi^j is stored at the bit-reversed index of j and computed from psi^(j-1), so j
  // must ascend from the seeded entry 0. With half = 8, j = 1, 2, 3 land at 4, 2, 6. Both operands
  // of MRed are in Montgomery form, and so is the product.
  for (u64 j = 1; j < half; ++j) {
    u64 at = BitReverse(j, bits), prev = BitReverse(j - 1, bits);
    t.RootsForward[at] = MRed(t.RootsForward[prev], psiMont, q, MRedConstant);
    t.RootsBackward[at] = MRed(t.RootsBackward[prev], psiInvMont, q, MRedConstant);
  }
  return {};
}

// ---- number theory -----------------------------------------------------------------

bool IsPrime(u64 x) { return factorization::IsPrime(bignum::NewInt(x)); }

PrimitiveRootResult PrimitiveRoot(u64 q, std::vector<u64> factors) {
  if (!factors.empty()) {
    if (Error err = CheckFactors(q - 1, factors)) return {0, std::move(factors), err};
  } else {
    for (const mpz_class& f : factorization::GetFactors(bignum::NewInt(q - 1))) factors.push_back(f.get_ui());
  }
  // A prime q has a generator below it once the factors are right; the bound ends
  // the search for any other q.
  for (u64 g = 3; g < std::max<u64>(q, 4); ++g) {
    bool generator = true;
    for (u64 f : factors) {
      // g generates the group exactly when none of these powers is 1. For q = 97 with factors 2
      // and 3, 3^48 = 1 and 4^48 = 1 reject 3 and 4, while 5^48 = 96 and 5^32 = 35 accept 5.
      if (ModExp(g, (q - 1) / f, q) == 1) {
        generator = false;
        break;
      }
    }
    if (generator) return {g, std::move(factors), {}};
  }
  return {0, std::move(factors), ErrInvalidPrimitiveRoot};
}

Error CheckFactors(u64 m, std::span<const u64> factors) {
  // Without this return the division loop below would not end, because 0 % f stays 0.
  if (m == 0) return ErrIncompleteFactorList;  // nothing factors 0
  const u64 whole = m;
  for (u64 f : factors) {
    // The primality test comes before the divisions because it also turns away 0, which would
    // divide by zero, and 1, which would loop forever.
    if (!IsPrime(f)) return ErrCompositeFactor;
    // A prime that does not divide m is no factor of it: with it in the list no
    // generator would pass the primitive-root test.
    if (whole % f != 0) return errors::Detail(ErrIncompleteFactorList, fmt::format("{} does not divide {}", f, whole));
    while (m % f == 0) m /= f;
  }
  return m == 1 ? Error() : ErrIncompleteFactorList;
}

Error CheckPrimitiveRoot(u64 g, u64 q, std::span<const u64> factors) {
  // The powers below prove a generator only for a complete list of prime factors, so the list is
  // checked first.
  if (Error err = CheckFactors(q - 1, factors)) return err;
  for (u64 f : factors)
    if (ModExp(g, (q - 1) / f, q) == 1) return ErrInvalidPrimitiveRoot;
  return {};
}

// ---- pool ----------------------------------------------------------------------------

std::vector<u64> RowPool::Get() {
  std::lock_guard lock(mu_);
  if (free_.empty()) return std::vector<u64>(static_cast<std::size_t>(n_));
  std::vector<u64> row = std::move(free_.back());
  free_.pop_back();
  return row;
}

// The row is kept at the length it arrives with, so callers must return it with its N words
// intact.
void RowPool::Put(std::vector<u64> row) {
  std::lock_guard lock(mu_);
  free_.push_back(std::move(row));
}

BufferPool NewPool(const Ring& r, std::initializer_list<std::shared_ptr<RowPool>> pools) {
  if (pools.size() > 1)
    errors::Stop(fmt::format("the method takes at most 1 argument but {} were given", pools.size()));
  // A shared pool keeps the row length it was built with; a new one takes N from the ring.
  return {r.Level(), pools.size() == 1 ? *pools.begin() : std::make_shared<RowPool>(r.N())};
}

// ---- sub-ring operations -------------------------------------------------------------

namespace {

// The kernels get bare pointers and the count N, so a shorter row would be overrun. Longer rows
// pass.
void CheckRows(const SubRing& s, std::initializer_list<std::size_t> lengths) {
  for (std::size_t n : lengths)
    if (n < static_cast<std::size_t>(s.N))
      errors::Stop(fmt::format("ring: row of {} coefficients, need N={}", n, s.N));
}

}  // namespace

// The kind is read from the transformer's dynamic class on each call, so a further transformer
// class needs its own branch here.
int SubRing::Type() const {
  if (dynamic_cast<const NumberTheoreticTransformerStandard*>(ntt_.get())) return Standard;
  if (dynamic_cast<const NumberTheoreticTransformerConjugateInvariant*>(ntt_.get())) return ConjugateInvariant;
  errors::Stop(fmt::format("invalid NumberTheoreticTransformer type: {}", typeid(*ntt_).name()));
}

void SubRing::Add(std::span<const u64> p1, std::span<const u64> p2, std::span<u64> p3) const {
  CheckRows(*this, {p1.size(), p2.size(), p3.size()});
  kernels::addvec(p1.data(), p2.data(), p3.data(), static_cast<std::size_t>(N), Modulus);
}

void SubRing::Sub(std::span<const u64> p1, std::span<const u64> p2, std::span<u64> p3) const {
  CheckRows(*this, {p1.size(), p2.size(), p3.size()});
  kernels::subvec(p1.data(), p2.data(), p3.data(), static_cast<std::size_t>(N), Modulus);
}

void SubRing::Reduce(std::span<const u64> p1, std::span<u64> p2) const {
  CheckRows(*this, {p1.size(), p2.size()});
  kernels::reducevec(p1.data(), p2.data(), static_cast<std::size_t>(N), Modulus, BRedConstant);
}

// The product carries a factor 2^-64. If one operand went through MForm first, that factor cancels
// and the result is the plain product mod q.
void SubRing::MulCoeffsMontgomery(std::span<const u64> p1, std::span<const u64> p2, std::span<u64> p3) const {
  CheckRows(*this, {p1.size(), p2.size(), p3.size()});
  kernels::mulcoeffsmontgomeryvec(p1.data(), p2.data(), p3.data(), static_cast<std::size_t>(N), Modulus,
                                  MRedConstant);
}

// p3 is read as well as written, so it must hold the running sum on entry.
void SubRing::MulCoeffsMontgomeryThenAdd(std::span<const u64> p1, std::span<const u64> p2, std::span<u64> p3) const {
  CheckRows(*this, {p1.size(), p2.size(), p3.size()});
  kernels::mulcoeffsmontgomerythenaddvec(p1.data(), p2.data(), p3.data(), static_cast<std::size_t>(N), Modulus,
                                         MRedConstant);
}

void SubRing::MForm(std::span<const u64> p1, std::span<u64> p2) const {
  CheckRows(*this, {p1.size(), p2.size()});
  kernels::mformvec(p1.data(), p2.data(), static_cast<std::size_t>(N), Modulus, BRedConstant);
}

void SubRing::IMForm(std::span<const u64> p1, std::span<u64> p2) const {
  CheckRows(*this, {p1.size(), p2.size()});
  kernels::imformvec(p1.data(), p2.data(), static_cast<std::size_t>(N), Modulus, MRedConstant);
}

// ---- ring operations -----------------------------------------------------------------

std::vector<u64> Ring::ModuliChain() const {
  std::vector<u64> out;
  for (const auto& s : SubRings) out.push_back(s->Modulus);
  return out;
}

// Polynomials with more rows than the ring needs pass, and the operations leave those extra rows
// alone. Row lengths are left to the sub-ring.
void Ring::check(const char* op, std::initializer_list<const Poly*> polys) const {
  for (const Poly* p : polys)
    if (p->Level() < level_)
      errors::Stop(fmt::format("ring.{}: polynomial of level {}, need level {}", op, p->Level(), level_));
}

void Ring::Add(const Poly& p1, const Poly& p2, Poly& p3) const {
  check("Add", {&p1, &p2, &p3});
  for (int i = 0; i <= level_; ++i) SubRings[i]->Add(p1.Coeffs[i], p2.Coeffs[i], p3.Coeffs[i]);
}

void Ring::Sub(const Poly& p1, const Poly& p2, Poly& p3) const {
  check("Sub", {&p1, &p2, &p3});
  for (int i = 0; i <= level_; ++i) SubRings[i]->Sub(p1.Coeffs[i], p2.Coeffs[i], p3.Coeffs[i]);
}

void Ring::Reduce(const Poly& p1, Poly& p2) const {
  check("Reduce", {&p1, &p2});
  for (int i = 0; i <= level_; ++i) SubRings[i]->Reduce(p1.Coeffs[i], p2.Coeffs[i]);
}

void Ring::MulCoeffsMontgomery(const Poly& p1, const Poly& p2, Poly& p3) const {
  check("MulCoeffsMontgomery", {&p1, &p2, &p3});
  for (int i = 0; i <= level_; ++i) SubRings[i]->MulCoeffsMontgomery(p1.Coeffs[i], p2.Coeffs[i], p3.Coeffs[i]);
}

void Ring::MulCoeffsMontgomeryThenAdd(const Poly& p1, const Poly& p2, Poly& p3) const {
  check("MulCoeffsMontgomeryThenAdd", {&p1, &p2, &p3});
  for (int i = 0; i <= level_; ++i)
    SubRings[i]->MulCoeffsMontgomeryThenAdd(p1.Coeffs[i], p2.Coeffs[i], p3.Coeffs[i]);
}

void Ring::MForm(const Poly& p1, Poly& p2) const {
  check("MForm", {&p1, &p2});
  for (int i = 0; i <= level_; ++i) SubRings[i]->MForm(p1.Coeffs[i], p2.Coeffs[i]);
}

void Ring::IMForm(const Poly& p1, Poly& p2) const {
  check("IMForm", {&p1, &p2});
  for (int i = 0; i <= level_; ++i) SubRings[i]->IMForm(p1.Coeffs[i], p2.Coeffs[i]);
}

void Ring::NTT(const Poly& p1, Poly& p2) const {
  check("NTT", {&p1, &p2});
  for (int i = 0; i <= level_; ++i) SubRings[i]->NTT(p1.Coeffs[i], p2.Coeffs[i]);
}

void Ring::INTT(const Poly& p1, Poly& p2) const {
  check("INTT", {&p1, &p2});
  for (int i = 0; i <= level_; ++i) SubRings[i]->INTT(p1.Coeffs[i], p2.Coeffs[i]);
}

Poly Ring::NewMonomialXi(std::int64_t i) const {
  Poly p = NewPoly();
  const u64 n = static_cast<u64>(N());
  // X^N = -1 gives X the order 2N, and as 2N is a power of two the mask reduces negative exponents
  // too. For N = 8, i = -1 gives k = 15, so word 7 becomes q-1: X^-1 = -X^7.
  const u64 k = static_cast<u64>(i) & (2 * n - 1);
  for (int l = 0; l <= level_; ++l) {
    if (k < n) p.Coeffs[l][k] = 1;
    else p.Coeffs[l][k - n] = SubRings[l]->Modulus - 1;
  }
  return p;
}

void Ring::SetCoefficientsBigint(std::span<const mpz_class> coeffs, Poly& p1) const {
  check("SetCoefficientsBigint", {&p1});
  if (coeffs.size() > static_cast<std::size_t>(N()))
    errors::Stop(fmt::format("ring.SetCoefficientsBigint: {} coefficients for degree {}", coeffs.size(), N()));
  for (int i = 0; i <= level_; ++i) {
    const u64 q = SubRings[i]->Modulus;
    if (q == 0) errors::Stop("ring.SetCoefficientsBigint: the ring has a zero modulus");
    auto& row = p1.Coeffs[i];
    if (row.size() < coeffs.size()) errors::Stop(fmt::format("ring: row of {} coefficients, need N={}", row.size(), N()));
    // Floor division gives a non-negative remainder for negative input: -3 under q = 17 becomes
    // 14.
    for (std::size_t j = 0; j < coeffs.size(); ++j) row[j] = mpz_fdiv_ui(coeffs[j].get_mpz_t(), q);
  }
}

void Ring::PolyToBigint(const Poly& p1, int gap, std::span<mpz_class> out) const {
  check("PolyToBigint", {&p1});
  const std::size_t n = static_cast<std::size_t>(N());
  if (gap < 1) errors::Stop(fmt::format("ring.PolyToBigint: gap={} must be at least 1", gap));
  const std::size_t step = static_cast<std::size_t>(gap);
  // The rounded-up quotient counts the visited coefficients: n = 8 and gap = 3 visit 0, 3 and 6,
  // so 3 entries.
  if (out.size() < (n + step - 1) / step)
    errors::Stop(fmt::format("ring.PolyToBigint: {} entries, need {}", out.size(), (n + step - 1) / step));
  for (int i = 0; i <= level_; ++i)
    if (p1.Coeffs[i].size() < n) errors::Stop(fmt::format("ring: row of {} coefficients, need N={}", p1.Coeffs[i].size(), n));

  const mpz_class& QL = Modulus();
  if (QL == 0) errors::Stop("ring.PolyToBigint: the ring has a zero modulus");
  if (level_ == 0) {
    const u64 q = SubRings[0]->Modulus;
    for (std::size_t j = 0, k = 0; j < n; j += step, ++k) out[k] = bignum::NewInt(p1.Coeffs[0][j] % q);
    return;
  }
  // CRT factors c_k = (Q_L/q_k) * ((Q_L/q_k)^-1 mod q_k).
  std::vector<mpz_class> crt;
  // Each c_k is 1 mod q_k and 0 mod the other moduli, which relies on pairwise coprime moduli. For
  // 17 and 97 the factors are 97*10 = 970 and 17*40 = 680.
  for (int k = 0; k <= level_; ++k) {
    mpz_class qk = bignum::NewInt(SubRings[k]->Modulus), rest = QL / qk, inv;
    mpz_invert(inv.get_mpz_t(), rest.get_mpz_t(), qk.get_mpz_t());
    crt.push_back(rest * inv);
  }
  for (std::size_t j = 0, k = 0; j < n; j += step, ++k) {
    mpz_class sum = 0;
    // Words need not be reduced, as q_l*c_l is a multiple of Q_L. Residues 3 and 5 under 17 and 97
    // give 3*970 + 5*680 = 6310, which is 1363 mod 1649.
    for (int l = 0; l <= level_; ++l) sum += bignum::NewInt(p1.Coeffs[l][j]) * crt[l];
    mpz_class r;
    mpz_mod(r.get_mpz_t(), sum.get_mpz_t(), QL.get_mpz_t());
    out[k] = r;
  }
}

bool Ring::Equal(Poly& p1, Poly& p2) const {
  check("Equal", {&p1, &p2});
  // Differing lengths return before either polynomial has been changed.
  for (int i = 0; i <= level_; ++i)
    if (p1.Coeffs[i].size() != p2.Coeffs[i].size()) return false;
  Reduce(p1, p1);
  Reduce(p2, p2);
  // This compares the whole matrices, so a differing row count, or unreduced words above the level
  // that differ, also give false.
  return p1.Equal(p2);
}

}  // namespace zelo::ring
