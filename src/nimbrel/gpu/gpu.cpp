/*
 * Registers a ring's sub-rings with the accelerator registry, skipping null ones and those already
 * in a mutex-guarded set; the first failure ends the loop.
 */
#include "nimbrel/gpu/gpu.h"

#include "lattice/gpu/gpu.h"

namespace zelo::nimbrel::gpu {

Error RegisterRing(const ring::Ring* r) {
  if (r == nullptr) return {};
  std::lock_guard lock(registeredMu);
  for (const auto& sub : r->SubRings) {
    if (sub == nullptr || registeredRings.contains(sub.get())) continue;
    if (auto ctx = zelo::gpu::RegisterSubRing(sub); !ctx) return ctx.error();
    // Recorded only after success, so a failed sub-ring is tried again.
    registeredRings.insert(sub.get());
  }
  return {};
}

void MaybeRegister(const ring::Ring* r) {
  if (accelEnabled.load() != 0 && r != nullptr) (void)RegisterRing(r);
}

}  // namespace zelo::nimbrel::gpu
