// The AVX2 kernels, eight coefficients per vector: the transform, the products and
// uniform rejection sampling. Built for AVX2 (ZELO_AVX2_BEGIN) and called only where
// the CPU has AVX2. Each computes exactly what the portable code computes.
#include <immintrin.h>

#include <array>
#include <cstring>

#include "base/cpu.h"
#include "platform/fips204/ring.h"
#include "platform/fips204/ring_tables.h"

ZELO_AVX2_BEGIN

namespace zelo::fips204::ring::internal {

namespace {

inline __m256i Load(const std::int32_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store(std::int32_t* p, __m256i v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }

// The odd lanes copied down into the even ones, where VPMULDQ reads its operands.
inline __m256i OddLanes(__m256i a) { return _mm256_castps_si256(_mm256_movehdup_ps(_mm256_castsi256_ps(a))); }

// Montgomery reduction of 64-bit products in the even and in the odd lanes, as in
// the portable MontReduce: p - t q with t = p q^-1 mod 2^32 has a zero low half,
// so its high half is the result and 32-bit lanes suffice for the subtraction.
// Gathers the results into one vector of eight.
inline __m256i MontReducePair(__m256i even, __m256i odd, __m256i t_even, __m256i t_odd) {
  const __m256i q = _mm256_set1_epi32(kQ);
  even = _mm256_sub_epi32(even, _mm256_mul_epi32(t_even, q));
  odd = _mm256_sub_epi32(odd, _mm256_mul_epi32(t_odd, q));
  return _mm256_blend_epi32(OddLanes(even), odd, 0xAA);
}

// A multiplier for MontMul: b, its odd lanes moved down (b itself for a
// broadcast) and b q^-1 mod 2^32.
struct Twiddle {
  __m256i zeta, zeta_odd, qinv;
};

// a * b * 2^-32 per lane, exactly the portable MontReduce(a * b): one VPMULLD
// gives t for all lanes, four VPMULDQ the even and odd products, and lane moves
// by shuffles rather than shifts (they run on other ports).
inline __m256i MontMul(__m256i a, const Twiddle& b) {
  const __m256i t = _mm256_mullo_epi32(a, b.qinv);
  return MontReducePair(_mm256_mul_epi32(a, b.zeta), _mm256_mul_epi32(OddLanes(a), b.zeta_odd), t, OddLanes(t));
}

// The broadcast twiddles: forward entry k, the inverse's negated entry k (both
// with zeta q^-1), and the inverse's final scale.
struct Broadcasts {
  std::int32_t zeta[kN], qinv[kN];
};
template <bool Inverse>
constexpr Broadcasts MakeBroadcasts() {
  Broadcasts t{};
  for (int k = 0; k < kN; ++k) {
    t.zeta[k] = Inverse ? -kZetas[k] : kZetas[k];
    t.qinv[k] = TimesQInv(t.zeta[k]);
  }
  return t;
}
constexpr Broadcasts kForwardBroadcasts = MakeBroadcasts<false>();
constexpr Broadcasts kInverseBroadcasts = MakeBroadcasts<true>();

inline Twiddle Broadcast(const Broadcasts& t, int k) {
  const __m256i z = _mm256_set1_epi32(t.zeta[k]);
  return {z, z, _mm256_set1_epi32(t.qinv[k])};
}

// The three short layers (len 4, 2, 1) work inside a window of 16 coefficients
// held in two vectors. Each layer holds the lower members of its pairs in x and
// the upper ones in y; kOffsets gives the coefficient of each lane of x relative
// to the window. The orders are chosen so that two shuffles lead from one layer
// to the next.
constexpr int kOffsets[3][8] = {
    {0, 1, 2, 3, 8, 9, 10, 11},   // len 4
    {0, 1, 4, 5, 8, 9, 12, 13},   // len 2
    {0, 2, 4, 6, 8, 10, 12, 14},  // len 1
};
constexpr int kShortLen[3] = {4, 2, 1};

struct LaneTwiddles {
  alignas(32) std::int32_t zeta[3][16][8];  // [layer][window][lane]
  alignas(32) std::int32_t zeta_odd[3][16][8];
  alignas(32) std::int32_t qinv[3][16][8];
};

template <bool Inverse>
constexpr LaneTwiddles MakeLaneTwiddles() {
  LaneTwiddles t{};
  for (int layer = 0; layer < 3; ++layer) {
    for (int w = 0; w < 16; ++w) {
      for (int lane = 0; lane < 8; ++lane) {
        const int len = kShortLen[layer], j = 16 * w + kOffsets[layer][lane];
        const std::int32_t z = Inverse ? -kZetas[InverseZetaIndex(len, j)] : kZetas[ForwardZetaIndex(len, j)];
        t.zeta[layer][w][lane] = z;
        t.zeta_odd[layer][w][lane & ~1] = t.zeta_odd[layer][w][lane | 1] = z;  // ends as the odd lane's
        t.qinv[layer][w][lane] = TimesQInv(z);
      }
    }
  }
  return t;
}
constexpr LaneTwiddles kForwardLanes = MakeLaneTwiddles<false>();
constexpr LaneTwiddles kInverseLanes = MakeLaneTwiddles<true>();

inline Twiddle Lanes(const LaneTwiddles& t, int layer, int window) {
  return {Load(t.zeta[layer][window]), Load(t.zeta_odd[layer][window]), Load(t.qinv[layer][window])};
}

// Cooley-Tukey (forward) and Gentleman-Sande (inverse) butterflies.
inline void Butterfly(__m256i& x, __m256i& y, const Twiddle& w) {
  const __m256i t = MontMul(y, w);
  y = _mm256_sub_epi32(x, t);
  x = _mm256_add_epi32(x, t);
}
inline void InverseButterfly(__m256i& x, __m256i& y, const Twiddle& w) {
  const __m256i d = _mm256_sub_epi32(x, y);
  x = _mm256_add_epi32(x, y);
  y = MontMul(d, w);
}

// The regroupings between the layouts of a window: coefficients 0-7 and 8-15 to
// and from the len 4 layout (128-bit halves), len 4 to and from len 2 (64-bit
// pairs), len 2 to and from len 1 (lanes), each its own inverse; and len 1 to len
// 4 and back directly.
inline void SwapHalves(__m256i& a, __m256i& b) {
  const __m256i lo = _mm256_permute2x128_si256(a, b, 0x20), hi = _mm256_permute2x128_si256(a, b, 0x31);
  a = lo, b = hi;
}
inline void SwapPairs(__m256i& a, __m256i& b) {
  const __m256i lo = _mm256_unpacklo_epi64(a, b), hi = _mm256_unpackhi_epi64(a, b);
  a = lo, b = hi;
}
inline void SwapLanes(__m256i& a, __m256i& b) {
  const __m256i lo = _mm256_blend_epi32(a, _mm256_castps_si256(_mm256_moveldup_ps(_mm256_castsi256_ps(b))), 0xAA);
  const __m256i hi = _mm256_blend_epi32(OddLanes(a), b, 0xAA);
  a = lo, b = hi;
}
inline void Len1ToLen4(__m256i& x, __m256i& y) {
  const __m256i lo = _mm256_unpacklo_epi32(x, y), hi = _mm256_unpackhi_epi32(x, y);
  x = lo, y = hi;
}
inline void Len4ToLen1(__m256i& x, __m256i& y) {
  const __m256 a = _mm256_castsi256_ps(x), b = _mm256_castsi256_ps(y);
  x = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0x88)), y = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0xDD));
}

