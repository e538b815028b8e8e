// Polynomial rings Z_q[X]/(X^N+1) over a chain of word-size moduli.
//
// A SubRing holds one modulus with every constant its arithmetic and transforms
// need; a Ring combines the chain and runs each operation on rows 0..Level() of its
// polynomials. A ring is built once and then shared read-only.
//
// Operations take explicit output arguments that may be the same polynomials as
// their inputs. A polynomial with fewer than Level()+1 rows, or rows shorter than N,
// is a programming error that stops the program.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gmpxx.h>

#include "base/bytes.h"
#include "errors/error.h"
#include "lattice/ring/ntt.h"
#include "lattice/ring/poly.h"
#include "math/ntt/subring/subring.h"

namespace zelo::ring {

// Word reductions (defined in subring, used here under the same names).
using subring::BRed;
using subring::BRedAdd;
using subring::CRed;
using subring::GenBRedConstant;
using subring::GenMRedConstant;
using subring::IMForm;
using subring::MForm;
using subring::ModExp;
using subring::MRed;
using subring::MRedLazy;

inline constexpr int MinimumRingDegreeForLoopUnrolledOperations = 8;  // also the smallest degree
inline constexpr int MinimumRingDegreeForLoopUnrolledNTT = 16;

// Sub-ring types.
inline constexpr int Standard = 0;
inline constexpr int ConjugateInvariant = 1;

inline const Error ErrInvalidRingDegree =
    errors::New("invalid ring degree: must be a power of 2 greater than 8");
inline const Error ErrEmptyModuliChain = errors::New("invalid ModuliChain (must be a non-empty []uint64)");
inline const Error ErrModuliNotDistinct = errors::New("invalid ModuliChain (moduli are not distinct)");
inline const Error ErrMissingParameters = errors::New("invalid t parameters (missing)");
inline const Error ErrCompositeFactor = errors::New("composite factor");
inline const Error ErrIncompleteFactorList = errors::New("incomplete factor list");
inline const Error ErrInvalidPrimitiveRoot = errors::New("invalid primitive root");
// The ring's tables or constants do not fit in memory.
inline const Error ErrRingTooLarge = errors::New("ring: not enough memory for the ring's tables");
inline const Error ErrInvalidSubRings =
    errors::New("invalid SubRings: all SubRings must have the same ring degree and NthRoot");
inline const Error ErrInvalidRingType = errors::New("invalid ring type");

class SubRing;
class Ring;

// A sub-ring or ring together with the error of its construction. Either may be
// set alone, or both: a ring whose NTT constants failed is returned with the error
// and is usable for everything but the transforms and Montgomery operations.
struct SubRingResult {
  std::shared_ptr<SubRing> subring;
  Error err;
};

struct RingResult {
  std::shared_ptr<Ring> ring;
  Error err;
};

// One sub-ring as literal parameters (its JSON form).
struct SubRingParametersLiteral {
  std::uint8_t Type = 0;     // Standard or ConjugateInvariant
  std::uint8_t LogN = 0;     // log2 N
  std::uint8_t NthRoot = 0;  // NthRoot as a multiple of N
  std::uint64_t Modulus = 0;
  std::vector<std::uint64_t> Factors;
  std::uint64_t PrimitiveRoot = 0;
};
using RingParametersLiteral = std::vector<SubRingParametersLiteral>;

SubRingResult NewSubRingWithCustomNTT(int N, std::uint64_t Modulus, NTTConstructor ntt, int NthRoot);
SubRingResult newSubRingFromParametersLiteral(const SubRingParametersLiteral& p);

// One modulus of a ring with its constants.
class SubRing {
 public:
  int N = 0;
  std::uint64_t Modulus = 0;
  std::vector<std::uint64_t> Factors;      // distinct prime factors of q-1, ascending
  std::uint64_t Mask = 0;                  // 2^bitlen(q-1) - 1
  subring::BRedConstant BRedConstant{};    // floor(2^128/q)
  std::uint64_t MRedConstant = 0;          // q^-1 mod 2^64; 0 for a power of two
  std::shared_ptr<NTTTable> Table;

