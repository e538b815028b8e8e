// Conversions between the package's integer types (package-internal).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "math/big/big.h"
#include "math/big/uint256.h"

namespace zelo::types {

inline std::size_t BitLen(const big::Int& v) { return v == 0 ? 0 : mpz_sizeinbase(v.get_mpz_t(), 2); }

// The low 64 bits of the magnitude.
inline std::uint64_t Low64(const big::Int& v) {
  big::Int low = abs(v);
  mpz_fdiv_r_2exp(low.get_mpz_t(), low.get_mpz_t(), 64);
  std::uint64_t out = 0;
  mpz_export(&out, nullptr, -1, sizeof out, 0, 0, low.get_mpz_t());
  return out;
}

inline big::Int FromUint64(std::uint64_t v) {
  big::Int out;
  mpz_import(out.get_mpz_t(), 1, -1, sizeof v, 0, 0, &v);
  return out;
}

inline big::Int ToBig(const big::Uint256& v) {
  big::Int out;
  out.set_str(v.str(0, std::ios_base::hex), 16);
  return out;
}
inline std::optional<big::Int> ToBig(const std::optional<big::Uint256>& v) {
  if (!v) return std::nullopt;
  return ToBig(*v);
}

// The low 256 bits of the magnitude.
inline big::Uint256 ToU256(const big::Int& v) {
  big::Int low = abs(v);
  mpz_fdiv_r_2exp(low.get_mpz_t(), low.get_mpz_t(), 256);
  big::Uint256 out = 0;
  for (char c : low.get_str(16)) out = out << 4 | static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
  return out;
}

// Absent integers become zero (the copy rule of the kinds).
template <class T>
void ZeroIfAbsent(std::optional<T>& v) {
  if (!v) v = T(0);
}
template <class... T>
void ZeroIfAbsent(std::optional<T>&... v) {
  (ZeroIfAbsent(v), ...);
}

}  // namespace zelo::types
