// Built with -mavx2; the only code here is the four-way permutation, which runs
// only when the CPU reports AVX2.
#include <immintrin.h>

#include "platform/keccak/keccak_rounds.h"
#include "platform/keccak/keccak_x4.h"

namespace zelo::keccak::internal {

namespace {

// Each vector V holds the same lane of all four instances, one per 64-bit element, so one
// operation here advances the four permutations together.
struct Avx2Lanes {
  static constexpr int kRoundsPerLoop = 2;
  using V = __m256i;
  // The aligned load and store fault unless s[i] lies on a 32-byte boundary.
  static V Load(std::uint64_t (*s)[4], int i) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(s[i])); }
  static void Store(std::uint64_t (*s)[4], int i, V v) { _mm256_store_si256(reinterpret_cast<__m256i*>(s[i]), v); }
  static V Rotl(V x, int n) { return _mm256_or_si256(_mm256_slli_epi64(x, n), _mm256_srli_epi64(x, 64 - n)); }
  // The complement falls on the first operand: the result is (~x) & y, so the arguments cannot be
  // swapped.
  static V AndNot(V x, V y) { return _mm256_andnot_si256(x, y); }
  static V Broadcast(std::uint64_t c) { return _mm256_set1_epi64x(static_cast<long long>(c)); }
};

}  // namespace

void Permute4Avx2(State4& state) { Rounds<Avx2Lanes>(state.lanes); }

void ExtractLanesAvx2(const State4& state, std::size_t lanes, const std::array<std::uint8_t*, 4>& out) {
  // Four lanes of the four instances at a time, transposed so that each
  // instance's four consecutive lanes are stored together.
  std::size_t i = 0;
  for (; i + 4 <= lanes; i += 4) {
    const __m256i r0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(state.lanes[i]));
    const __m256i r1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(state.lanes[i + 1]));
    const __m256i r2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(state.lanes[i + 2]));
    const __m256i r3 = _mm256_load_si256(reinterpret_cast<const __m256i*>(state.lanes[i + 3]));
    // With rk[j] as instance j's word, t0 is {r0[0], r1[0], r0[2], r1[2]} and t1 the same for
    // instances 1 and 3, because unpack works within each 128-bit half.
    const __m256i t0 = _mm256_unpacklo_epi64(r0, r1), t1 = _mm256_unpackhi_epi64(r0, r1);
    const __m256i t2 = _mm256_unpacklo_epi64(r2, r3), t3 = _mm256_unpackhi_epi64(r2, r3);
    // Selector 0x20 joins the low halves, giving instances 0 and 1; 0x31 joins the high halves,
    // giving 2 and 3.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[0] + 8 * i), _mm256_permute2x128_si256(t0, t2, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[1] + 8 * i), _mm256_permute2x128_si256(t1, t3, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[2] + 8 * i), _mm256_permute2x128_si256(t0, t2, 0x31));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[3] + 8 * i), _mm256_permute2x128_si256(t1, t3, 0x31));
  }
  // Takes the lanes left over, such as the last of 17 or 21, without writing past 8 * lanes bytes.
  for (; i < lanes; ++i) {
    for (int j = 0; j < 4; ++j) __builtin_memcpy(out[j] + 8 * i, &state.lanes[i][j], 8);
  }
}

}  // namespace zelo::keccak::internal
