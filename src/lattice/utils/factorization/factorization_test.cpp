#include "lattice/utils/factorization/factorization.h"

#include <numeric>

#include <gtest/gtest.h>

namespace zelo::factorization {
namespace {

std::vector<std::string> Strings(const std::vector<mpz_class>& v) {
  std::vector<std::string> out;
  for (const auto& x : v) out.push_back(x.get_str());
  return out;
}

TEST(Factorization, SmallPrimes) {
  auto primes = SmallPrimes();
  ASSERT_EQ(primes.size(), 9592u);
  EXPECT_EQ(primes[0], 2u);
  EXPECT_EQ(primes[4], 11u);
  EXPECT_EQ(primes[9589], 99971u);
  EXPECT_EQ(primes[9591], 99991u);
  // The sum of the primes below 100000, from a plain sieve in Python.
  EXPECT_EQ(std::accumulate(primes.begin(), primes.end(), std::uint64_t{0}), 454396537u);
}

TEST(Factorization, IsPrime) {
  struct Case {
    const char* n;
    bool prime;
  } cases[] = {
      {"0", false}, {"1", false}, {"2", true}, {"561", false},
      {"281474976729601", true},
      {"3825123056546413051", false},  // strong pseudoprime to the bases 2..23
      {"18446744073709551557", true},  // largest prime below 2^64
      {"18446744073709551615", false},
      {"18446744073709551629", true},  // smallest prime above 2^64
      {"618970019642690137449562111", true},  // 2^89 - 1
      {"618970019642690137449562113", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPrime(mpz_class(c.n)), c.prime) << c.n;
}

TEST(Factorization, GetFactors) {
  struct Case {
    const char* m;
    std::vector<std::string> factors;
  } cases[] = {
      {"1", {}},
      {"7", {"7"}},
      {"512", {"2"}},
      {"281474976729600", {"2", "3", "5", "14621", "167113"}},
      {"262143", {"3", "7", "19", "73"}},
      // cofactors above the trial-division bound: rho (and ECM if rho fails)
      {"1000036000099", {"1000003", "1000033"}},
      {"32001248006624009504", {"2", "1000003", "1000033"}},  // 2^5 * 1000003^2 * 1000033
  };
  for (const auto& c : cases) {
    mpz_class m(c.m);
    EXPECT_EQ(Strings(GetFactors(m)), c.factors) << c.m;
    EXPECT_EQ(m.get_str(), c.m);  // the caller's value is untouched
  }
}

TEST(Factorization, RhoAndEcmFindDivisors) {
  mpz_class n("1000036000099");
  mpz_class f = GetFactorPollardRho(n);
  EXPECT_TRUE(f == 1000003 || f == 1000033) << f.get_str();
  EXPECT_EQ(GetFactorPollardRho(mpz_class(1000003)), 1000003);

  // Small factors keep the curves' group orders, and so the steps until a hit, small.
  mpz_class semi(1009 * 1013);
  for (int i = 0; i < 3; ++i) {
    mpz_class g = GetFactorECM(semi);
    EXPECT_NE(g, 1);
    EXPECT_TRUE(mpz_divisible_p(semi.get_mpz_t(), g.get_mpz_t())) << g.get_str();
  }
  EXPECT_EQ(GetFactorECM(mpz_class(1000003)), 1000003);
}

TEST(Factorization, CurveArithmetic) {
  // y^2 = x^3 + 2x + 3 over Z/97: (3, 6) doubles to (80, 10) and adds to (80, 87) -> infinity.
  Weierstrass E{2, 3, 97};
  Point P{3, 6};
  Point D = E.Add(P, P);
  EXPECT_EQ(D.X, 80);
  EXPECT_EQ(D.Y, 10);
  Point inf = E.Add(D, Point{80, 87});
  EXPECT_EQ(inf.X, 0);
  EXPECT_EQ(inf.Y, 1);
  Point same = E.Add(Point{0, 1}, P);
  EXPECT_EQ(same.X, 3);

  auto [curve, point] = NewRandomWeierstrassCurve(mpz_class(1000036000099));
  mpz_class lhs = point.Y * point.Y - (point.X * point.X * point.X + curve.A * point.X + curve.B);
  EXPECT_TRUE(mpz_divisible_p(lhs.get_mpz_t(), curve.N.get_mpz_t()));
}

}  // namespace
}  // namespace zelo::factorization