// The short layers on four consecutive windows of 16 coefficients, window w in
// v[2w], v[2w + 1]; the four are interleaved so that their independent chains
// overlap.
#define ZELO_EACH_WINDOW _Pragma("GCC unroll 4") for (int w = 0; w < 4; ++w)

[[gnu::always_inline]] inline void ShortLayersForward(__m256i (&v)[8], int window) {
  ZELO_EACH_WINDOW SwapHalves(v[2 * w], v[2 * w + 1]);
  ZELO_EACH_WINDOW Butterfly(v[2 * w], v[2 * w + 1], Lanes(kForwardLanes, 0, window + w));
  ZELO_EACH_WINDOW SwapPairs(v[2 * w], v[2 * w + 1]);
  ZELO_EACH_WINDOW Butterfly(v[2 * w], v[2 * w + 1], Lanes(kForwardLanes, 1, window + w));
  ZELO_EACH_WINDOW SwapLanes(v[2 * w], v[2 * w + 1]);
  ZELO_EACH_WINDOW Butterfly(v[2 * w], v[2 * w + 1], Lanes(kForwardLanes, 2, window + w));
  ZELO_EACH_WINDOW Len1ToLen4(v[2 * w], v[2 * w + 1]);
  ZELO_EACH_WINDOW SwapHalves(v[2 * w], v[2 * w + 1]);
}

