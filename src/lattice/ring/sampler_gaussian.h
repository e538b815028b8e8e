// The Gaussian sampler's loop over coefficients that fit in 64-bit words, for its
// portable form (sampler.cpp) and its AVX2 form (sampler_avx2.cpp). Everything
// here is in an unnamed namespace and always inlined: each file gets code of its
// own, built for its own instruction set.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "lattice/ring/sampler.h"

namespace zelo::ring {
namespace {

[[gnu::always_inline]] inline std::uint32_t LoadLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Rows 0..level of pol from the ziggurat with normFloat64's quick test inline,
// each magnitude redrawn until sigma times it is within the bound, then rounded
// half up (one fused multiply-add) and given its sign modulo each q_i.
// next and beyond are the sampler's next8 and beyondLayer; pos ends after the
// last word used.
template <class Next, class Beyond>
[[gnu::always_inline]] inline void DrawGaussianWords(const Ring& ring, int level, DiscreteGaussian xe, Poly& pol,
                                                     std::size_t& posRef, Next next, Beyond beyond) {
  const ZigguratTables& z = Ziggurat();
  const double sigma = xe.Sigma, bound = xe.Bound;
  const std::size_t N = static_cast<std::size_t>(ring.N());
  const std::uint64_t q0 = ring.SubRings[0]->Modulus;
  std::uint64_t* row0 = pol.Coeffs[0].data();
  std::size_t pos = posRef;
  for (std::size_t j = 0; j < N; ++j) {
    bool sign;
    double value;
    while (true) {
      const std::uint32_t b = LoadLE32(next(pos));  // the four bytes after b are skipped
      const std::uint32_t m = b & 0x7FFFFFFF;
      const std::size_t i = b & 0x7F;
      // m as a double without a conversion instruction (whose merge with a stale
      // register would chain the iterations): 2^52 + m exactly, less 2^52.
      const double md = std::bit_cast<double>(0x4330000000000000ULL | m) - 0x1p52;
      double x = md * static_cast<double>(z.wn[i]);
      if (m >= z.kn[i]) {
        std::size_t at = pos;  // a copy for the call, so that pos stays in a register
        std::optional<double> v = beyond(b, x, at);
        pos = at;
        if (!v) continue;
        x = *v;
      }
      if (bound >= x * sigma) {
        sign = (b >> 31) != 0;
        value = x;
        break;
      }
    }
    const double rounded = std::fma(sigma, value, 0.5);
    const std::uint64_t k = rounded >= 0x1p64 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(rounded);
    row0[j] = sign ? k : q0 - k;
    for (int i = 1; i <= level; ++i) pol.Coeffs[i][j] = sign ? k : ring.SubRings[i]->Modulus - k;
  }
  posRef = pos;
}

}  // namespace
}  // namespace zelo::ring
