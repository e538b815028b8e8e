// Arithmetic in a prime field of 64-bit elements and Lagrange coefficients, for
// splitting a secret among a committee and weighting the shares back together.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "errors/error.h"

namespace zelo::share {

inline const Error ErrModulusTooSmall = errors::New("mlwe/share: modulus must be > 2");
inline const Error ErrModulusTooLarge = errors::New("mlwe/share: modulus must be < 2^63");
inline const Error ErrModulusNotPrime = errors::New("mlwe/share: modulus is not prime");
inline const Error ErrZeroPoint = errors::New("mlwe/share: evaluation point 0 is reserved for the secret");
inline const Error ErrDuplicatePoint = errors::New("mlwe/share: duplicate evaluation point");

// The modulus Q of the Nimbrel scheme.
inline constexpr std::uint64_t nimbrelQ = 281474976729601;

// Arithmetic on reduced elements 0 ... p-1 of a prime field.
class Field {
 public:
  virtual ~Field() = default;
  // The inverse of a; 0 for a = 0.
  virtual std::uint64_t Inv(std::uint64_t a) const = 0;
  virtual std::uint64_t Mul(std::uint64_t a, std::uint64_t b) const = 0;
  virtual std::uint64_t Sub(std::uint64_t a, std::uint64_t b) const = 0;
};

// The field over the prime p, 3 <= p < 2^63.
Result<std::unique_ptr<const Field>> NewPrimeField(std::uint64_t p);

// The Lagrange coefficients at atX of the points xs, one per point in their order.
// Point 0 and repeated points are refused.
Result<std::vector<std::uint64_t>> Lagrange(std::span<const std::uint64_t> xs, std::uint64_t atX, const Field& f);

// Exposed for the tests.
std::uint64_t modPow(std::uint64_t base, std::uint64_t exp, std::uint64_t m);
// Exact for every 64-bit n: Miller-Rabin with the twelve prime bases up to 37.
bool isPrime(std::uint64_t n);

}  // namespace zelo::share