[[gnu::always_inline]] inline void ShortLayersInverse(__m256i (&v)[8], int window) {
  ZELO_EACH_WINDOW SwapHalves(v[2 * w], v[2 * w + 1]);
  ZELO_EACH_WINDOW Len4ToLen1(v[2 * w], v[2 * w + 1]);
  ZELO_EACH_WINDOW InverseButterfly(v[2 * w], v[2 * w + 1], Lanes(kInverseLanes, 2, window + w));
  ZELO_EACH_WINDOW SwapLanes(v[2 * w], v[2 * w + 1]);
  ZELO_EACH_WINDOW InverseButterfly(v[2 * w], v[2 * w + 1], Lanes(kInverseLanes, 1, window + w));
  ZELO_EACH_WINDOW SwapPairs(v[2 * w], v[2 * w + 1]);
  ZELO_EACH_WINDOW InverseButterfly(v[2 * w], v[2 * w + 1], Lanes(kInverseLanes, 0, window + w));
  ZELO_EACH_WINDOW SwapHalves(v[2 * w], v[2 * w + 1]);
}

#undef ZELO_EACH_WINDOW

// For each 8-bit mask of accepted lanes, the lanes in order, packed to the front
// (as 32-bit indices: one aligned load feeds the permutation).
struct CompressTable {
  alignas(32) std::int32_t lanes[256][8];
};
constexpr CompressTable kCompress = [] {
  CompressTable t{};
  for (int m = 0; m < 256; ++m) {
    int k = 0;
    for (int lane = 0; lane < 8; ++lane) {
      if (m >> lane & 1) t.lanes[m][k++] = lane;
    }
  }
  return t;
}();

inline __m256i CompressOrder(int mask) { return Load(kCompress.lanes[mask]); }

}  // namespace

int AcceptUniformAvx2(Poly& poly, int n, const std::uint8_t* buf, std::size_t len) {
  // Eight 3-byte candidates per step: bytes 0-15 go to the low half and bytes
  // 8-23 to the high half, where a byte shuffle puts candidates 0-3 and 4-7 into
  // their 32-bit lanes.
  const __m256i bytes = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                         4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
  const __m256i mask = _mm256_set1_epi32(0x7fffff), q = _mm256_set1_epi32(kQ);
  std::size_t i = 0;
  for (; n <= kN - 8 && i + 24 <= len; i += 24) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + i));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + i + 8));
    __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    v = _mm256_and_si256(_mm256_shuffle_epi8(v, bytes), mask);
    const int accepted = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(q, v)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(poly.data() + n),
                        _mm256_permutevar8x32_epi32(v, CompressOrder(accepted)));
    n += __builtin_popcount(accepted);
  }
  return AcceptUniformPortable(poly, n, buf + i, len - i);
}

