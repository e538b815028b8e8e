// Arbitrary-precision integers (GMP), with the few big-number helpers the chain
// code shares. The 256-bit unsigned integer type is in uint256.h.
#pragma once

#include <cstdint>
#include <span>

#include <gmpxx.h>

namespace zelo::big {

// Arbitrary-precision signed integer.
using Int = mpz_class;

inline constexpr int wordBits = 64;
inline constexpr int wordBytes = 8;

// a to the power b as a new integer (b >= 0).
Int BigPow(std::int64_t a, std::int64_t b);

// Writes the magnitude of x big-endian into buf, filling it from its last byte
// backwards; a buffer shorter than the magnitude receives only the low-order
// bytes, and bytes before the magnitude are left as they are.
void ReadBits(const Int& x, std::span<std::uint8_t> buf);

// 2^256, 2^256 - 1 and the separate copy of 2^256 - 1 the chain code names.
const Int& tt256();
const Int& tt256m1();
const Int& MaxBig256();

}  // namespace zelo::big
