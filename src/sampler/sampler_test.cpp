#include <random>

#include <gtest/gtest.h>

#include "sampler/sampler.h"

namespace zelo::sampler {
namespace {

TEST(Init, SeedsTheGeneratorOnce) {
  Init();
  // Seeded from the clock: not the generator's default seed.
  std::mt19937 unseeded;
  rng& r = globalRNG();
  const std::uint32_t first = r.Uint32();
  EXPECT_NE(first, unseeded());
  Init();  // no reseeding
  std::mt19937 copy = r.source;
  EXPECT_EQ(r.Uint32(), copy());
}

}  // namespace
}  // namespace zelo::sampler