template <int Eta>
int AcceptBoundedAvx2(Poly& poly, int n, const std::uint8_t* buf, std::size_t len) {
  // Eight bytes give sixteen half-bytes in order (each byte's low half first);
  // they are checked, mapped through the table and kept eight at a time.
  const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kHalfByte<Eta>.data()));
  const __m128i bound = _mm_set1_epi8(Eta == 2 ? 15 : 9), low4 = _mm_set1_epi16(0x0f);
  std::size_t i = 0;
  for (; n <= kN - 16 && i + 8 <= len; i += 8) {
    const __m128i bytes = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(buf + i)));
    const __m128i halves = _mm_or_si128(_mm_and_si128(bytes, low4), _mm_slli_epi16(_mm_srli_epi16(bytes, 4), 8));
    const int accepted = _mm_movemask_epi8(_mm_cmplt_epi8(halves, bound));
    const __m128i values = _mm_shuffle_epi8(table, halves);
    for (int part = 0; part < 2; ++part) {
      const int mask = (accepted >> (8 * part)) & 0xff;
      const __m256i v = _mm256_cvtepi8_epi32(part ? _mm_srli_si128(values, 8) : values);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(poly.data() + n),
                          _mm256_permutevar8x32_epi32(v, CompressOrder(mask)));
      n += __builtin_popcount(mask);
    }
  }
  return AcceptBoundedPortable<Eta>(poly, n, buf + i, len - i);
}
template int AcceptBoundedAvx2<2>(Poly&, int, const std::uint8_t*, std::size_t);
template int AcceptBoundedAvx2<4>(Poly&, int, const std::uint8_t*, std::size_t);

void NttAvx2(Poly& poly) {
  std::int32_t* a = poly.data();
  const Broadcasts& z = kForwardBroadcasts;
  // Layers len 128, 64 and 32 on two columns of eight vectors at a time.
  for (int j = 0; j < 32; j += 16) {
    __m256i v[16];  // v[k] and v[8 + k] are coefficients j + 32 k and j + 8 + 32 k
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) v[k] = Load(a + j + 8 * (k / 8) + 32 * (k % 8));
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) Butterfly(v[k + k / 4 * 4], v[k + k / 4 * 4 + 4], Broadcast(z, 1));
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      const int x = k % 2 + 4 * (k / 2);  // 0 1 4 5 8 9 12 13
      Butterfly(v[x], v[x + 2], Broadcast(z, 2 + k / 2 % 2));
    }
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) Butterfly(v[2 * k], v[2 * k + 1], Broadcast(z, 4 + k % 4));
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) Store(a + j + 8 * (k / 8) + 32 * (k % 8), v[k]);
  }
  // Two blocks of 32 coefficients at a time: layers len 16 and 8 inside each,
  // then the short layers on their four windows.
  for (int b = 0; b < 8; b += 2) {
    std::int32_t* p = a + 32 * b;
    __m256i v[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) v[k] = Load(p + 8 * k);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      const int x = k % 2 + 4 * (k / 2);  // 0 1 4 5
      Butterfly(v[x], v[x + 2], Broadcast(z, 8 + b + k / 2));
    }
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) Butterfly(v[2 * k], v[2 * k + 1], Broadcast(z, 16 + 2 * b + k));
    ShortLayersForward(v, 2 * b);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) Store(p + 8 * k, v[k]);
  }
}

