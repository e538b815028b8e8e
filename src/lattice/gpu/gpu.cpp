/*
 * Builds NTT contexts for sub-rings and keeps one per registered sub-ring in a process-wide
 * registry. RegisterSubRing looks the sub-ring up by address and calls NewMontgomeryNTTContext,
 * which checks its table and sizes, only when no entry exists.
 */
#include "lattice/gpu/gpu.h"

#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

namespace zelo::gpu {
namespace {

// Contexts by sub-ring identity; only grows.
struct Registry {
  std::shared_mutex mu;
  std::unordered_map<const ring::SubRing*, std::shared_ptr<MontgomeryNTTContext>> contexts;
};

Registry& subRingRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

Result<std::shared_ptr<MontgomeryNTTContext>> NewMontgomeryNTTContext(std::shared_ptr<const ring::SubRing> s) {
  if (!s) return std::unexpected(ErrNilSubRing);
  if (!s->Table) return std::unexpected(ErrNilNTTTable);
  if (s->N <= 0) return std::unexpected(errors::Errorf("invalid SubRing.N={}", s->N));
  const std::size_t n = static_cast<std::size_t>(s->N);
  const std::size_t forward = s->Table->RootsForward.size(), backward = s->Table->RootsBackward.size();
  if (forward < n || backward < n)
    return std::unexpected(errors::Errorf(
        "SubRing roots length mismatch: have RootsForward={} RootsBackward={}, need >= N={}", forward, backward, n));
  // N and Q are copied out first because s is moved from in the call below, where argument order
  // is not fixed.
  const auto N = static_cast<std::uint32_t>(s->N);
  const std::uint64_t Q = s->Modulus;
  return std::make_shared<MontgomeryNTTContext>(std::move(s), N, Q);
}

Result<std::shared_ptr<MontgomeryNTTContext>> RegisterSubRing(std::shared_ptr<const ring::SubRing> s) {
  Registry& registry = subRingRegistry();
  // One exclusive lock covers lookup and insertion, so two callers cannot register separate
  // contexts for one sub-ring.
  std::unique_lock lock(registry.mu);
  auto it = registry.contexts.find(s.get());
  if (it != registry.contexts.end()) return it->second;
  auto ctx = NewMontgomeryNTTContext(s);
  // A failure leaves no entry, so a later call tries again.
  if (!ctx) return ctx;
  registry.contexts.emplace(s.get(), *ctx);
  return ctx;
}

}  // namespace zelo::gpu
