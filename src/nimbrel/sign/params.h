// The Nimbrel parameter set and the process-wide party counts of a dealing.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "errors/error.h"

namespace zelo::nimbrel::sign {

inline constexpr int LogN = 8;                      // every polynomial has 256 coefficients
inline constexpr std::uint64_t Q = 281474976729601;  // 2^48 + 18945, Q = 1 mod 512
// The distinct primes of Q - 1 = 2^9 3^2 5^2 14621 167113, and the least generator
// of (Z/QZ)* from 3 up: the ring's NTT constants, checked when the ring is built
// instead of searched for.
inline constexpr std::uint64_t QFactors[] = {2, 3, 5, 14621, 167113};
inline constexpr std::uint64_t QGenerator = 11;
inline constexpr int M = 8;                         // rows of A; length of b and of a Round-1 column
inline constexpr int N = 7;                         // columns of A; length of s and z
inline constexpr int Dbar = 48;                     // extra Round-1 columns
inline constexpr int Kappa = 23;                    // non-zero coefficients of the challenge
inline constexpr int Xi = 30;                       // bits dropped from the public vector
inline constexpr std::uint64_t QXi = 262144;        // 2^18
inline constexpr int Nu = 29;                       // bits dropped from the Round-2 vector and the hint
inline constexpr std::uint64_t QNu = 524288;        // 2^19
inline constexpr std::size_t KeySize = 32;          // every seed, key and salt
inline constexpr int TrustedDealerID = 0;
inline constexpr int CombinerID = 1;

// Discrete Gaussian widths and bounds (the bound is twice the width).
inline constexpr double sigmaE = 6.108187070284607;        // s, e and the extra Round-1 columns
inline constexpr double boundE = 12.216374140569213;
inline constexpr double sigmaStar = 172852667880.27133;    // first Round-1 column
inline constexpr double boundStar = 345705335760.54266;
inline constexpr double sigmaU = 163961331.5239387;        // the Round-2 vector u
inline constexpr double boundU = 327922663.0478774;

// The squared-norm bound of verification (about 2^97.2).
inline constexpr const char* boundSquared = "184960669042442604975662780477";

// Committee size n and threshold t of the dealing in progress: process-wide, written
// just before dealing; one dealing at a time per process.
inline int K = 0;
inline int Threshold = 0;

// A source of random bytes that fills the whole buffer or fails. An empty source
// stands for the system's secure random source.
using RandomSource = std::function<Error(std::span<std::uint8_t>)>;

// Fills out from source, or from the system's secure source when source is empty.
Error ReadRandom(const RandomSource& source, std::span<std::uint8_t> out);

}  // namespace zelo::nimbrel::sign
