// The AVX2 packing, built for AVX2 (ZELO_AVX2_BEGIN) and called only
// where the CPU has AVX2.
#include <immintrin.h>

#include <cstring>

#include "base/cpu.h"
#include "platform/fips204/pack.h"

ZELO_AVX2_BEGIN

namespace zelo::fips204::internal {

namespace {

inline __m256i ToCodes(__m256i a, Code code) {
  const __m256i offset = _mm256_set1_epi32(code.offset);
  return code.negate ? _mm256_sub_epi32(offset, a) : _mm256_sub_epi32(a, offset);
}

}  // namespace

// Per group of eight codes: pairs are joined into 64-bit words, pairs of those
// within each 128-bit half, and the two halves (4 Bits bits each) in scalar words.
template <int Bits>
void PackPolyAvx2(std::uint8_t* out, const Poly& a, Code code) {
  static_assert(Bits < 16);
  if constexpr (Bits == 4) {
    // Half-bytes, 32 codes at a time: narrowed to bytes (the packs interleave the
    // four vectors by 128-bit halves, which the dword permutation undoes), then
    // each pair of bytes joined as low + 16 high and narrowed again.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7), join = _mm256_set1_epi16(0x1001);
    for (int g = 0; g < kN; g += 32, out += 16) {
      auto codes = [&](int k) {
        return ToCodes(_mm256_load_si256(reinterpret_cast<const __m256i*>(a.data() + g + 8 * k)), code);
      };
      const __m256i bytes = _mm256_permutevar8x32_epi32(
          _mm256_packus_epi16(_mm256_packs_epi32(codes(0), codes(1)), _mm256_packs_epi32(codes(2), codes(3))), order);
      const __m256i pairs = _mm256_maddubs_epi16(bytes, join);
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(pairs, pairs), 0x08);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    }
    return;
  }
  const __m256i low32 = _mm256_set1_epi64x(0xffffffff);
  for (int g = 0; g < kN / 8; ++g, out += Bits) {
    const __m256i v = ToCodes(_mm256_load_si256(reinterpret_cast<const __m256i*>(a.data() + 8 * g)), code);
    const __m256i pairs =
        _mm256_or_si256(_mm256_and_si256(v, low32), _mm256_slli_epi64(_mm256_srli_epi64(v, 32), Bits));
    const __m256i quads = _mm256_or_si256(pairs, _mm256_slli_epi64(_mm256_bsrli_epi128(pairs, 8), 2 * Bits));
    const auto lo = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm256_castsi256_si128(quads)));
    const auto hi = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm256_extracti128_si256(quads, 1)));
    const std::uint64_t w0 = lo | hi << (4 * Bits);
    if constexpr (Bits <= 8) {
      std::memcpy(out, &w0, Bits);
    } else {
      const std::uint64_t w1 = hi >> (64 - 4 * Bits);
      std::memcpy(out, &w0, 8);
      std::memcpy(out + 8, &w1, Bits - 8);
    }
  }
}

// Per group of eight: each 32-bit lane gathers the four bytes that hold its
// coefficient (a byte shuffle within each 128-bit half, the upper half loaded
// from the byte where coefficient 4 starts), then shifts and masks it. The last
// groups, where those loads would read past the end, go the portable way.
template <int Bits>
void UnpackPolyAvx2(const std::uint8_t* in, Poly& a, Code code) {
  static_assert(Bits <= 24);
  constexpr int kUpper = 4 * Bits / 8;  // the upper half's first byte
  alignas(32) std::int8_t index[32];
  alignas(32) std::int32_t shift[8];
  for (int k = 0; k < 8; ++k) {
    const int first = k * Bits / 8 - (k < 4 ? 0 : kUpper);
    for (int b = 0; b < 4; ++b) index[4 * k + b] = static_cast<std::int8_t>(first + b);
    shift[k] = k * Bits % 8;
  }
  const __m256i bytes = _mm256_load_si256(reinterpret_cast<const __m256i*>(index));
  const __m256i shifts = _mm256_load_si256(reinterpret_cast<const __m256i*>(shift));
  const __m256i mask = _mm256_set1_epi32((1 << Bits) - 1), offset = _mm256_set1_epi32(code.offset);
  int g = 0;
  for (; g * Bits + kUpper + 16 <= 32 * Bits; ++g) {
    const std::uint8_t* p = in + g * Bits;
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kUpper));
    __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    v = _mm256_and_si256(_mm256_srlv_epi32(_mm256_shuffle_epi8(v, bytes), shifts), mask);
    v = code.negate ? _mm256_sub_epi32(offset, v) : _mm256_add_epi32(v, offset);
    _mm256_store_si256(reinterpret_cast<__m256i*>(a.data() + 8 * g), v);
  }
  UnpackGroups<Bits>(in, a, code, g);
}


template void PackPolyAvx2<3>(std::uint8_t*, const Poly&, Code);
template void PackPolyAvx2<4>(std::uint8_t*, const Poly&, Code);
template void PackPolyAvx2<6>(std::uint8_t*, const Poly&, Code);
template void PackPolyAvx2<10>(std::uint8_t*, const Poly&, Code);
template void PackPolyAvx2<13>(std::uint8_t*, const Poly&, Code);
template void UnpackPolyAvx2<3>(const std::uint8_t*, Poly&, Code);
template void UnpackPolyAvx2<4>(const std::uint8_t*, Poly&, Code);
template void UnpackPolyAvx2<6>(const std::uint8_t*, Poly&, Code);
template void UnpackPolyAvx2<10>(const std::uint8_t*, Poly&, Code);
template void UnpackPolyAvx2<13>(const std::uint8_t*, Poly&, Code);
template void UnpackPolyAvx2<18>(const std::uint8_t*, Poly&, Code);
template void UnpackPolyAvx2<20>(const std::uint8_t*, Poly&, Code);

}  // namespace zelo::fips204::internal

ZELO_AVX2_END
