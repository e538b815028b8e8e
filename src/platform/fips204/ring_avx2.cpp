// The AVX2 kernels, eight coefficients per vector: the transform, the products and
// uniform rejection sampling. Built with -mavx2 and called only where the CPU has
// AVX2. Each computes exactly what the portable code computes.
#include <immintrin.h>

#include "platform/fips204/ring.h"
#include "platform/fips204/ring_tables.h"

namespace zelo::fips204::ring::internal {

namespace {

inline __m256i Load(const std::int32_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store(std::int32_t* p, __m256i v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }

// a * b * 2^-32 per lane, given b_qinv = b * q^-1 mod 2^32: the portable
// MontReduce(a * b) with the products split into even and odd lanes.
inline __m256i MontMul(__m256i a, __m256i b, __m256i b_qinv) {
  const __m256i q = _mm256_set1_epi32(kQ);
  const __m256i t = _mm256_mullo_epi32(a, b_qinv);
  const __m256i even = _mm256_sub_epi64(_mm256_mul_epi32(a, b), _mm256_mul_epi32(t, q));
  const __m256i odd = _mm256_sub_epi64(_mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)),
                                       _mm256_mul_epi32(_mm256_srli_epi64(t, 32), q));
  return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

inline __m256i MontMul(__m256i a, __m256i b) {
  return MontMul(a, b, _mm256_mullo_epi32(b, _mm256_set1_epi32(static_cast<std::int32_t>(kQInv))));
}

// The three short layers (len 4, 2, 1) work inside a window of 16 coefficients
// held in two vectors v0, v1. Each layer regroups them into x (lower members of
// the pairs) and y (upper members); kOffsets gives the coefficient of each lane
// of x relative to the window.
constexpr int kOffsets[3][8] = {
    {0, 1, 2, 3, 8, 9, 10, 11},  // len 4: 128-bit halves
    {0, 1, 8, 9, 4, 5, 12, 13},  // len 2: 64-bit pairs
    {0, 8, 2, 10, 4, 12, 6, 14},  // len 1: 32-bit lanes
};
constexpr int kShortLen[3] = {4, 2, 1};

struct LaneZetas {
  alignas(32) std::int32_t zeta[3][16][8];   // [layer][window][lane]
  alignas(32) std::int32_t qinv[3][16][8];
};

template <bool Inverse>
constexpr LaneZetas MakeLaneZetas() {
  LaneZetas t{};
  for (int layer = 0; layer < 3; ++layer) {
    for (int w = 0; w < 16; ++w) {
      for (int lane = 0; lane < 8; ++lane) {
        const int len = kShortLen[layer], j = 16 * w + kOffsets[layer][lane];
        const std::int32_t z = Inverse ? -kZetas[InverseZetaIndex(len, j)] : kZetas[ForwardZetaIndex(len, j)];
        t.zeta[layer][w][lane] = z;
        t.qinv[layer][w][lane] = TimesQInv(z);
      }
    }
  }
  return t;
}
constexpr LaneZetas kForwardLanes = MakeLaneZetas<false>();
constexpr LaneZetas kInverseLanes = MakeLaneZetas<true>();

// Regrouping of a window into (x, y) for each short layer, and back.
inline void Split(int layer, __m256i v0, __m256i v1, __m256i& x, __m256i& y) {
  switch (layer) {
    case 0:
      x = _mm256_permute2x128_si256(v0, v1, 0x20);
      y = _mm256_permute2x128_si256(v0, v1, 0x31);
      break;
    case 1:
      x = _mm256_unpacklo_epi64(v0, v1);
      y = _mm256_unpackhi_epi64(v0, v1);
      break;
    default:
      x = _mm256_blend_epi32(v0, _mm256_slli_epi64(v1, 32), 0xAA);
      y = _mm256_blend_epi32(_mm256_srli_epi64(v0, 32), v1, 0xAA);
  }
}

inline void Join(int layer, __m256i x, __m256i y, __m256i& v0, __m256i& v1) {
  switch (layer) {
    case 0:
      v0 = _mm256_permute2x128_si256(x, y, 0x20);
      v1 = _mm256_permute2x128_si256(x, y, 0x31);
      break;
    case 1:
      v0 = _mm256_unpacklo_epi64(x, y);
      v1 = _mm256_unpackhi_epi64(x, y);
      break;
    default:
      v0 = _mm256_blend_epi32(x, _mm256_slli_epi64(y, 32), 0xAA);
      v1 = _mm256_blend_epi32(_mm256_srli_epi64(x, 32), y, 0xAA);
  }
}

// For each 8-bit mask of accepted lanes, the lanes in order, packed to the front.
struct CompressTable {
  alignas(8) std::uint8_t lanes[256][8];
};
constexpr CompressTable kCompress = [] {
  CompressTable t{};
  for (int m = 0; m < 256; ++m) {
    int k = 0;
    for (int lane = 0; lane < 8; ++lane) {
      if (m >> lane & 1) t.lanes[m][k++] = static_cast<std::uint8_t>(lane);
    }
  }
  return t;
}();

}  // namespace

int AcceptUniformAvx2(Poly& poly, int n, const std::uint8_t* buf, std::size_t len) {
  // Eight 3-byte candidates per step, from 32 bytes loaded: dwords 0-3 feed the
  // low half, dwords 3-6 (bytes 12-27) the high half; a byte shuffle then puts
  // candidate k of each half into its 32-bit lane.
  const __m256i spread = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
  const __m256i bytes = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                         0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i mask = _mm256_set1_epi32(0x7fffff), q = _mm256_set1_epi32(kQ);
  std::size_t i = 0;
  for (; n <= kN - 8 && i + 32 <= len; i += 24) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(buf + i));
    v = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(v, spread), bytes);
    v = _mm256_and_si256(v, mask);
    const int accepted = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(q, v)));
    const __m256i order =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompress.lanes[accepted])));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(poly.data() + n), _mm256_permutevar8x32_epi32(v, order));
    n += __builtin_popcount(accepted);
  }
  return AcceptUniformPortable(poly, n, buf + i, len - i);
}