void InvNttToMontAvx2(Poly& poly) {
  std::int32_t* a = poly.data();
  const Broadcasts& z = kInverseBroadcasts;
  // Two blocks of 32 coefficients at a time: the short layers on their four
  // windows, then layers len 8 and 16 inside each.
  for (int b = 0; b < 8; b += 2) {
    std::int32_t* p = a + 32 * b;
    __m256i v[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) v[k] = Load(p + 8 * k);
    ShortLayersInverse(v, 2 * b);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
      InverseButterfly(v[2 * k], v[2 * k + 1], Broadcast(z, InverseZetaIndex(8, 32 * b + 16 * k)));
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      const int x = k % 2 + 4 * (k / 2);  // 0 1 4 5
      InverseButterfly(v[x], v[x + 2], Broadcast(z, InverseZetaIndex(16, 32 * (b + k / 2))));
    }
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) Store(p + 8 * k, v[k]);
  }
  // Layers len 32, 64 and 128 on two columns of eight vectors at a time, the last
  // one scaling as the portable code does.
  const __m256i f = _mm256_set1_epi32(kInvNttScale), fz = _mm256_set1_epi32(kInvNttScaledZeta);
  const Twiddle scale = {f, f, _mm256_set1_epi32(TimesQInv(kInvNttScale))};
  const Twiddle scaled_zeta = {fz, fz, _mm256_set1_epi32(TimesQInv(kInvNttScaledZeta))};
  for (int j = 0; j < 32; j += 16) {
    __m256i v[16];  // v[k] and v[8 + k] are coefficients j + 32 k and j + 8 + 32 k
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) v[k] = Load(a + j + 8 * (k / 8) + 32 * (k % 8));
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) InverseButterfly(v[2 * k], v[2 * k + 1], Broadcast(z, InverseZetaIndex(32, 64 * (k % 4))));
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      const int x = k % 2 + 4 * (k / 2);  // 0 1 4 5 8 9 12 13
      InverseButterfly(v[x], v[x + 2], Broadcast(z, InverseZetaIndex(64, 128 * (k / 2 % 2))));
    }
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      const int x = k + k / 4 * 4;  // 0 1 2 3 8 9 10 11
      const __m256i d = _mm256_sub_epi32(v[x], v[x + 4]);
      v[x] = MontMul(_mm256_add_epi32(v[x], v[x + 4]), scale);
      v[x + 4] = MontMul(d, scaled_zeta);
    }
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) Store(a + j + 8 * (k / 8) + 32 * (k % 8), v[k]);
  }
}

void PointwiseMontAvx2(Poly& c, const Poly& a, const Poly& b) {
  const __m256i qinv = _mm256_set1_epi32(static_cast<std::int32_t>(kQInv));
  for (int j = 0; j < kN; j += 8) {
    const __m256i x = Load(a.data() + j), y = Load(b.data() + j);
    const __m256i even = _mm256_mul_epi32(x, y), odd = _mm256_mul_epi32(OddLanes(x), OddLanes(y));
    Store(c.data() + j, MontReducePair(even, odd, _mm256_mul_epi32(even, qinv), _mm256_mul_epi32(odd, qinv)));
  }
}

void DotMontAvx2(Poly& out, const Poly* a, const Poly* b, int n) {
  // The portable sum: 64-bit products added up in the even and the odd lanes,
  // one reduction at the end.
  const __m256i qinv = _mm256_set1_epi32(static_cast<std::int32_t>(kQInv));
  for (int j = 0; j < kN; j += 8) {
    __m256i even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
    for (int i = 0; i < n; ++i) {
      const __m256i x = Load(a[i].data() + j), y = Load(b[i].data() + j);
      even = _mm256_add_epi64(even, _mm256_mul_epi32(x, y));
      odd = _mm256_add_epi64(odd, _mm256_mul_epi32(OddLanes(x), OddLanes(y)));
    }
    Store(out.data() + j, MontReducePair(even, odd, _mm256_mul_epi32(even, qinv), _mm256_mul_epi32(odd, qinv)));
  }
}

