#include "platform/fips204/pack.h"

#include <random>

#include <gtest/gtest.h>

#include "base/bytes.h"
#include "base/cpu.h"

namespace zelo::fips204 {
namespace {

// For every width ML-DSA uses and every kind of code, on random coefficients
// and on the extreme codes: the AVX2 and portable forms write the same bytes,
// read them back to the same coefficients, and packing then unpacking is the
// identity. The bytes are also checked against a bit-by-bit reference.
template <int Bits>
void CheckWidth(Code code) {
  SCOPED_TRACE(::testing::Message() << Bits << " bits, offset " << code.offset << (code.negate ? " minus" : ""));
  std::mt19937 rng(Bits * 7919 + code.offset);
  constexpr std::int32_t top = (1 << Bits) - 1;
  auto from_code = [&](std::int32_t v) { return code.negate ? code.offset - v : v + code.offset; };
  for (int trial = 0; trial < 4; ++trial) {
    Poly a, codes;
    for (int i = 0; i < kN; ++i) {
      std::int32_t v = static_cast<std::int32_t>(rng() & top);
      if (trial == 1) v = top;          // every bit set
      if (trial == 2) v = i % 2 ? top : 0;  // alternating extremes
      codes[i] = v;
      a[i] = from_code(v);
    }
    Bytes reference(32 * Bits);
    for (int i = 0; i < kN; ++i) {
      for (int b = 0; b < Bits; ++b) {
        if (codes[i] >> b & 1) reference[(i * Bits + b) / 8] |= static_cast<std::uint8_t>(1 << ((i * Bits + b) % 8));
      }
    }
    // One byte of room on each side shows writes outside the encoding.
    Bytes portable(32 * Bits + 2, 0xa5), fast(32 * Bits + 2, 0xa5);
    internal::PackPolyPortable<Bits>(portable.data() + 1, a, code);
    PackPoly<Bits>(fast.data() + 1, a, code);
    EXPECT_EQ(Bytes(portable.begin() + 1, portable.end() - 1), reference);
    EXPECT_EQ(fast, portable);
    if constexpr (Bits < 16) {
      if (base::HasAvx2()) {
        Bytes avx2(32 * Bits + 2, 0xa5);
        internal::PackPolyAvx2<Bits>(avx2.data() + 1, a, code);
        EXPECT_EQ(avx2, portable);
      }
    }
    Poly back_portable, back;
    internal::UnpackPolyPortable<Bits>(reference.data(), back_portable, code);
    UnpackPoly<Bits>(reference.data(), back, code);
    EXPECT_EQ(back_portable, a);
    EXPECT_EQ(back, a);
    if (base::HasAvx2()) {
      Poly back_avx2;
      internal::UnpackPolyAvx2<Bits>(reference.data(), back_avx2, code);
      EXPECT_EQ(back_avx2, a);
    }
  }
}

TEST(Pack, WidthsAndCodes) {
  CheckWidth<3>({2, true});
  CheckWidth<4>({4, true});
  CheckWidth<4>({});
  CheckWidth<6>({});
  CheckWidth<10>({});
  CheckWidth<10>({-512, false});
  CheckWidth<13>({1 << 12, true});
  CheckWidth<18>({1 << 17, true});
  CheckWidth<20>({1 << 19, true});
}

}  // namespace
}  // namespace zelo::fips204
