// The AVX2 code of the package, built for AVX2 (ZELO_AVX2_BEGIN) and called
// only where the CPU has AVX2.
#include "platform/keccak/keccak_avx2.h"

#include <immintrin.h>

#include "base/cpu.h"
#include "platform/keccak/keccak_rounds.h"

ZELO_AVX2_BEGIN

namespace zelo::keccak::internal {

// With BMI1 and BMI2, and-nots and rotations are one non-destructive instruction each.
void PermuteAvx2(std::uint64_t state[25]) { Rounds(state); }

void Permute4Avx2(std::uint64_t lanes[25][4]) { Rounds<Lanes4, true>(reinterpret_cast<Lanes4*>(lanes)); }

// A 4x4 transpose of 64-bit lanes per four lanes, then whole 32-byte stores.
void ExtractAllAvx2(const std::uint64_t s[25][4], std::size_t words, std::uint8_t* const to[4]) {
  std::uint8_t* const out[4] = {to[0], to[1], to[2], to[3]};  // locals: the stores may alias to
  for (std::size_t i = 0; i + 4 <= words; i += 4) {
    const __m256i r0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(s[i]));
    const __m256i r1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(s[i + 1]));
    const __m256i r2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(s[i + 2]));
    const __m256i r3 = _mm256_load_si256(reinterpret_cast<const __m256i*>(s[i + 3]));
    const __m256i t0 = _mm256_unpacklo_epi64(r0, r1), t1 = _mm256_unpackhi_epi64(r0, r1);
    const __m256i t2 = _mm256_unpacklo_epi64(r2, r3), t3 = _mm256_unpackhi_epi64(r2, r3);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[0] + 8 * i), _mm256_permute2x128_si256(t0, t2, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[1] + 8 * i), _mm256_permute2x128_si256(t1, t3, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[2] + 8 * i), _mm256_permute2x128_si256(t0, t2, 0x31));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[3] + 8 * i), _mm256_permute2x128_si256(t1, t3, 0x31));
  }
}

}  // namespace zelo::keccak::internal

ZELO_AVX2_END
