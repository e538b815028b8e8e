// The AVX2 form of the Gaussian sampler's loop, built for AVX2 with FMA
// (ZELO_AVX2_BEGIN) and called only where the CPU has them: the rounding's fused
// multiply-add is one instruction, with the library's result.
#include "lattice/ring/sampler.h"

#include "base/cpu.h"
#include "lattice/ring/sampler_gaussian.h"

ZELO_AVX2_BEGIN

namespace zelo::ring {

void GaussianSampler::readWordsAvx2(Poly& pol, std::size_t& pos) {
  DrawGaussianWords(
      *baseRing_, level_, xe_, pol, pos, [this](std::size_t& p) { return next8(p); },
      [this](std::uint32_t b, double x, std::size_t& p) { return beyondLayer(b, x, p); });
}

}  // namespace zelo::ring

ZELO_AVX2_END