namespace {

// The scalar helpers of ring.h, eight lanes at a time.
inline __m256i Reduce32(__m256i a) {
  const __m256i t = _mm256_srai_epi32(_mm256_add_epi32(a, _mm256_set1_epi32(1 << 22)), 23);
  return _mm256_sub_epi32(a, _mm256_mullo_epi32(t, _mm256_set1_epi32(kQ)));
}
inline __m256i AddQIfNegative(__m256i a) {
  return _mm256_add_epi32(a, _mm256_and_si256(_mm256_srai_epi32(a, 31), _mm256_set1_epi32(kQ)));
}
template <std::int32_t Gamma2>
inline void Decompose(__m256i r, __m256i& high, __m256i& low) {
  __m256i r1 = _mm256_srai_epi32(_mm256_add_epi32(r, _mm256_set1_epi32(127)), 7);
  if constexpr (Gamma2 == (kQ - 1) / 32) {
    r1 = _mm256_add_epi32(_mm256_mullo_epi32(r1, _mm256_set1_epi32(1025)), _mm256_set1_epi32(1 << 21));
    r1 = _mm256_and_si256(_mm256_srai_epi32(r1, 22), _mm256_set1_epi32(15));
  } else {
    r1 = _mm256_add_epi32(_mm256_mullo_epi32(r1, _mm256_set1_epi32(11275)), _mm256_set1_epi32(1 << 23));
    r1 = _mm256_srai_epi32(r1, 24);
    const __m256i top = _mm256_srai_epi32(_mm256_sub_epi32(_mm256_set1_epi32(43), r1), 31);
    r1 = _mm256_xor_si256(r1, _mm256_and_si256(top, r1));
  }
  __m256i r0 = _mm256_sub_epi32(r, _mm256_mullo_epi32(r1, _mm256_set1_epi32(2 * Gamma2)));
  const __m256i wrap = _mm256_srai_epi32(_mm256_sub_epi32(_mm256_set1_epi32((kQ - 1) / 2), r0), 31);
  low = _mm256_sub_epi32(r0, _mm256_and_si256(wrap, _mm256_set1_epi32(kQ)));
  high = r1;
}
inline std::int32_t HorizontalMax(__m256i m) {
  __m128i x = _mm_max_epi32(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
  x = _mm_max_epi32(x, _mm_shuffle_epi32(x, 0x4e));
  x = _mm_max_epi32(x, _mm_shuffle_epi32(x, 0xb1));
  return _mm_cvtsi128_si32(x);
}

}  // namespace

template <std::int32_t Gamma2>
void HighBitsOfAvx2(Poly& w1, Poly& w) {
  for (int j = 0; j < kN; j += 8) {
    const __m256i r = AddQIfNegative(Load(w.data() + j));
    __m256i high, low;
    Decompose<Gamma2>(r, high, low);
    Store(w.data() + j, r);
    Store(w1.data() + j, high);
  }
}

std::int32_t AddCentredAvx2(Poly& z, const Poly& y, const Poly& cs1) {
  __m256i worst = _mm256_setzero_si256();
  for (int j = 0; j < kN; j += 8) {
    const __m256i v = _mm256_add_epi32(Load(y.data() + j), Reduce32(Load(cs1.data() + j)));
    Store(z.data() + j, v);
    worst = _mm256_max_epi32(worst, _mm256_abs_epi32(v));
  }
  return HorizontalMax(worst);
}

template <std::int32_t Gamma2>
std::int32_t SubtractDecomposeAvx2(Poly& w, Poly& high, const Poly& cs2) {
  __m256i worst = _mm256_setzero_si256();
  for (int j = 0; j < kN; j += 8) {
    const __m256i d = _mm256_sub_epi32(Load(w.data() + j), Reduce32(Load(cs2.data() + j)));
    const __m256i r = AddQIfNegative(Reduce32(d));
    __m256i h, low;
    Decompose<Gamma2>(r, h, low);
    Store(w.data() + j, r);
    Store(high.data() + j, h);
    worst = _mm256_max_epi32(worst, _mm256_abs_epi32(low));
  }
  return HorizontalMax(worst);
}

namespace {

// For each 8-bit mask of lanes, the lanes in order packed into the low bytes.
constexpr auto kLaneBytes = [] {
  std::array<std::uint64_t, 256> t{};
  for (int m = 0; m < 256; ++m) {
    int k = 0;
    for (int lane = 0; lane < 8; ++lane) {
      if (m >> lane & 1) t[m] |= std::uint64_t(lane) << (8 * k++);
    }
  }
  return t;
}();

}  // namespace

Ternary TernaryOfAvx2(const Poly& c) {
  // Per eight coefficients, the positions of the +1s and of the -1s are written
  // as one 8-byte word each (the lanes from the table plus the group's base);
  // only the first popcount bytes count, the rest is overwritten next.
  Ternary t;
  const __m256i one = _mm256_set1_epi32(1), minus_one = _mm256_set1_epi32(-1);
  for (int j = 0; j < kN; j += 8) {
    const __m256i v = Load(c.data() + j);
    const int plus = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, one)));
    const int minus = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, minus_one)));
    const std::uint64_t base = 0x0101010101010101ULL * static_cast<std::uint64_t>(j);
    const std::uint64_t plus_at = kLaneBytes[plus] + base, minus_at = kLaneBytes[minus] + base;
    std::memcpy(t.plus + t.plus_count, &plus_at, 8);
    std::memcpy(t.minus + t.minus_count, &minus_at, 8);
    t.plus_count += __builtin_popcount(plus);
    t.minus_count += __builtin_popcount(minus);
  }
  return t;
}

