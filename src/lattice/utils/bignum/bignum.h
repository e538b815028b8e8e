// Big-integer construction from the kinds of values the lattice library meets.
#pragma once

#include <concepts>
#include <string_view>

#include <gmpxx.h>

namespace zelo::bignum {

// No value: 0.
inline mpz_class NewInt() { return 0; }

// A machine integer of either sign.
template <std::integral T>
mpz_class NewInt(T x) {
  mpz_class out;
  if constexpr (std::is_signed_v<T>) mpz_set_si(out.get_mpz_t(), static_cast<long>(x));
  else mpz_set_ui(out.get_mpz_t(), static_cast<unsigned long>(x));
  return out;
}

// Text with an optional sign and base prefix: "0x" hexadecimal, "0b" binary, "0o" or
// a leading "0" octal, decimal without one. Text that is not an integer stops the
// program: only internal constants are read this way.
mpz_class NewInt(std::string_view text);

// A big floating-point value, truncated toward zero.
inline mpz_class NewInt(const mpf_class& x) { return mpz_class(x); }

// A copy.
inline mpz_class NewInt(const mpz_class& x) { return x; }

}  // namespace zelo::bignum
