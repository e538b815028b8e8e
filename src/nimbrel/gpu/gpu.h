// Registration of the scheme's main ring with the lattice accelerator registry.
// Nothing in this system enables acceleration, so nothing is ever registered.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

#include "errors/error.h"
#include "lattice/ring/ring.h"

namespace zelo::nimbrel::gpu {

inline constexpr int defaultThreshold = 1024;

inline std::atomic<std::uint32_t> accelEnabled{0};
inline std::set<const ring::SubRing*> registeredRings;
inline std::mutex registeredMu;

// Registers every sub-ring of r not yet registered; a null ring is no error.
Error RegisterRing(const ring::Ring* r);

// RegisterRing of r, its error ignored, when acceleration is enabled.
void MaybeRegister(const ring::Ring* r);

}  // namespace zelo::nimbrel::gpu