void NttAvx2(Poly& poly) {
  std::int32_t* a = poly.data();
  for (int len = 128; len >= 8; len >>= 1) {
    for (int start = 0; start < kN; start += 2 * len) {
      const std::int32_t z = kZetas[ForwardZetaIndex(len, start)];
      const __m256i zeta = _mm256_set1_epi32(z), zeta_qinv = _mm256_set1_epi32(TimesQInv(z));
      for (int j = start; j < start + len; j += 8) {
        const __m256i x = Load(a + j), t = MontMul(Load(a + j + len), zeta, zeta_qinv);
        Store(a + j + len, _mm256_sub_epi32(x, t));
        Store(a + j, _mm256_add_epi32(x, t));
      }
    }
  }
  for (int w = 0; w < 16; ++w) {
    __m256i v0 = Load(a + 16 * w), v1 = Load(a + 16 * w + 8), x, y;
    for (int layer = 0; layer < 3; ++layer) {
      Split(layer, v0, v1, x, y);
      const __m256i t = MontMul(y, Load(kForwardLanes.zeta[layer][w]), Load(kForwardLanes.qinv[layer][w]));
      Join(layer, _mm256_add_epi32(x, t), _mm256_sub_epi32(x, t), v0, v1);
    }
    Store(a + 16 * w, v0);
    Store(a + 16 * w + 8, v1);
  }
}

void InvNttToMontAvx2(Poly& poly) {
  std::int32_t* a = poly.data();
  for (int w = 0; w < 16; ++w) {
    __m256i v0 = Load(a + 16 * w), v1 = Load(a + 16 * w + 8), x, y;
    for (int layer = 2; layer >= 0; --layer) {
      Split(layer, v0, v1, x, y);
      const __m256i d = _mm256_sub_epi32(x, y);
      Join(layer, _mm256_add_epi32(x, y),
           MontMul(d, Load(kInverseLanes.zeta[layer][w]), Load(kInverseLanes.qinv[layer][w])), v0, v1);
    }
    Store(a + 16 * w, v0);
    Store(a + 16 * w + 8, v1);
  }
  for (int len = 8; len < kN; len <<= 1) {
    for (int start = 0; start < kN; start += 2 * len) {
      const std::int32_t z = -kZetas[InverseZetaIndex(len, start)];
      const __m256i zeta = _mm256_set1_epi32(z), zeta_qinv = _mm256_set1_epi32(TimesQInv(z));
      for (int j = start; j < start + len; j += 8) {
        const __m256i x = Load(a + j), y = Load(a + j + len);
        Store(a + j, _mm256_add_epi32(x, y));
        Store(a + j + len, MontMul(_mm256_sub_epi32(x, y), zeta, zeta_qinv));
      }
    }
  }
  const __m256i scale = _mm256_set1_epi32(kInvNttScale), scale_qinv = _mm256_set1_epi32(TimesQInv(kInvNttScale));
  for (int j = 0; j < kN; j += 8) Store(a + j, MontMul(Load(a + j), scale, scale_qinv));
}

void PointwiseMontAvx2(Poly& c, const Poly& a, const Poly& b) {
  for (int j = 0; j < kN; j += 8) Store(c.data() + j, MontMul(Load(a.data() + j), Load(b.data() + j)));
}

void DotMontAvx2(Poly& out, const Poly* a, const Poly* b, int n) {
  // Each product lies in (-q, q); the sum of at most 7 is then brought back below q.
  const __m256i half = _mm256_set1_epi32(1 << 22), q = _mm256_set1_epi32(kQ);
  for (int j = 0; j < kN; j += 8) {
    __m256i acc = _mm256_setzero_si256();
    for (int i = 0; i < n; ++i) acc = _mm256_add_epi32(acc, MontMul(Load(a[i].data() + j), Load(b[i].data() + j)));
    const __m256i t = _mm256_srai_epi32(_mm256_add_epi32(acc, half), 23);  // Reduce32
    Store(out.data() + j, _mm256_sub_epi32(acc, _mm256_mullo_epi32(t, q)));
  }
}

}  // namespace zelo::fips204::ring::internal
