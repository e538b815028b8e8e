// The V arithmetic of legacy signatures (EIP-155) shared by the legacy kind, the
// signers and the JSON form.
#include <fmt/format.h>

#include "chainapi/core/types/convert.h"
#include "chainapi/core/types/transaction.h"
#include "crypto/crypto.h"

namespace zelo::types {


// 27, 28, 0 and 1 carry no chain id; any other value counts as protected, also one above 8 bits.
bool isProtectedV(const big::Int& V) {
  if (BitLen(V) <= 8) {
    std::uint64_t v = Low64(V);
    return v != 27 && v != 28 && v != 1 && v != 0;
  }
  return true;
}

// Protected V is 35 + 2 * chain id + parity, and the halving drops the parity: 37 and 38 both give
// 1.
big::Int deriveChainId(const big::Int& V) {
  if (BitLen(V) <= 64) {
    std::uint64_t v = Low64(V);
    if (v == 27 || v == 28) return 0;
    return FromUint64((v - 35) / 2);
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
    // For V = 38 the chain id is 1, and 38 - 35 - 2 leaves the parity 1. The low words are enough
    // even for a huge V, as the subtraction wraps modulo 2^64.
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