void TernaryTimesShortAvx2(Poly& out, const Ternary& c, const Poly& s) {
  // In 16-bit lanes: ext holds -s then s, so X^j s is the window ext[256 - j, 512 - j).
  alignas(32) std::int16_t ext[2 * kN];
  for (int i = 0; i < kN; i += 16) {
    // Pack 16 coefficients to 16 bits (they are small), restoring their order.
    const __m256i lo = Load(s.data() + i), hi = Load(s.data() + i + 8);
    const __m256i v = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xd8);
    _mm256_store_si256(reinterpret_cast<__m256i*>(ext + kN + i), v);
    _mm256_store_si256(reinterpret_cast<__m256i*>(ext + i), _mm256_sub_epi16(_mm256_setzero_si256(), v));
  }
  // Half of the result (eight vectors) at a time stays in registers while every
  // term adds or subtracts its window.
  for (int half = 0; half < kN; half += 128) {
    __m256i acc[8];
    for (auto& v : acc) v = _mm256_setzero_si256();
    auto add_window = [&](int j, bool subtract) __attribute__((always_inline)) {
      const std::int16_t* w = ext + kN - j + half;
#pragma GCC unroll 8
      for (int v = 0; v < 8; ++v) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 16 * v));
        acc[v] = subtract ? _mm256_sub_epi16(acc[v], x) : _mm256_add_epi16(acc[v], x);
      }
    };
    for (int k = 0; k < c.plus_count; ++k) add_window(c.plus[k], false);
    for (int k = 0; k < c.minus_count; ++k) add_window(c.minus[k], true);
#pragma GCC unroll 8
    for (int v = 0; v < 8; ++v) {
      std::int32_t* o = out.data() + half + 16 * v;
      Store(o, _mm256_cvtepi16_epi32(_mm256_castsi256_si128(acc[v])));
      Store(o + 8, _mm256_cvtepi16_epi32(_mm256_extracti128_si256(acc[v], 1)));
    }
  }
}

template <std::int32_t Gamma2>
void UseHintsAvx2(Poly& w1, const Poly& h, const Poly& w) {
  constexpr std::int32_t m = (kQ - 1) / (2 * Gamma2);
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
  for (int j = 0; j < kN; j += 8) {
    __m256i high, low;
    Decompose<Gamma2>(AddQIfNegative(Load(w.data() + j)), high, low);
    // +1 where the hint is set and r0 > 0, -1 where it is set and r0 <= 0; mod m.
    const __m256i set = _mm256_cmpgt_epi32(Load(h.data() + j), zero);
    const __m256i up = _mm256_cmpgt_epi32(low, zero);
    const __m256i step = _mm256_and_si256(set, _mm256_or_si256(_mm256_and_si256(up, one), _mm256_andnot_si256(up, _mm256_set1_epi32(-1))));
    __m256i r1 = _mm256_add_epi32(high, step);
    if constexpr (m == 16) {
      r1 = _mm256_and_si256(r1, _mm256_set1_epi32(15));
    } else {
      r1 = _mm256_add_epi32(r1, _mm256_and_si256(_mm256_cmpgt_epi32(zero, r1), _mm256_set1_epi32(m)));
      r1 = _mm256_sub_epi32(r1, _mm256_and_si256(_mm256_cmpgt_epi32(r1, _mm256_set1_epi32(m - 1)), _mm256_set1_epi32(m)));
    }
    Store(w1.data() + j, r1);
  }
}