  const NumberTheoreticTransformer& Transformer() const { return *ntt_; }
  // Standard or ConjugateInvariant, by the transformer's kind.
  int Type() const;

  // The transforms of one row (p1 and p2 may be the same row).
  void NTT(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2) const { ntt_->Forward(p1, p2); }
  void INTT(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2) const { ntt_->Backward(p1, p2); }
  void NTTLazy(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2) const { ntt_->ForwardLazy(p1, p2); }
  void INTTLazy(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2) const { ntt_->BackwardLazy(p1, p2); }

  // Coefficient-wise operations on the first N words of rows (which may alias).
  void Add(std::span<const std::uint64_t> p1, std::span<const std::uint64_t> p2, std::span<std::uint64_t> p3) const;
  void Sub(std::span<const std::uint64_t> p1, std::span<const std::uint64_t> p2, std::span<std::uint64_t> p3) const;
  void Reduce(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2) const;
  void MulCoeffsMontgomery(std::span<const std::uint64_t> p1, std::span<const std::uint64_t> p2,
                           std::span<std::uint64_t> p3) const;
  void MulCoeffsMontgomeryThenAdd(std::span<const std::uint64_t> p1, std::span<const std::uint64_t> p2,
                                  std::span<std::uint64_t> p3) const;
  void MForm(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2) const;
  void IMForm(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2) const;

  // Fills PrimitiveRoot, Factors, NInv and the root tables.
  Error generateNTTConstants();

 private:
  friend SubRingResult NewSubRingWithCustomNTT(int, std::uint64_t, NTTConstructor, int);
  friend SubRingResult newSubRingFromParametersLiteral(const SubRingParametersLiteral&);
  // N, Modulus, Mask and the reduction constants; moduli from 2^61 up are refused
  // (the lazy transforms keep values below 8q).
  Error setModulus(int N, std::uint64_t q);

  std::unique_ptr<NumberTheoreticTransformer> ntt_;
};

// A synchronised pool of scratch rows of N words.
class RowPool {
 public:
  explicit RowPool(int N) : n_(N) {}
  std::vector<std::uint64_t> Get();
  void Put(std::vector<std::uint64_t> row);

 private:
  std::mutex mu_;
  std::vector<std::vector<std::uint64_t>> free_;
  int n_;
};

struct BufferPool {
  int level = 0;
  std::shared_ptr<RowPool> bufferPool;
};


// A default Ring is empty: a target for UnmarshalJSON, nothing else.
class Ring {
 public:
  std::vector<std::shared_ptr<SubRing>> SubRings;
  std::vector<mpz_class> ModulusAtLevel;                    // q_0 * ... * q_i
  std::vector<std::vector<std::uint64_t>> RescaleConstants;  // empty for one modulus

  int N() const { return SubRings[0]->N; }
  int Level() const { return level_; }
  const mpz_class& Modulus() const { return ModulusAtLevel[static_cast<std::size_t>(level_)]; }
  std::vector<std::uint64_t> ModuliChain() const;
  int ModuliChainLength() const { return static_cast<int>(SubRings.size()); }
  const BufferPool& Pool() const { return pool_; }

  // A zero polynomial of Level()+1 rows of N words.
  Poly NewPoly() const { return ring::NewPoly(N(), level_); }

  void Add(const Poly& p1, const Poly& p2, Poly& p3) const;
  void Sub(const Poly& p1, const Poly& p2, Poly& p3) const;
  // Any word to [0, q_i).
  void Reduce(const Poly& p1, Poly& p2) const;
  // p3 = p1*p2*2^-64.
  void MulCoeffsMontgomery(const Poly& p1, const Poly& p2, Poly& p3) const;
  // p3 = p3 + p1*p2*2^-64.
  void MulCoeffsMontgomeryThenAdd(const Poly& p1, const Poly& p2, Poly& p3) const;
  // p2 = p1*2^64 and p2 = p1*2^-64.
  void MForm(const Poly& p1, Poly& p2) const;
  void IMForm(const Poly& p1, Poly& p2) const;
  // Forward and inverse negacyclic NTT of every row; rows above the level are untouched.
  void NTT(const Poly& p1, Poly& p2) const;
  void INTT(const Poly& p1, Poly& p2) const;

