// The V arithmetic of legacy signatures (EIP-155) shared by the legacy kind, the
// signers and the JSON form.
#include <fmt/format.h>

#include "chainapi/core/types/transaction.h"
#include "crypto/crypto.h"

namespace zelo::types {

namespace {

std::size_t BitLen(const big::Int& v) { return v == 0 ? 0 : mpz_sizeinbase(v.get_mpz_t(), 2); }

// The low 64 bits of the magnitude.
std::uint64_t Low64(const big::Int& v) {
  big::Int low = abs(v) & big::Int("18446744073709551615");
  std::uint64_t out = 0;
  mpz_export(&out, nullptr, -1, sizeof out, 0, 0, low.get_mpz_t());
  return out;
}

}  // namespace

bool isProtectedV(const big::Int& V) {
  if (BitLen(V) <= 8) {
    std::uint64_t v = Low64(V);
    return v != 27 && v != 28 && v != 1 && v != 0;
  }
  return true;
}

big::Int deriveChainId(const big::Int& V) {
  if (BitLen(V) <= 64) {
    std::uint64_t v = Low64(V);
    if (v == 27 || v == 28) return 0;
    big::Int out;
    std::uint64_t id = (v - 35) / 2;
    mpz_import(out.get_mpz_t(), 1, -1, sizeof id, 0, 0, &id);
    return out;
  }
  big::Int out = V - 35;
  mpz_fdiv_q_2exp(out.get_mpz_t(), out.get_mpz_t(), 1);
  return out;
}

Error sanityCheckSignature(const big::Int& v, const big::Int& r, const big::Int& s, bool maybeProtected) {
  if (isProtectedV(v) && !maybeProtected) return ErrUnexpectedProtection;
  std::uint8_t plain;
  if (isProtectedV(v)) {
    big::Int chainID = deriveChainId(v);
    plain = static_cast<std::uint8_t>(Low64(v) - 35 - 2 * Low64(chainID));
  } else if (maybeProtected) {
    plain = static_cast<std::uint8_t>(Low64(v) - 27);
  } else {
    plain = static_cast<std::uint8_t>(Low64(v));
  }
  if (!crypto::ValidateSignatureValues(plain, r, s, false)) return ErrInvalidSig;
  return {};
}

}  // namespace zelo::types
