#include "math/ntt/subring/subring.h"

#include <gtest/gtest.h>

#include <random>

namespace zelo::subring {
namespace {

constexpr std::uint64_t kQ = 281474976729601;  // 2^48 + 18945

// Reference arithmetic: plain 128-bit products and remainders.
std::uint64_t MulMod(std::uint64_t a, std::uint64_t b, std::uint64_t q) {
  return static_cast<std::uint64_t>(static_cast<u128>(a) * b % q);
}
// 2^64 mod q and 2^-64 mod q.
std::uint64_t R64(std::uint64_t q) { return static_cast<std::uint64_t>((static_cast<u128>(1) << 64) % q); }
std::uint64_t InvMod(std::uint64_t a, std::uint64_t q) {  // a^(q-2) mod q, q prime
  u128 r = 1, b = a % q;
  for (std::uint64_t e = q - 2; e; e >>= 1, b = b * b % q)
    if (e & 1) r = r * b % q;
  return static_cast<std::uint64_t>(r);
}

TEST(Subring, ConstantsOfTheSchemeModulus) {
  BRedConstant u = GenBRedConstant(kQ);
  EXPECT_EQ(u, (BRedConstant{0xFFFF, 0xFFFFB5FF00001564}));
  EXPECT_EQ(GenMRedConstant(kQ), 0x04ADE8E12D63B601u);
  EXPECT_EQ(kQ * GenMRedConstant(kQ), 1u);
  EXPECT_EQ(MForm(1, kQ, u), 281473735150081u);
  EXPECT_EQ(IMForm(1, kQ, GenMRedConstant(kQ)), 276329993804611u);
  EXPECT_EQ(BRedAdd(~0ull, kQ, u), 281473735150080u);
  // Powers of two: exact quotients, and 2^128 itself wraps for q = 1.
  EXPECT_EQ(GenBRedConstant(1u << 18), (BRedConstant{1ull << 46, 0}));
  EXPECT_EQ(GenBRedConstant(1u << 19), (BRedConstant{1ull << 45, 0}));
  EXPECT_EQ(GenBRedConstant(1), (BRedConstant{0, 0}));
  EXPECT_EQ(GenBRedConstant(0), (BRedConstant{0, 0}));
  EXPECT_EQ(GenBRedConstant(3), (BRedConstant{0x5555555555555555, 0x5555555555555555}));
}

// Every reduction against 128-bit reference arithmetic, on random words for moduli
// from tiny to just below 2^61.
TEST(Subring, ReductionsAgreeWith128BitArithmetic) {
  std::mt19937_64 rng(20240601);
  for (std::uint64_t q : std::initializer_list<std::uint64_t>{97, 12289, kQ, 0x1FFFFFFFFFE00001, 0x1FFFFFFFEB280001}) {
    SCOPED_TRACE(q);
    BRedConstant u = GenBRedConstant(q);
    std::uint64_t qInv = GenMRedConstant(q);
    std::uint64_t r64 = R64(q), rinv = InvMod(r64, q);
    for (int i = 0; i < 20000; ++i) {
      std::uint64_t any = rng(), x = rng() % q, y = rng() % q;
      ASSERT_EQ(BRed(x, y, q, u), MulMod(x, y, q));
      ASSERT_EQ(BRed(any, any >> 1, q, u), MulMod(any % q, (any >> 1) % q, q));
      ASSERT_EQ(BRedAdd(any, q, u), any % q);
      ASSERT_EQ(CRed(x + q, q), x);
      ASSERT_EQ(CRed(x, q), x);
      ASSERT_EQ(MForm(any, q, u), MulMod(any % q, r64, q));
      ASSERT_EQ(IMForm(any, q, qInv), MulMod(any % q, rinv, q));
      std::uint64_t want = MulMod(MulMod(x, y, q), rinv, q);
      ASSERT_EQ(MRed(x, y, q, qInv), want);
      std::uint64_t lazy = MRedLazy(any, y, q, qInv);  // any word times a value below q
      ASSERT_LT(lazy, 2 * q);
      ASSERT_EQ(lazy % q, MulMod(MulMod(any % q, y, q), rinv, q));
      // Montgomery form is a ring homomorphism for MRed and IMForm undoes it.
      ASSERT_EQ(IMForm(MForm(x, q, u), q, qInv), x);
      ASSERT_EQ(MRed(MForm(x, q, u), MForm(y, q, u), q, qInv), MForm(MulMod(x, y, q), q, u));
    }
  }
}

TEST(Subring, PowerOfTwoModulus) {
  std::mt19937_64 rng(7);
  constexpr std::uint64_t q = 1u << 18;
  BRedConstant u = GenBRedConstant(q);
  for (int i = 0; i < 1000; ++i) {
    std::uint64_t x = rng();
    ASSERT_EQ(BRedAdd(x, q, u), x % q);
    ASSERT_EQ(MForm(x, q, u), 0u);
  }
  EXPECT_EQ(BRedAdd(~0ull, q, u), q - 1);
}

TEST(Subring, ModExp) {
  EXPECT_EQ(ModExp(5, 0, kQ), 1u);
  EXPECT_EQ(ModExp(11, kQ - 1, kQ), 1u);  // Fermat
  EXPECT_EQ(ModExp(2, 64, kQ), R64(kQ));
  EXPECT_EQ(ModExp(3, 5, 7), 243u % 7);
  EXPECT_EQ(ModExp(256, kQ - 2, kQ), InvMod(256, kQ));
}

}  // namespace
}  // namespace zelo::subring
