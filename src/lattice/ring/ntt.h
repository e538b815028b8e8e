// Negacyclic number-theoretic transforms of one row of N words.
//
// The forward transform maps a row to its values at the odd powers of the
// sub-ring's primitive 2N-th root of unity psi, in bit-reversed order:
//   p2[k] = sum_j p1[j] * psi^((2 rev(k) + 1) j) mod q.
// The lazy cores keep intermediate values below 8q (so q < 2^61), multiply by
// Montgomery-form roots and reduce once at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "math/ntt/subring/subring.h"

namespace zelo::ring {

class SubRing;

// The root tables of one modulus, shared by its sub-ring and its transformer.
struct NTTTable {
  std::uint64_t NthRoot = 0;        // order of the root of unity (2N for the standard ring)
  std::uint64_t PrimitiveRoot = 0;  // generator of the multiplicative group mod q
  // NthRoot/2 powers of psi and psi^-1 in Montgomery form, in bit-reversed order.
  std::vector<std::uint64_t> RootsForward, RootsBackward;
  std::uint64_t NInv = 0;  // (NthRoot/2)^-1 mod q in Montgomery form
};

// The transforms of one sub-ring. p1 and p2 may be the same row.
class NumberTheoreticTransformer {
 public:
  virtual ~NumberTheoreticTransformer() = default;
  virtual void Backward(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2) const = 0;
  // Backward with the last multiplication left lazy: words in [0, 2q).
  virtual void BackwardLazy(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2) const = 0;
  virtual void Forward(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2) const = 0;
  // Forward without the final reduction: words below 8q.
  virtual void ForwardLazy(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2) const = 0;
};

// Makes a sub-ring's transformer; the second argument is the degree (unused by ours).
using NTTConstructor = std::unique_ptr<NumberTheoreticTransformer> (*)(const SubRing&, int);

// The sub-ring's N, Modulus and reduction constants (copied when the transformer is
// made) and its root table (shared, so tables filled later are seen).
class numberTheoreticTransformerBase : public NumberTheoreticTransformer {
 protected:
  explicit numberTheoreticTransformerBase(const SubRing& s);

  std::shared_ptr<const NTTTable> table_;
  int N_;
  std::uint64_t Modulus_, MRedConstant_;
  subring::BRedConstant BRedConstant_;
};

// The negacyclic ring: NthRoot = 2N, tables of N entries.
class NumberTheoreticTransformerStandard final : public numberTheoreticTransformerBase {
 public:
  explicit NumberTheoreticTransformerStandard(const SubRing& s) : numberTheoreticTransformerBase(s) {}
  void Backward(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2) const override;
  void BackwardLazy(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2) const override;
  void Forward(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2) const override;
  void ForwardLazy(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2) const override;
};

// The conjugate-invariant ring: NthRoot >= 4N, tables of NthRoot/2 entries.
class NumberTheoreticTransformerConjugateInvariant final : public numberTheoreticTransformerBase {
 public:
  explicit NumberTheoreticTransformerConjugateInvariant(const SubRing& s) : numberTheoreticTransformerBase(s) {}
  void Backward(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2) const override;
  void BackwardLazy(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2) const override;
  void Forward(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2) const override;
  void ForwardLazy(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2) const override;
};

std::unique_ptr<NumberTheoreticTransformer> NewNumberTheoreticTransformerStandard(const SubRing& s, int n);
std::unique_ptr<NumberTheoreticTransformer> NewNumberTheoreticTransformerConjugateInvariant(const SubRing& s, int n);

// Forward: lazy core, then every word reduced to [0, q).
void NTTStandard(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2, int N, std::uint64_t Q,
                 std::uint64_t MRedConstant, const subring::BRedConstant& BRedConstant,
                 std::span<const std::uint64_t> roots);
// Inverse: lazy core (inputs below 2q), then every word times N^-1 into [0, q).
void INTTStandard(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2, int N, std::uint64_t NInv,
                  std::uint64_t Q, std::uint64_t MRedConstant, std::span<const std::uint64_t> roots);
void NTTConjugateInvariant(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2, int N, std::uint64_t Q,
                           std::uint64_t MRedConstant, const subring::BRedConstant& BRedConstant,
                           std::span<const std::uint64_t> roots);
void INTTConjugateInvariant(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2, int N,
                            std::uint64_t NInv, std::uint64_t Q, std::uint64_t MRedConstant,
                            std::span<const std::uint64_t> roots);

// The lazy cores. nttCoreLazy and inttCoreLazy check the lengths (a row or table
// shorter than N stops the program) and pick the generic core below degree 16,
// the unrolled one (eight butterflies per step) from 16 up; both give the same
// words after the final reduction.
void nttCoreLazy(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2, int N, std::uint64_t Q,
                 std::uint64_t MRedConstant, std::span<const std::uint64_t> roots);
void nttLazy(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2, int N, std::uint64_t Q,
             std::uint64_t MRedConstant, std::span<const std::uint64_t> roots);
void nttUnrolled16Lazy(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2, int N, std::uint64_t Q,
                       std::uint64_t MRedConstant, std::span<const std::uint64_t> roots);
void inttCoreLazy(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2, int N, std::uint64_t Q,
                  std::uint64_t MRedConstant, std::span<const std::uint64_t> roots);
void inttLazy(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2, int N, std::uint64_t Q,
              std::uint64_t MRedConstant, std::span<const std::uint64_t> roots);
void inttLazyUnrolled16(std::span<const std::uint64_t> p1, std::span<std::uint64_t> p2, int N, std::uint64_t Q,
                        std::uint64_t MRedConstant, std::span<const std::uint64_t> roots);

}  // namespace zelo::ring
