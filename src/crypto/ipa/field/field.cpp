/*
 * Bridges limbs and big::Int through GMP; Inverse leaves Montgomery form, inverts the plain value
 * and converts back.
 */
#include "crypto/ipa/field/field.h"

namespace zelo::field {

big::Int Value(const Modulus& m) { return BigOf(m.q); }

Limbs LimbsOf(const big::Int& x) {
  // mpz_export writes only the words x needs, so the zeros supply the high limbs.
  Limbs out{};
  std::size_t count = 0;
  mpz_export(out.data(), &count, -1, sizeof out[0], 0, 0, x.get_mpz_t());
  return out;
}

big::Int BigOf(const Limbs& a) {
  big::Int x;
  mpz_import(x.get_mpz_t(), a.size(), -1, sizeof a[0], 0, 0, a.data());
  return x;
}

Limbs ToMont(const big::Int& x, const Modulus& m) {
  const big::Int q = Value(m);
  big::Int r = x % q;
  // The remainder takes the sign of x: -1 gives -1, then q - 1.
  if (r < 0) r += q;
  return ToMont(LimbsOf(r), m);
}

big::Int FromMont(const Limbs& a, const Modulus& m) { return BigOf(MontMul(a, {1, 0, 0, 0}, m)); }

Limbs Inverse(const Limbs& a, const Modulus& m) {
  const big::Int q = Value(m);
  big::Int x = FromMont(a, m), inv;
  mpz_invert(inv.get_mpz_t(), x.get_mpz_t(), q.get_mpz_t());
  return ToMont(inv, m);
}

}  // namespace zelo::field
