#include "nimbrel/utils/rank.h"

#include <gtest/gtest.h>

namespace zelo::nimbrel::utils {
namespace {

const mpz_class kQ("281474976729601");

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
    WordMatrix words;
    for (const auto& row : c.mat) {
      words.emplace_back();
      for (const mpz_class& x : row) words.back().push_back(x.get_ui());
    }
    EXPECT_EQ(GaussianEliminationModQ(words, 97), c.want);
  }
  // Dependent only modulo q: 3 * (1, 33) = (3, 99) = (3, 2) mod 97.
  EXPECT_FALSE(GaussianEliminationModQ(m({{1, 33}, {3, 2}}), q));
  EXPECT_TRUE(GaussianEliminationModQ(m({{1, 33}, {3, 2}}), mpz_class(101)));
  EXPECT_FALSE(GaussianEliminationModQ(WordMatrix{{1, 33}, {3, 2}}, 97));
  // Both forms agree on random matrices modulo Q, full rank or made deficient.
  std::uint64_t x = 12345;
  auto next = [&] { return (x = x * 6364136223846793005ULL + 1442695040888963407ULL) % 281474976729601ULL; };
  for (int trial = 0; trial < 20; ++trial) {
    WordMatrix w(4, std::vector<std::uint64_t>(6));
    for (auto& row : w)
      for (auto& v : row) v = next();
    if (trial % 2) w[3] = w[trial % 3];
    BigMatrix big;
    for (const auto& row : w) {
      big.emplace_back();
      for (std::uint64_t v : row) big.back().emplace_back(static_cast<unsigned long>(v));
    }
    EXPECT_EQ(GaussianEliminationModQ(w, 281474976729601ULL), trial % 2 == 0);
    EXPECT_EQ(GaussianEliminationModQ(big, kQ), trial % 2 == 0);
  }
}

}  // namespace
}  // namespace zelo::nimbrel::utils
