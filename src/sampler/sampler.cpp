/*
 * Guards one process-wide MT19937 with a mutex; until Init has run, draws come from the engine's
 * default seed.
 */
#include "sampler/sampler.h"

#include <chrono>

namespace zelo::sampler {

std::uint32_t rng::Uint32() {
  std::lock_guard lock(mu);
  return static_cast<std::uint32_t>(source());
}

rng& globalRNG() {
  static rng r;
  return r;
}

void Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // Seeding does not take mu, so Init belongs before other threads draw.
    globalRNG().source.seed(static_cast<std::uint32_t>(nanos));
  });
}

}  // namespace zelo::sampler
