// Arithmetic modulo a prime below 2^255, elements held as four little-endian
// 64-bit limbs in Montgomery form (x held as x * 2^256 mod q).
//
// Everything here is constexpr, so that the fields' constants and tables are
// computed by the compiler and start-up only checks them. The big::Int helpers
// convert to and from the platform's integers where speed does not matter.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "math/big/big.h"

namespace zelo::field {

using Limbs = std::array<std::uint64_t, 4>;  // limb 0 least significant
using u128 = unsigned __int128;

// a - b and the borrow out.
constexpr Limbs SubWithBorrow(const Limbs& a, const Limbs& b, std::uint64_t& borrow) {
  Limbs out{};
  borrow = 0;
  for (int j = 0; j < 4; ++j) {
    const u128 d = static_cast<u128>(a[j]) - b[j] - borrow;
    out[j] = static_cast<std::uint64_t>(d);
    borrow = static_cast<std::uint64_t>(d >> 64) & 1;
  }
  return out;
}

// The value of a decimal text below 2^256.
constexpr Limbs ParseDecimal(std::string_view decimal) {
  Limbs x{};
  for (char c : decimal) {
    u128 carry = static_cast<std::uint64_t>(c - '0');
    for (auto& limb : x) {
      const u128 v = static_cast<u128>(limb) * 10 + carry;
      limb = static_cast<std::uint64_t>(v);
      carry = v >> 64;
    }
  }
  return x;
}

struct Modulus {
  Limbs q{};
  std::uint64_t qInvNeg = 0;  // -q^-1 mod 2^64
  Limbs rSquare{};            // 2^512 mod q

  // q must be odd and below 2^255.
  constexpr explicit Modulus(std::string_view decimal) : q(ParseDecimal(decimal)) {
    // Newton's iteration for q^-1 mod 2^64: each step doubles the correct bits.
    std::uint64_t inv = 1;
    for (int i = 0; i < 6; ++i) inv *= 2 - q[0] * inv;
    qInvNeg = 0 - inv;
    // 2^512 mod q by doubling 1 modulo q 512 times.
    Limbs r{1, 0, 0, 0};
    for (int i = 0; i < 512; ++i) r = AddMod(r, r);
    rSquare = r;
  }

  // (a + b) mod q for a, b < q < 2^255.
  constexpr Limbs AddMod(const Limbs& a, const Limbs& b) const {
    Limbs s{};
    std::uint64_t carry = 0;
    for (int j = 0; j < 4; ++j) {
      const u128 v = static_cast<u128>(a[j]) + b[j] + carry;
      s[j] = static_cast<std::uint64_t>(v);
      carry = static_cast<std::uint64_t>(v >> 64);
    }
    std::uint64_t borrow = 0;
    const Limbs d = SubWithBorrow(s, q, borrow);
    return borrow ? s : d;
  }
};

// a * b * 2^-256 mod q for a, b < q: four rounds of one-word Montgomery
// reduction and one final conditional subtraction.
constexpr Limbs MontMul(const Limbs& a, const Limbs& b, const Modulus& m) {
  std::uint64_t t[6] = {};
  for (int i = 0; i < 4; ++i) {
    std::uint64_t carry = 0;
    for (int j = 0; j < 4; ++j) {
      const u128 s = static_cast<u128>(a[j]) * b[i] + t[j] + carry;
      t[j] = static_cast<std::uint64_t>(s);
      carry = static_cast<std::uint64_t>(s >> 64);
    }
    u128 s = static_cast<u128>(t[4]) + carry;
    t[4] = static_cast<std::uint64_t>(s);
    t[5] = static_cast<std::uint64_t>(s >> 64);

    const std::uint64_t k = t[0] * m.qInvNeg;
    s = static_cast<u128>(k) * m.q[0] + t[0];
    carry = static_cast<std::uint64_t>(s >> 64);
    for (int j = 1; j < 4; ++j) {
      s = static_cast<u128>(k) * m.q[j] + t[j] + carry;
      t[j - 1] = static_cast<std::uint64_t>(s);
      carry = static_cast<std::uint64_t>(s >> 64);
    }
    s = static_cast<u128>(t[4]) + carry;
    t[3] = static_cast<std::uint64_t>(s);
    t[4] = t[5] + static_cast<std::uint64_t>(s >> 64);
  }
  // t < 2q: subtract q once when t >= q.
  const Limbs low{t[0], t[1], t[2], t[3]};
  std::uint64_t borrow = 0;
  const Limbs d = SubWithBorrow(low, m.q, borrow);
  return (t[4] == 0 && borrow) ? low : d;
}

// x >> n for 0 <= n < 64.
constexpr Limbs ShiftRight(const Limbs& x, int n) {
  Limbs out{};
  for (int j = 0; j < 4; ++j) {
    out[j] = x[j] >> n;
    if (n && j < 3) out[j] |= x[j + 1] << (64 - n);
  }
  return out;
}

// The Montgomery form of a value below q.
constexpr Limbs ToMont(const Limbs& x, const Modulus& m) { return MontMul(x, m.rSquare, m); }
// q - 1 as a plain value (q is odd), and its Montgomery form, which is -1.
constexpr Limbs QMinusOne(const Modulus& m) { return {m.q[0] - 1, m.q[1], m.q[2], m.q[3]}; }
constexpr Limbs MinusOne(const Modulus& m) { return ToMont(QMinusOne(m), m); }
// The Montgomery form of a decimal text below q.
constexpr Limbs FromDecimal(std::string_view decimal, const Modulus& m) { return ToMont(ParseDecimal(decimal), m); }

// Conversions through big::Int.
big::Int Value(const Modulus& m);
Limbs LimbsOf(const big::Int& x);  // 0 <= x < 2^256
big::Int BigOf(const Limbs& a);
Limbs ToMont(const big::Int& x, const Modulus& m);  // x mod q
big::Int FromMont(const Limbs& a, const Modulus& m);
// The Montgomery form of a^-1 for a Montgomery-form a != 0.
Limbs Inverse(const Limbs& a, const Modulus& m);

}  // namespace zelo::field
