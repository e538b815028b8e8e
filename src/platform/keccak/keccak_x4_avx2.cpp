// Built with -mavx2; the only code here is the four-way permutation, which runs
// only when the CPU reports AVX2.
#include <immintrin.h>

#include "platform/keccak/keccak_rounds.h"
#include "platform/keccak/keccak_x4.h"

namespace zelo::keccak::internal {

namespace {

struct Avx2Lanes {
  static constexpr int kRoundsPerLoop = 2;
  using V = __m256i;
  static V Load(std::uint64_t (*s)[4], int i) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(s[i])); }
  static void Store(std::uint64_t (*s)[4], int i, V v) { _mm256_store_si256(reinterpret_cast<__m256i*>(s[i]), v); }
  static V Rotl(V x, int n) { return _mm256_or_si256(_mm256_slli_epi64(x, n), _mm256_srli_epi64(x, 64 - n)); }
  static V AndNot(V x, V y) { return _mm256_andnot_si256(x, y); }
  static V Broadcast(std::uint64_t c) { return _mm256_set1_epi64x(static_cast<long long>(c)); }
};

}  // namespace

void Permute4Avx2(State4& state) { Rounds<Avx2Lanes>(state.lanes); }

}  // namespace zelo::keccak::internal
