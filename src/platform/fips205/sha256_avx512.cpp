// The eight-lane SHA-256 compression, built for AVX-512VL (ZELO_AVX512_BEGIN) on
// 256-bit registers: lane j of every register belongs to block j. The rotations
// are one instruction each (vprord) and every three-input function (the sums'
// exclusive ors, Ch, Maj) one vpternlogd. Secret blocks are fine: nothing here
// branches on or indexes by the data.
#include "platform/fips205/sha256_avx512.h"

#include <immintrin.h>

#include <cstring>

#include "base/cpu.h"

namespace zelo::fips205::detail::internal {
namespace {

constexpr std::uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

}  // namespace
}  // namespace zelo::fips205::detail::internal

ZELO_AVX512_BEGIN

namespace zelo::fips205::detail::internal {
namespace {

// Through the masked forms with every lane selected: GCC 12's unmasked forms pass
// an undefined register as the merge source, which -Wuninitialized reports.
template <int N>
inline __m256i Ror(__m256i x) {
  return _mm256_mask_ror_epi32(x, 0xff, x, N);
}
inline __m256i Xor3(__m256i a, __m256i b, __m256i c) { return _mm256_ternarylogic_epi32(a, b, c, 0x96); }
inline __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }

}  // namespace

void Sha256Compress8Avx512(const std::uint32_t h[8], const std::uint8_t* const blocks[8], std::uint32_t out[8][8]) {
  // The message words, big-endian in the blocks, lane by lane.
  alignas(32) std::uint32_t words[16][8];
  for (int j = 0; j < 8; ++j) {
    for (int t = 0; t < 16; ++t) {
      std::uint32_t v;
      std::memcpy(&v, blocks[j] + 4 * t, 4);
      words[t][j] = __builtin_bswap32(v);
    }
  }
  __m256i w[16];
  for (int t = 0; t < 16; ++t) w[t] = _mm256_load_si256(reinterpret_cast<const __m256i*>(words[t]));

  __m256i a = _mm256_set1_epi32(static_cast<int>(h[0])), b = _mm256_set1_epi32(static_cast<int>(h[1]));
  __m256i c = _mm256_set1_epi32(static_cast<int>(h[2])), d = _mm256_set1_epi32(static_cast<int>(h[3]));
  __m256i e = _mm256_set1_epi32(static_cast<int>(h[4])), f = _mm256_set1_epi32(static_cast<int>(h[5]));
  __m256i g = _mm256_set1_epi32(static_cast<int>(h[6])), hh = _mm256_set1_epi32(static_cast<int>(h[7]));
  // Unrolled, so that the sixteen message words stay in registers.
#pragma GCC unroll 64
  for (int t = 0; t < 64; ++t) {
    if (t >= 16) {
      const __m256i w15 = w[(t - 15) & 15], w2 = w[(t - 2) & 15];
      const __m256i s0 = Xor3(Ror<7>(w15), Ror<18>(w15), _mm256_srli_epi32(w15, 3));
      const __m256i s1 = Xor3(Ror<17>(w2), Ror<19>(w2), _mm256_srli_epi32(w2, 10));
      w[t & 15] = Add(Add(w[t & 15], s0), Add(w[(t - 7) & 15], s1));
    }
    const __m256i sum1 = Xor3(Ror<6>(e), Ror<11>(e), Ror<25>(e));
    const __m256i ch = _mm256_ternarylogic_epi32(e, f, g, 0xca);   // e ? f : g
    const __m256i t1 = Add(Add(hh, sum1), Add(ch, Add(_mm256_set1_epi32(static_cast<int>(kK[t])), w[t & 15])));
    const __m256i sum0 = Xor3(Ror<2>(a), Ror<13>(a), Ror<22>(a));
    const __m256i maj = _mm256_ternarylogic_epi32(a, b, c, 0xe8);  // majority
    hh = g;
    g = f;
    f = e;
    e = Add(d, t1);
    d = c;
    c = b;
    b = a;
    a = Add(t1, Add(sum0, maj));
  }

  alignas(32) std::uint32_t state[8][8];
  const __m256i sums[8] = {a, b, c, d, e, f, g, hh};
  for (int i = 0; i < 8; ++i)
    _mm256_store_si256(reinterpret_cast<__m256i*>(state[i]),
                       Add(sums[i], _mm256_set1_epi32(static_cast<int>(h[i]))));
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i) out[j][i] = state[i][j];
}

}  // namespace zelo::fips205::detail::internal

ZELO_AVX512_END
