#include "math/ntt/subring/subring.h"

namespace zelo::subring {

BRedConstant GenBRedConstant(std::uint64_t q) {
  if (q == 0) return {0, 0};
  u128 quotient;
  if ((q & (q - 1)) == 0) {
    // q = 2^k divides 2^128 exactly; for q = 1 the quotient 2^128 keeps only its low 128 bits.
    int k = __builtin_ctzll(q);
    quotient = k == 0 ? 0 : static_cast<u128>(1) << (128 - k);
  } else {
    // q does not divide 2^128, so floor(2^128/q) = floor((2^128 - 1)/q).
    quotient = ~static_cast<u128>(0) / q;
  }
  return {static_cast<std::uint64_t>(quotient >> 64), static_cast<std::uint64_t>(quotient)};
}

std::uint64_t ModExp(std::uint64_t x, std::uint64_t e, std::uint64_t p) {
  BRedConstant u = GenBRedConstant(p);
  std::uint64_t result = 1;
  while (e > 0) {
    if (e & 1) result = BRed(result, x, p, u);
    x = BRed(x, x, p, u);
    e >>= 1;
  }
  return result;
}

}  // namespace zelo::subring
