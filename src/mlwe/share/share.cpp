/*
 * Implements prime-field arithmetic on 64-bit values and the Lagrange coefficients built on it.
 * NewPrimeField checks the modulus before it makes a field, and the field's methods rely on that
 * check. Lagrange refuses bad points first and then works only through the Field interface.
 */
#include "mlwe/share/share.h"

#include <unordered_set>

namespace zelo::share {

namespace {

constexpr std::uint64_t millerRabinWitnesses[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};

// The product is formed in 128 bits, so no pair of 64-bit factors overflows before the reduction.
std::uint64_t mulmod(std::uint64_t a, std::uint64_t b, std::uint64_t m) {
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b % m);
}

class primeField final : public Field {
 public:
  explicit primeField(std::uint64_t p) : p_(p) {}
  // By Fermat's little theorem a^(p-2) is the inverse of a when p is prime. Modulo 7, the inverse
  // of 3 is 3^5 = 243, which reduces to 5, and 3 * 5 = 15 leaves 1.
  std::uint64_t Inv(std::uint64_t a) const override { return a == 0 ? 0 : modPow(a % p_, p_ - 2, p_); }
  std::uint64_t Mul(std::uint64_t a, std::uint64_t b) const override { return mulmod(a, b, p_); }
  // Adding p first keeps the difference from going below zero. With a and b below p and p below
  // 2^63, the sum stays under 2^64.
  std::uint64_t Sub(std::uint64_t a, std::uint64_t b) const override { return (p_ + a - b) % p_; }

 private:
  std::uint64_t p_;
};

Error checkPoints(std::span<const std::uint64_t> xs) {
  std::unordered_set<std::uint64_t> seen;
  for (std::uint64_t x : xs) {
    if (x == 0) return ErrZeroPoint;
    if (!seen.insert(x).second) return ErrDuplicatePoint;
  }
  return {};
}

}  // namespace

std::uint64_t modPow(std::uint64_t base, std::uint64_t exp, std::uint64_t m) {
  std::uint64_t result = 1;
  base %= m;
  for (; exp > 0; exp >>= 1) {
    // Square and multiply: base holds successive squares, and those at the set bits of exp go into
    // the result. For 2^10 these are 2^2 and 2^8.
    if (exp & 1) result = mulmod(result, base, m);
    base = mulmod(base, base, m);
  }
  return result;
}

bool isPrime(std::uint64_t n) {
  if (n <= 1) return false;
  for (std::uint64_t w : millerRabinWitnesses) {
    // The equality test must come before the division, or the witnesses themselves would be
    // rejected as multiples of themselves.
    if (n == w) return true;
    if (n % w == 0) return false;
  }
  std::uint64_t d = n - 1;
  int r = 0;
  // Writes n - 1 as d * 2^r with d odd. For n = 41 this gives d = 5 and r = 3.
  for (; (d & 1) == 0; d >>= 1) ++r;
  for (std::uint64_t a : millerRabinWitnesses) {
    std::uint64_t x = modPow(a, d, n);
    if (x == 1) continue;
    for (int squarings = 0;; ++squarings) {
      if (x == n - 1) break;
      // A prime n reaches n - 1 within r - 1 squarings unless the power started at 1. For n = 41
      // and base 2, x starts at 32 and one squaring gives 40, so this base passes.
      if (squarings == r - 1) return false;
      x = mulmod(x, x, n);
    }
  }
  return true;
}

Result<std::unique_ptr<const Field>> NewPrimeField(std::uint64_t p) {
  if (p < 3) return std::unexpected(ErrModulusTooSmall);
  if (p >= std::uint64_t{1} << 63) return std::unexpected(ErrModulusTooLarge);
  if (!isPrime(p)) return std::unexpected(ErrModulusNotPrime);
  return std::make_unique<const primeField>(p);
}

Result<std::vector<std::uint64_t>> Lagrange(std::span<const std::uint64_t> xs, std::uint64_t atX, const Field& f) {
  if (Error err = checkPoints(xs)) return std::unexpected(err);
  std::vector<std::uint64_t> lambdas(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    std::uint64_t num = 1, den = 1;
    for (std::size_t j = 0; j < xs.size(); ++j) {
      if (j == i) continue;
      num = f.Mul(num, f.Sub(atX, xs[j]));
      // The points are distinct, so for points below p no factor is zero and den has an inverse.
      den = f.Mul(den, f.Sub(xs[i], xs[j]));
    }
    lambdas[i] = f.Mul(num, f.Inv(den));
  }
  return lambdas;
}

}  // namespace zelo::share
