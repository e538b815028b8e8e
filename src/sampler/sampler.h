// The process-wide seeded generator of the samplers.
#pragma once

#include <cstdint>
#include <mutex>
#include <random>

namespace zelo::sampler {

struct rng {
  std::mutex mu;
  std::mt19937 source;
  // A draw under the lock.
  std::uint32_t Uint32();
};

// Seeded by Init with the current time in Unix nanoseconds (the standard MT19937
// initialisation from the seed's low 32 bits).
rng& globalRNG();

// Start-up. Idempotent.
void Init();

}  // namespace zelo::sampler
