/*
 * Tests the prime field, its primality check and the Lagrange coefficients. Known values and error
 * cases come first in each area. Wider checks follow: GMP judges the same numbers as isPrime, and
 * a polynomial is rebuilt at 0 from its values at three points.
 */
#include "mlwe/share/share.h"

#include <gtest/gtest.h>
#include <gmpxx.h>

namespace zelo::share {
namespace {

TEST(PrimeField, ConstructionErrors) {
  struct Case {
    std::uint64_t p;
    Error want;  // nil: accepted
  };
  // The size limits are checked before primality, so the prime 2 is reported as too small and the
  // even number 2^63 as too large. 9 and 3215031751 are composites within the limits. 3 is the
  // smallest modulus accepted, and 2^61 - 1 is a large prime.
  const Case cases[] = {
      {0, ErrModulusTooSmall},           {2, ErrModulusTooSmall},
      {std::uint64_t{1} << 63, ErrModulusTooLarge}, {~std::uint64_t{0}, ErrModulusTooLarge},
      {9, ErrModulusNotPrime},           {3215031751, ErrModulusNotPrime},
      {3, {}},                           {nimbrelQ, {}},
      {(std::uint64_t{1} << 61) - 1, {}},
  };
  for (const Case& c : cases) {
    auto f = NewPrimeField(c.p);
    // An Error is true in a condition when it is set, so the cases written with {} take the branch
    // that expects a field.
    if (c.want) {
      ASSERT_FALSE(f.has_value()) << c.p;
      EXPECT_TRUE(errors::Is(f.error(), c.want)) << c.p << " " << f.error().Message();
    } else {
      EXPECT_TRUE(f.has_value()) << c.p;
    }
  }
  EXPECT_EQ(NewPrimeField(2).error().Message(), "mlwe/share: modulus must be > 2");
  EXPECT_EQ(NewPrimeField(9).error().Message(), "mlwe/share: modulus is not prime");
  EXPECT_EQ(NewPrimeField(std::uint64_t{1} << 63).error().Message(), "mlwe/share: modulus must be < 2^63");
}

// Strong pseudoprimes to the first few bases are caught, and the answer agrees
// with GMP's test on numbers of every size.
TEST(PrimeField, IsPrime) {
  // 37 is the last witness, so it has to be recognised by equality before any division.
  for (std::uint64_t n : {2ULL, 3ULL, 37ULL, 281474976729601ULL}) EXPECT_TRUE(isPrime(n)) << n;
  // 3215031751: strong pseudoprime to 2, 3, 5, 7; 3825123056546413051: to every base
  // up to 23; 318665857834031151167461: beyond 64 bits, so the largest stand-in is
  // the product of two primes near 2^32.
  for (std::uint64_t n : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{3215031751},
                          std::uint64_t{3825123056546413051}, std::uint64_t{4294967291} * 4294967279})
    EXPECT_FALSE(isPrime(n)) << n;
  // A fixed start value makes the sequence the same on every run. The multiplication below wraps
  // modulo 2^64, which is well defined for unsigned integers.
  std::uint64_t x = 0x9E3779B97F4A7C15;
  for (int i = 0; i < 3000; ++i) {
    x = x * 6364136223846793005 + 1442695040888963407;
    // The shift runs from 0 to 59, giving numbers from 64 bits down to at most 5. Setting the low
    // bit keeps them odd, since even numbers would end at the first witness.
    std::uint64_t n = (x >> (i % 60)) | 1;
    mpz_class z;
    // Imports n as a single word of eight bytes in the machine's own byte order.
    mpz_import(z.get_mpz_t(), 1, 1, sizeof n, 0, 0, &n);
    // GMP returns 2 for a certain prime, 1 for a probable one and 0 for a composite, so any
    // nonzero answer counts as prime.
    EXPECT_EQ(isPrime(n), mpz_probab_prime_p(z.get_mpz_t(), 40) != 0) << n;
  }
}

TEST(PrimeField, Arithmetic) {
  auto f = NewPrimeField(nimbrelQ).value();
  EXPECT_EQ(f->Inv(0), 0u);
  EXPECT_EQ(f->Inv(1), 1u);
  EXPECT_EQ(f->Mul(f->Inv(12345), 12345), 1u);
  // Q - 1 is -1 in the field, and its square is 1. The plain product is about 2^96, far beyond 64
  // bits.
  EXPECT_EQ(f->Mul(nimbrelQ - 1, nimbrelQ - 1), 1u);
  EXPECT_EQ(f->Sub(0, 1), nimbrelQ - 1);
  EXPECT_EQ(modPow(7, 0, 13), 1u);
  // 2^10 is 1024, which leaves 24. modPow itself needs no prime modulus.
  EXPECT_EQ(modPow(2, 10, 1000), 24u);
}

TEST(Lagrange, CoefficientsAndErrors) {
  auto f = NewPrimeField(nimbrelQ).value();
  struct Case {
    std::vector<std::uint64_t> xs;
    std::vector<std::uint64_t> want;
    Error err;
  };
  // For points 1, 2, 3 at 0 the first coefficient is (-2)(-3) / ((-1)(-2)) = 3, the second is 3 /
  // -1 = -3, stored as Q - 3, and the third is 2 / 2 = 1. A single point has an empty product,
  // hence 1, and no points give no coefficients. In 3, 1, 3, 0 the repeated 3 comes before the 0,
  // so the duplicate is the error reported.
  const Case cases[] = {
      {{1, 2, 3}, {3, nimbrelQ - 3, 1}, {}},
      {{1, 2}, {2, nimbrelQ - 1}, {}},
      {{5}, {1}, {}},
      {{}, {}, {}},
      {{1, 0}, {}, ErrZeroPoint},
      {{2, 2}, {}, ErrDuplicatePoint},
      {{0, 0}, {}, ErrZeroPoint},
      {{3, 1, 3, 0}, {}, ErrDuplicatePoint},
  };
  for (const Case& c : cases) {
    auto got = Lagrange(c.xs, 0, *f);
    if (c.err) {
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(errors::Is(got.error(), c.err)) << got.error().Message();
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.want);
    }
  }
  EXPECT_EQ(Lagrange(std::vector<std::uint64_t>{0}, 0, *f).error().Message(),
            "mlwe/share: evaluation point 0 is reserved for the secret");
  EXPECT_EQ(Lagrange(std::vector<std::uint64_t>{4, 4}, 0, *f).error().Message(),
            "mlwe/share: duplicate evaluation point");
  // The coefficients rebuild a polynomial's value at 0 from its values at the points.
  auto poly = [&](std::uint64_t x) { return (7 + 11 * x + 13 * x * x) % nimbrelQ; };
  // Three points determine a polynomial of degree two. Its values there are 81, 387 and 1159, and
  // the constant term 7 is what the weighted sum must return.
  std::vector<std::uint64_t> xs = {2, 5, 9};
  auto lambdas = Lagrange(xs, 0, *f).value();
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) sum = (sum + f->Mul(lambdas[i], poly(xs[i]))) % nimbrelQ;
  EXPECT_EQ(sum, 7u);
}

}  // namespace
}  // namespace zelo::share
