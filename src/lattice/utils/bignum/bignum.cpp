/*
 * Parses signed, prefixed integer text in two stages: the sign and base prefix are taken off
 * first, and GMP is then given the bare digits with an explicit base.
 */
#include "lattice/utils/bignum/bignum.h"

#include <cctype>
#include <string>

#include <fmt/format.h>

#include "errors/error.h"

namespace zelo::bignum {

mpz_class NewInt(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  // A lone "0" stays decimal, since stripping it would leave no digits; "017" becomes "17" in base
  // 8, which is 15.
  if (digits.size() > 1 && digits[0] == '0') {
    char p = static_cast<char>(std::tolower(static_cast<unsigned char>(digits[1])));
    if (p == 'x') base = 16, digits.remove_prefix(2);
    else if (p == 'b') base = 2, digits.remove_prefix(2);
    else if (p == 'o') base = 8, digits.remove_prefix(2);
    else base = 8, digits.remove_prefix(1);
  }
  mpz_class out;
  bool ok = !digits.empty();
  // mpz_set_str skips white space and takes a minus of its own, so without this check "1 2" and
  // "--5" would parse.
  for (char c : digits) ok = ok && std::isalnum(static_cast<unsigned char>(c));
  if (!ok || mpz_set_str(out.get_mpz_t(), std::string(digits).c_str(), base) != 0)
    errors::Stop(fmt::format("bignum.NewInt: {:?} is not an integer", std::string(text)));
  if (negative) out = -out;
  return out;
}

}  // namespace zelo::bignum
