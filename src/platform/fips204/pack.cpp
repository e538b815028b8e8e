#include "platform/fips204/pack.h"

#include <bit>
#include <cstring>

#include "base/bytes.h"
#include "base/cpu.h"

namespace zelo::fips204 {

namespace internal {

namespace {

inline std::int32_t ToCode(std::int32_t a, Code code) { return code.negate ? code.offset - a : a - code.offset; }
inline std::int32_t FromCode(std::int32_t v, Code code) { return code.negate ? code.offset - v : v + code.offset; }

}  // namespace

// Eight coefficients fill exactly Bits bytes, so the code works a group of eight
// at a time with every shift known at compile time, in little-endian 64-bit words.
template <int Bits>
void PackPolyPortable(std::uint8_t* out, const Poly& a, Code code) {
  static_assert(std::endian::native == std::endian::little);
  std::uint64_t group[(Bits + 7) / 8];
  for (int g = 0; g < kN / 8; ++g, out += Bits) {
    std::memset(group, 0, sizeof group);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      const int bit = k * Bits, word = bit / 64, shift = bit % 64;
      const std::uint64_t v = static_cast<std::uint32_t>(ToCode(a[8 * g + k], code));
      group[word] |= v << shift;
      if (shift + Bits > 64) group[word + 1] |= v >> (64 - shift);
    }
    // Whole words are single stores; the short last one goes byte by byte (a
    // wide copy would read it across two words just stored, which stalls).
    for (int w = 0; w < Bits / 8; ++w) std::memcpy(out + 8 * w, &group[w], 8);
    for (int b = 0; b < Bits % 8; ++b) out[Bits / 8 * 8 + b] = static_cast<std::uint8_t>(group[Bits / 8] >> (8 * b));
  }
  base::Wipe(group, sizeof group);  // it may have held secret coefficients
}

// A group's Bits bytes are read as little-endian 64-bit words, from which each
// coefficient is one or two shifts.
template <int Bits>
void UnpackGroups(const std::uint8_t* in, Poly& a, Code code, int first_group) {
  static_assert(std::endian::native == std::endian::little);
  constexpr std::uint64_t mask = (std::uint64_t{1} << Bits) - 1;
  in += first_group * Bits;
  for (int g = first_group; g < kN / 8; ++g, in += Bits) {
    // Whole words are single loads; the short last one is put together byte by
    // byte (a wide load of a partly written buffer would stall).
    std::uint64_t words[(Bits + 7) / 8];
    std::memcpy(words, in, Bits / 8 * 8);
    if constexpr (Bits % 8 != 0) {
      std::uint64_t last = 0;
      for (int b = 0; b < Bits % 8; ++b) last |= std::uint64_t{in[Bits / 8 * 8 + b]} << (8 * b);
      words[Bits / 8] = last;
    }
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      const int bit = k * Bits, word = bit / 64, shift = bit % 64;
      std::uint64_t v = words[word] >> shift;
      if (shift + Bits > 64) v |= words[word + 1] << (64 - shift);
      a[8 * g + k] = FromCode(static_cast<std::int32_t>(v & mask), code);
    }
  }
}

template <int Bits>
void UnpackPolyPortable(const std::uint8_t* in, Poly& a, Code code) {
  UnpackGroups<Bits>(in, a, code, 0);
}


}  // namespace internal

template <int Bits>
void PackPoly(std::uint8_t* out, const Poly& a, Code code) {
  if constexpr (Bits < 16) {
    base::Avx2Or<internal::PackPolyAvx2<Bits>, internal::PackPolyPortable<Bits>>()(out, a, code);
  } else {
    internal::PackPolyPortable<Bits>(out, a, code);
  }
}

template <int Bits>
void UnpackPoly(const std::uint8_t* in, Poly& a, Code code) {
  if constexpr (Bits <= 24) {
    base::Avx2Or<internal::UnpackPolyAvx2<Bits>, internal::UnpackPolyPortable<Bits>>()(in, a, code);
  } else {
    internal::UnpackPolyPortable<Bits>(in, a, code);
  }
}

// The widths ML-DSA uses: eta (3, 4), w1 (4, 6), t1 (10), t0 (13), z (18, 20).
#define ZELO_FIPS204_PACK(Bits)                                                       \
  template void PackPoly<Bits>(std::uint8_t*, const Poly&, Code);                     \
  template void UnpackPoly<Bits>(const std::uint8_t*, Poly&, Code);                   \
  template void internal::PackPolyPortable<Bits>(std::uint8_t*, const Poly&, Code);   \
  template void internal::UnpackPolyPortable<Bits>(const std::uint8_t*, Poly&, Code); \
  template void internal::UnpackGroups<Bits>(const std::uint8_t*, Poly&, Code, int);
ZELO_FIPS204_PACK(3)
ZELO_FIPS204_PACK(4)
ZELO_FIPS204_PACK(6)
ZELO_FIPS204_PACK(10)
ZELO_FIPS204_PACK(13)
ZELO_FIPS204_PACK(18)
ZELO_FIPS204_PACK(20)
#undef ZELO_FIPS204_PACK

}  // namespace zelo::fips204
