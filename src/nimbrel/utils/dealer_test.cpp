#include "nimbrel/utils/dealer.h"

#include <gtest/gtest.h>

#include "platform/blake3/blake3.h"

namespace zelo::utils {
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

TEST(GaussianElimination, FullRowRank) {
  auto m = [](std::initializer_list<std::initializer_list<long>> rows) {
    BigMatrix out;
    for (auto row : rows) {
      out.emplace_back();
      for (long x : row) out.back().emplace_back(x);
    }
    return out;
  };
  const mpz_class q(97);
  struct Case {
    BigMatrix mat;
    bool want;
  };
  const Case cases[] = {
      {m({{0, 0}, {1, 2}}), false},             // an all-zero row
      {m({{2, 4}, {1, 2}}), false},             // the second row vanishes
      {m({{0, 1}, {1, 0}}), true},              // the pivot of row 0 is column 1
      {m({{1, 2, 3}, {2, 4, 7}}), true},        // dependent only in the first two columns
      {m({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}), false},
      {m({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}), true},
      {m({{5, 0}, {0, 96}}), true},
      {m({{1}, {1}}), false},
  };
  for (const Case& c : cases) {
    BigMatrix before = c.mat;
    EXPECT_EQ(GaussianEliminationModQ(c.mat, q), c.want);
    EXPECT_EQ(c.mat, before);  // the caller's matrix is untouched
  }
  // Dependent only modulo q: 3 * (1, 33) = (3, 99) = (3, 2) mod 97.
  EXPECT_FALSE(GaussianEliminationModQ(m({{1, 33}, {3, 2}}), q));
  EXPECT_TRUE(GaussianEliminationModQ(m({{1, 33}, {3, 2}}), mpz_class(101)));
}

TEST(Fatal, DatedLineAndStatusOne) {
  EXPECT_EXIT(Fatal("Matrix dimensions must match for element-wise addition."), ::testing::ExitedWithCode(1),
              "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} Matrix dimensions must match for "
              "element-wise addition.\n$");
}

}  // namespace
}  // namespace zelo::utils
