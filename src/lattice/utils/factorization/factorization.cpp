/*
 * Splits big integers into distinct primes in stages, each handling what the one before leaves.
 * GetFactors strips the primes of the SmallPrimes table, then asks Pollard's rho for a divisor of
 * the cofactor and turns to elliptic curves when rho yields nothing proper. The curve stage
 * multiplies a random point by growing integers modulo N and watches the slope denominators: one
 * that is not invertible shares a factor with N, and that gcd is the result. Weierstrass::Add
 * inverts without testing, so CheckDenominator has to come before it.
 */
#include "lattice/utils/factorization/factorization.h"

#include <algorithm>
#include <cmath>

#include "base/bytes.h"

namespace zelo::factorization {
namespace {

bool IsInfinity(const Point& P) { return P.X == 0 && P.Y == 1; }

mpz_class Mod(const mpz_class& a, const mpz_class& n) {
  mpz_class r;
  mpz_mod(r.get_mpz_t(), a.get_mpz_t(), n.get_mpz_t());
  return r;
}

mpz_class Gcd(const mpz_class& a, const mpz_class& b) {
  mpz_class g;
  mpz_gcd(g.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
  return g;
}

// Uniform in [0, n) from the secure random source, by rejection.
mpz_class RandomBelow(const mpz_class& n) {
  // For n = 1000 this is 10 bits, so 2 bytes are drawn and the top one is masked with 3.
  // Candidates then lie below 1024, and since n has its top bit set, a draw is rejected less than
  // half the time.
  std::size_t bits = mpz_sizeinbase(n.get_mpz_t(), 2);
  Bytes buf((bits + 7) / 8);
  mpz_class r;
  do {
    base::RandomBytes(buf);
    if (bits % 8) buf[0] &= static_cast<std::uint8_t>((1u << (bits % 8)) - 1);
    mpz_import(r.get_mpz_t(), buf.size(), 1, 1, 1, 0, buf.data());
  } while (r >= n);
  base::Wipe(buf);
  return r;
}

// The slope's denominator of P + Q tested against N before the addition.
mpz_class CheckDenominator(const Point& P, const Point& Q, const mpz_class& N) {
  if (P.X == Q.X && P.Y == Q.Y) return Gcd(2 * P.Y, N);
  // Equal X with different Y gives gcd(0, N) = N, which also stops the caller.
  return Gcd(Q.X - P.X, N);
}

// k*P by right-to-left double-and-add from the point at infinity; stops at the
// first denominator that shares a factor with N and returns that gcd (else 1).
mpz_class CheckThenMul(const Weierstrass& E, Point& P, std::uint64_t k) {
  // R gathers the result while Q runs through P, 2P, 4P; k = 5 adds P and then 4P.
  Point R{0, 1}, Q = P;
  while (k > 0) {
    if (k & 1) {
      mpz_class g = CheckDenominator(R, Q, E.N);
      if (g != 1) return g;
      R = E.Add(R, Q);
    }
    k >>= 1;
    // The top bit has been used by now, so another doubling would go unused.
    if (k > 0) {
      mpz_class g = CheckDenominator(Q, Q, E.N);
      if (g != 1) return g;
      Q = E.Add(Q, Q);
    }
  }
  // P changes only on full success; an early return leaves it as it was.
  P = R;
  return 1;
}

}  // namespace

std::span<const std::uint64_t> SmallPrimes() {
  static const std::vector<std::uint64_t> primes = [] {
    // A sieve of the odd numbers below the limit: entry i stands for 2 i + 1.
    constexpr std::size_t kLimit = 100000;
    std::vector<std::uint8_t> composite(kLimit / 2, 0);
    std::vector<std::uint64_t> out = {2};
    out.reserve(9592);  // the primes below 100000
    // Entry 0 stands for 1, which is not prime, so the scan starts at 3.
    for (std::size_t i = 1; i < kLimit / 2; ++i) {
      if (composite[i]) continue;
      std::size_t p = 2 * i + 1;
      out.push_back(p);
      // Smaller multiples already have a smaller prime factor. For p = 3 this marks index 4 (9),
      // then 7 (15): a step of p in the index is 2p in value.
      for (std::size_t j = p * p / 2; j < kLimit / 2; j += p) composite[j] = 1;
    }
    return out;
  }();
  return primes;
}

bool IsPrime(const mpz_class& m) {
  // GMP runs Baillie-PSW and then reps - 24 Miller-Rabin rounds.
  static const mpz_class kBound = (mpz_class(1) << 64) - 1;
  int reps = m < kBound ? 24 : 24 + 64;
  return mpz_probab_prime_p(m.get_mpz_t(), reps) > 0;
}

std::vector<mpz_class> GetFactors(const mpz_class& m) {
  mpz_class n = m;
  if (IsPrime(n)) return {n};
  std::vector<mpz_class> factors;
  for (std::uint64_t p : SmallPrimes()) {
    bool divided = false;
    while (mpz_divisible_ui_p(n.get_mpz_t(), p)) {
      mpz_divexact_ui(n.get_mpz_t(), n.get_mpz_t(), p);
      divided = true;
    }
    // Recorded once, whatever power was divided out.
    if (divided) factors.emplace_back(static_cast<unsigned long>(p));
  }
  while (n > 1) {
    if (IsPrime(n)) {
      factors.push_back(n);
      break;
    }
    mpz_class f = GetFactorPollardRho(n);
    // A result of n means the walk closed without a split.
    if (f == 1 || f == n) f = GetFactorECM(n);
    while (f > 1 && mpz_divisible_p(n.get_mpz_t(), f.get_mpz_t())) mpz_divexact(n.get_mpz_t(), n.get_mpz_t(), f.get_mpz_t());
    factors.push_back(f);
  }
  std::sort(factors.begin(), factors.end());
  return factors;
}

mpz_class GetFactorPollardRho(const mpz_class& m) {
  if (m < 2 || IsPrime(m)) return m;
  auto f = [&m](const mpz_class& x) { return Mod(x * x + 1, m); };
  mpz_class a = 2, b = 2, d = 1;
  // Floyd's cycle search: a moves one step and b two. For m = 91 the first round gives a = 5, b =
  // 26 and gcd(-21, 91) = 7. If a and b meet, the gcd is m itself, which ends the loop.
  while (d == 1) {
    a = f(a);
    b = f(f(b));
    d = Gcd(a - b, m);
  }
  return d;
}

mpz_class GetFactorECM(const mpz_class& N) {
  if (N < 2 || IsPrime(N)) return N;
  double L = static_cast<double>(mpz_sizeinbase(N.get_mpz_t(), 2) + 1) / 1.4426950408889634;
  double B = std::exp(std::sqrt(2 * L * std::log(L)));
  while (true) {
    auto [curve, P] = NewRandomWeierstrassCurve(N);
    // P is updated in place, so after step k it holds k! times the starting point. Passing the
    // bound without a hit moves on to a new curve.
    for (std::uint64_t k = 2; static_cast<double>(k - 2) < B; ++k) {
      mpz_class g = CheckThenMul(curve, P, k);
      if (g != 1) return g;
    }
  }
}

Point Weierstrass::Add(const Point& P, const Point& Q) const {
  if (IsInfinity(P)) return Q;
  if (IsInfinity(Q)) return P;
  // Opposite points must be caught before the slope, whose denominator would be zero modulo N.
  if (P.X == Q.X && Mod(P.Y + Q.Y, N) == 0) return {0, 1};
  mpz_class num, den;
  if (P.X == Q.X && P.Y == Q.Y) {
    num = 3 * P.X * P.X + A;
    den = 2 * P.Y;
  } else {
    num = Q.Y - P.Y;
    den = Q.X - P.X;
  }
  mpz_class inv, d = Mod(den, N);
  mpz_invert(inv.get_mpz_t(), d.get_mpz_t(), N.get_mpz_t());  // callers checked the gcd
  mpz_class s = Mod(num * inv, N);
  mpz_class x = Mod(s * s - P.X - Q.X, N);
  mpz_class y = Mod(s * (P.X - x) - P.Y, N);
  return {x, y};
}

std::pair<Weierstrass, Point> NewRandomWeierstrassCurve(const mpz_class& N) {
  while (true) {
    mpz_class A = RandomBelow(N), x = RandomBelow(N), y = RandomBelow(N);
    // B is solved from the chosen point, which puts the point on the curve by construction.
    mpz_class B = Mod(y * y - x * x * x - A * x, N);
    mpz_class disc = Mod(4 * A * A * A + 27 * B * B, N);
    if (disc != 0 && Gcd(disc, N) == 1) return {Weierstrass{A, B, N}, Point{x, y}};
  }
}

}  // namespace zelo::factorization