void Power2RoundOfAvx2(Poly& t1, Poly& t0, const Poly& t, const Poly& s2) {
  const __m256i low13 = _mm256_set1_epi32((1 << kD) - 1), half = _mm256_set1_epi32(1 << (kD - 1));
  for (int j = 0; j < kN; j += 8) {
    const __m256i r = AddQIfNegative(Reduce32(_mm256_add_epi32(Load(t.data() + j), Load(s2.data() + j))));
    __m256i r0 = _mm256_and_si256(r, low13);
    r0 = _mm256_sub_epi32(r0, _mm256_and_si256(_mm256_cmpgt_epi32(r0, half), _mm256_set1_epi32(1 << kD)));
    Store(t0.data() + j, r0);
    Store(t1.data() + j, _mm256_srai_epi32(_mm256_sub_epi32(r, r0), kD));
  }
}

template <std::int32_t Gamma2>
int ChallengeHintsAvx2(std::uint8_t hint[kN], const Poly& w, const Poly& w1, const Poly& ct0) {
  __m256i worst = _mm256_setzero_si256();
  int count = 0;
  for (int j = 0; j < kN; j += 8) {
    const __m256i v = Reduce32(Load(ct0.data() + j));
    worst = _mm256_max_epi32(worst, _mm256_abs_epi32(v));
    __m256i high, low;
    Decompose<Gamma2>(AddQIfNegative(Reduce32(_mm256_add_epi32(Load(w.data() + j), v))), high, low);
    // The eight changed-bits spread to eight bytes by arithmetic: bit k of the
    // mask, copied to every byte, is kept in byte k and moved down to its bottom.
    const __m256i same = _mm256_cmpeq_epi32(high, Load(w1.data() + j));
    const std::uint64_t changed = ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(same))) & 0xff;
    std::uint64_t bytes = changed * 0x0101010101010101 & 0x8040201008040201;
    bytes = (bytes + 0x7f7f7f7f7f7f7f7f) >> 7 & 0x0101010101010101;
    std::memcpy(hint + j, &bytes, 8);
    count += static_cast<int>(bytes * 0x0101010101010101 >> 56);
  }
  return HorizontalMax(worst) >= Gamma2 ? -1 : count;
}

template int ChallengeHintsAvx2<(kQ - 1) / 88>(std::uint8_t*, const Poly&, const Poly&, const Poly&);
template int ChallengeHintsAvx2<(kQ - 1) / 32>(std::uint8_t*, const Poly&, const Poly&, const Poly&);
template void UseHintsAvx2<(kQ - 1) / 88>(Poly&, const Poly&, const Poly&);
template void UseHintsAvx2<(kQ - 1) / 32>(Poly&, const Poly&, const Poly&);
template void HighBitsOfAvx2<(kQ - 1) / 88>(Poly&, Poly&);
template void HighBitsOfAvx2<(kQ - 1) / 32>(Poly&, Poly&);
template std::int32_t SubtractDecomposeAvx2<(kQ - 1) / 88>(Poly&, Poly&, const Poly&);
template std::int32_t SubtractDecomposeAvx2<(kQ - 1) / 32>(Poly&, Poly&, const Poly&);

}  // namespace zelo::fips204::ring::internal

ZELO_AVX2_END
