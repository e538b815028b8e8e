/*
 * Checks the constants by bit length, value and address, and ReadBits by the exact bytes it leaves
 * in buffers longer and shorter than the magnitude.
 */
#include "math/big/big.h"

#include <array>

#include <gtest/gtest.h>

namespace zelo::big {
namespace {

TEST(Big, Constants) {
  // 2^256 is a one followed by 256 zero bits, hence 257 bits; one less fits in 256.
  EXPECT_EQ(mpz_sizeinbase(BigPow(2, 256).get_mpz_t(), 2), 257u);
  EXPECT_EQ(BigPow(3, 4), 81);
  EXPECT_EQ(mpz_sizeinbase(MaxBig256().get_mpz_t(), 2), 256u);
  EXPECT_EQ(MaxBig256(), tt256m1());
  EXPECT_EQ(&MaxBig256(), &MaxBig256());
  EXPECT_NE(&MaxBig256(), &tt256m1()) << "separate copies";
  std::array<std::uint8_t, 32> buf{};
  ReadBits(MaxBig256(), buf);
  for (auto b : buf) EXPECT_EQ(b, 0xff);
}

TEST(Big, ReadBitsPlacesTheMagnitudeAtTheEnd) {
  std::array<std::uint8_t, 4> buf{};
  ReadBits(Int(0x0102), buf);
  EXPECT_EQ(buf, (std::array<std::uint8_t, 4>{0, 0, 1, 2}));

  // Nonzero filler reveals a write to the two leading bytes that a zeroed buffer would hide.
  std::array<std::uint8_t, 4> untouched{9, 9, 9, 9};
  ReadBits(Int(0x0102), untouched);
  EXPECT_EQ(untouched, (std::array<std::uint8_t, 4>{9, 9, 1, 2})) << "bytes before the magnitude stay";

  std::array<std::uint8_t, 2> shorter{};
  // Base 0 makes GMP take the radix from the 0x prefix.
  ReadBits(Int("0x0a0b0c0d", 0), shorter);
  EXPECT_EQ(shorter, (std::array<std::uint8_t, 2>{0x0c, 0x0d})) << "only the low-order bytes";

  std::array<std::uint8_t, 3> negative{};
  ReadBits(Int(-0x0102), negative);
  EXPECT_EQ(negative, (std::array<std::uint8_t, 3>{0, 1, 2})) << "the magnitude of a negative number";
}

}  // namespace
}  // namespace zelo::big
