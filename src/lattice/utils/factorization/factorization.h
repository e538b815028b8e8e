// Primality and factorisation of big integers: trial division by the primes below
// 100,000, Pollard's rho and Lenstra's elliptic-curve method.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <gmpxx.h>

namespace zelo::factorization {

// The 9592 primes below 100,000 in ascending order.
std::span<const std::uint64_t> SmallPrimes();

// Baillie-PSW below 2^64 - 1 (exact there); from 2^64 - 1 up, 64 Miller-Rabin rounds
// with pseudo-random bases as well.
bool IsPrime(const mpz_class& m);

// The distinct prime factors of m >= 1 in ascending order (empty for 1). Factors
// found by rho or ECM are recorded as found, without a further primality test.
std::vector<mpz_class> GetFactors(const mpz_class& m);

// A divisor of m by Pollard's rho with f(x) = x^2 + 1 from 2 (m itself when the walk
// closes without a proper factor); a copy of m when m is prime or below 2.
mpz_class GetFactorPollardRho(const mpz_class& m);

// A divisor of N other than 1 by Lenstra's elliptic-curve method on random curves
// (possibly N itself); a copy of N when N is prime or below 2.
mpz_class GetFactorECM(const mpz_class& N);

struct Point {
  mpz_class X, Y;
};

// y^2 = x^3 + A x + B over Z/NZ; (0, 1) stands for the point at infinity.
struct Weierstrass {
  mpz_class A, B, N;

  Point Add(const Point& P, const Point& Q) const;
};

// A random curve through a random point, with 4A^3 + 27B^2 non-zero and coprime
// to N. Draws from the system's secure random source.
std::pair<Weierstrass, Point> NewRandomWeierstrassCurve(const mpz_class& N);

}  // namespace zelo::factorization