  // X^i in Z_q[X]/(X^N+1), for any i (negative included).
  Poly NewMonomialXi(std::int64_t i) const;

  // Word j of every row i <= level becomes coeffs[j] mod q_i (non-negative); words
  // past coeffs keep their values. At most N coefficients.
  void SetCoefficientsBigint(std::span<const mpz_class> coeffs, Poly& p1) const;
  // Entry j/gap of out becomes coefficient j (j = 0, gap, 2 gap, ...) reconstructed
  // by the CRT in [0, Q_L). gap >= 1, out holds at least ceil(N/gap) entries.
  void PolyToBigint(const Poly& p1, int gap, std::span<mpz_class> out) const;

  // Reduces both polynomials in place on rows 0..level and compares them whole;
  // false when any of those rows differ in length.
  bool Equal(Poly& p1, Poly& p2) const;

  // The ring's literal parameters and their compact JSON form.
  RingParametersLiteral parametersLiteral() const;
  std::string MarshalJSON() const;
  Result<Bytes> MarshalBinary() const;
  // Rebuilds the ring from its JSON form; on error the ring is unchanged.
  Error UnmarshalJSON(std::string_view data);
  Error UnmarshalBinary(ByteView data);

  Error generateNTTConstants(std::span<const std::uint64_t> primitiveRoots = {},
                             std::span<const std::vector<std::uint64_t>> factors = {});

 private:
  friend RingResult NewRingWithCustomNTT(int, std::span<const std::uint64_t>, NTTConstructor, int);
  friend RingResult newRingFromparametersLiteral(const RingParametersLiteral&);
  void finish();  // ModulusAtLevel, RescaleConstants, level and pool from SubRings
  // Stops the program unless every polynomial has rows 0..level.
  void check(const char* op, std::initializer_list<const Poly*> polys) const;

  int level_ = 0;
  BufferPool pool_;
};

// A ring of degree N over the moduli with the standard NTT and NthRoot = 2N.
RingResult NewRing(int N, std::span<const std::uint64_t> moduli);
inline RingResult NewRing(int N, std::initializer_list<std::uint64_t> moduli) {
  return NewRing(N, std::span<const std::uint64_t>(moduli.begin(), moduli.size()));
}
RingResult NewRingWithCustomNTT(int N, std::span<const std::uint64_t> ModuliChain, NTTConstructor ntt, int NthRoot);
RingResult newRingFromparametersLiteral(const RingParametersLiteral& p);

// pools: none for a new pool, one to share it; more stops the program.
BufferPool NewPool(const Ring& r, std::initializer_list<std::shared_ptr<RowPool>> pools = {});

// Baillie-PSW, exact for 64-bit values.
bool IsPrime(std::uint64_t x);

struct PrimitiveRootResult {
  std::uint64_t g = 0;
  std::vector<std::uint64_t> factors;
  Error err;
};
// The smallest g >= 3 that generates (Z/qZ)*, for q >= 3; factors of q-1 are
// checked when given, computed when empty. The search stops below q (for a q
// that is not prime), with ErrInvalidPrimitiveRoot.
PrimitiveRootResult PrimitiveRoot(std::uint64_t q, std::vector<std::uint64_t> factors);
// Nil when every factor is prime, divides m, and together they leave no cofactor:
// ErrCompositeFactor, or ErrIncompleteFactorList (with a detail for a prime that
// does not divide m).
Error CheckFactors(std::uint64_t m, std::span<const std::uint64_t> factors);
Error CheckPrimitiveRoot(std::uint64_t g, std::uint64_t q, std::span<const std::uint64_t> factors);

}  // namespace zelo::ring
