/*
 * Checks that the keyed stream depends only on its key and position: not on how reads are sized,
 * and repeatable after a reset. It also pins the first block to a known value and tests the key
 * length limit from both sides.
 */
#include "lattice/utils/sampling/prng.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace zelo::sampling {
namespace {

Bytes Counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
  return b;
}

TEST(KeyedPRNG, OneStreamHoweverItIsCut) {
  auto whole = NewKeyedPRNG(Counting(32));
  auto cut = NewKeyedPRNG(Counting(32));
  ASSERT_TRUE(whole && cut);
  Bytes all(1 + 63 + 64 + 65 + 1024);
  ASSERT_FALSE((*whole)->Read(all));
  Bytes pieces;
  // The cuts end inside a block, on its boundary, after one whole block and one byte past a
  // boundary, so the last read starts mid-block.
  for (std::size_t n : {1, 63, 64, 65, 1024}) {
    Bytes part(n);
    ASSERT_FALSE((*cut)->Read(part));
    pieces.insert(pieces.end(), part.begin(), part.end());
  }
  EXPECT_EQ(pieces, all);
  // The first block is the published keyed value for the key 00 01 .. 1f.
  EXPECT_EQ(base::Hex(ByteView(all).first(64)),
            "81774c0b7d0ced259644243682535a5f118748f61ea4ebac47afcad2efdd2c109e0fac79583a09169fa9e7fc88e567d7e1c9c2cca79e12"
            "9bf58cb38d105ada85");

  (*cut)->Reset();
  // The stream stands 1217 bytes in, so equality here needs a true rewind.
  Bytes again(all.size());
  ASSERT_FALSE((*cut)->Read(again));
  EXPECT_EQ(again, all);

  auto other = NewKeyedPRNG(Bytes(32, 0));
  Bytes first(64);
  ASSERT_FALSE((*other)->Read(first));
  EXPECT_NE(first, Bytes(all.begin(), all.begin() + 64));
}

TEST(KeyedPRNG, KeyOfMoreThan64BytesIsRefused) {
  EXPECT_FALSE(NewKeyedPRNG(Bytes(65, 0)).has_value());
  EXPECT_TRUE(NewKeyedPRNG(Bytes(64, 0)).has_value());
}

}  // namespace
}  // namespace zelo::sampling
