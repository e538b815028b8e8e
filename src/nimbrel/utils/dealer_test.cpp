#include "nimbrel/utils/dealer.h"

#include <gtest/gtest.h>

#include "platform/blake3/blake3.h"

namespace zelo::nimbrel::utils {
namespace {

const mpz_class kQ("281474976729601");

mpz_class BigEndian(ByteView b) {
  mpz_class x;
  mpz_import(x.get_mpz_t(), b.size(), 1, 1, 1, 0, b.data());
  return x;
}

TEST(DealerBuffer, IntegersAndBytesComeInOrder) {
  Bytes key(32, 0x42);
  PrecomputeRandomness(100, key);
  Bytes want(100);
  blake3::Xof(key, want);
  ASSERT_EQ(PrecomputedRandomness, want);
  EXPECT_EQ(GetRandomInt(kQ), mpz_class(BigEndian(ByteView(want).subspan(0, 7)) % kQ));
  EXPECT_EQ(RandomnessIndex, 7u);
  EXPECT_EQ(GetRandomInt(kQ), mpz_class(BigEndian(ByteView(want).subspan(7, 7)) % kQ));
  EXPECT_EQ(GetRandomInt(mpz_class(255)), want[14] % 255);  // one byte for q < 256
  Bytes piece = GetRandomBytes(32);
  EXPECT_EQ(piece, Bytes(want.begin() + 15, want.begin() + 47));
  EXPECT_EQ(RandomnessIndex, 47u);
  // A handed-out piece is a copy: a new dealing leaves it as it was.
  PrecomputeRandomness(10, Bytes(32, 0x43));
  EXPECT_EQ(RandomnessIndex, 0u);
  EXPECT_EQ(piece, Bytes(want.begin() + 15, want.begin() + 47));
  WipeRandomness();
  EXPECT_EQ(PrecomputedRandomness, Bytes(10, 0));
}

// Every draw is checked against the buffer's end: one that would read past it stops
// the program (status 2), including one that starts exactly at the end.
TEST(DealerBuffer, OverReadStops) {
  struct Case {
    const char* name;
    std::size_t size, before;  // buffer size, bytes handed out before the draw
    void (*draw)();
  };
  const Case cases[] = {
      {"integer cut short", 13, 7, [] { GetRandomInt(kQ); }},
      {"integer at the end", 14, 14, [] { GetRandomInt(kQ); }},
      {"bytes cut short", 40, 10, [] { GetRandomBytes(31); }},
      {"empty buffer", 0, 0, [] { GetRandomBytes(1); }},
  };
  for (const Case& c : cases) {
    PrecomputeRandomness(c.size, Bytes(32, 0x44));
    if (c.before) GetRandomBytes(c.before);
    EXPECT_EQ(RandomnessIndex, c.before);
    EXPECT_EXIT(c.draw(), ::testing::ExitedWithCode(2), "past the end of the [0-9]+-byte dealer buffer") << c.name;
  }
  // Draws that end exactly at the end are fine.
  PrecomputeRandomness(39, Bytes(32, 0x44));
  EXPECT_EQ(GetRandomBytes(32).size(), 32u);
  GetRandomInt(kQ);
  EXPECT_EQ(RandomnessIndex, 39u);
  EXPECT_EQ(GetRandomBytes(0).size(), 0u);
  EXPECT_EQ(RandomIntSize(kQ), 7u);
  EXPECT_EQ(RandomIntSize(mpz_class(255)), 1u);
  EXPECT_EQ(RandomIntSize(mpz_class(256)), 2u);
}

}  // namespace
}  // namespace zelo::nimbrel::utils
