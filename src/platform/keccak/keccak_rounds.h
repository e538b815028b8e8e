// The Keccak-f[1600] rounds as one template over the lane type, for the
// permutation's portable form (keccak.cpp) and its AVX2 form (keccak_avx2.cpp).
// Everything here is in an unnamed namespace and always inlined: each file gets
// code of its own, built for its own instruction set.
#pragma once

#include <cstdint>

// The vector helpers below never cross a call boundary (they are always inlined),
// so GCC's note on the ABI of vector arguments without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zelo::keccak {
namespace {

constexpr std::uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

// The round function on any lane type that has the bitwise operators: one
// 64-bit word for one state, or a vector of words for several states in
// parallel. Lane x + 5 y of the state is the FIPS 202 lane (x, y). Rotations
// are by 1 to 63 bits.
//
// Vector shifts have fewer execution ports than the other operations, so with
// byte shuffles at hand (AVX2) the rotations avoid them where they can: by 1
// with an addition, by whole bytes with a shuffle.
using Bytes32 = std::uint8_t __attribute__((vector_size(32)));

template <bool kShuffles, class Lane>
[[gnu::always_inline]] inline Lane Rotl(const Lane& x, int n) {
  if constexpr (kShuffles) {
    // Byte i of a word rotated by 8 is byte i - 1 of the word; by 56, byte i + 1.
    constexpr Bytes32 kBy8 = {7,  0,  1,  2,  3,  4,  5,  6,  15, 8,  9,  10, 11, 12, 13, 14,
                              23, 16, 17, 18, 19, 20, 21, 22, 31, 24, 25, 26, 27, 28, 29, 30};
    constexpr Bytes32 kBy56 = {1,  2,  3,  4,  5,  6,  7,  0,  9,  10, 11, 12, 13, 14, 15, 8,
                               17, 18, 19, 20, 21, 22, 23, 16, 25, 26, 27, 28, 29, 30, 31, 24};
    if (n == 1) return (x + x) | (x >> 63);
    if (n == 8) return reinterpret_cast<Lane>(__builtin_shuffle(reinterpret_cast<Bytes32>(x), kBy8));
    if (n == 56) return reinterpret_cast<Lane>(__builtin_shuffle(reinterpret_cast<Bytes32>(x), kBy56));
  }
  return (x << n) | (x >> (64 - n));
}

// One round from the 25 lanes a to the 25 lanes e. Only the column sums' five
// corrections D and one output row's five lanes B are live at a time, so they
// stay in registers; the state itself is read from and written to memory once
// per round, which is cheaper than the spills of a state kept in named
// variables.
template <bool kShuffles, class Lane>
[[gnu::always_inline]] inline void Round(const Lane* a, Lane* e, std::uint64_t round_constant) {
  // theta
  const Lane Ca = a[0] ^ a[5] ^ a[10] ^ a[15] ^ a[20], Ce = a[1] ^ a[6] ^ a[11] ^ a[16] ^ a[21];
  const Lane Ci = a[2] ^ a[7] ^ a[12] ^ a[17] ^ a[22], Co = a[3] ^ a[8] ^ a[13] ^ a[18] ^ a[23];
  const Lane Cu = a[4] ^ a[9] ^ a[14] ^ a[19] ^ a[24];
  const Lane Da = Cu ^ Rotl<kShuffles>(Ce, 1), De = Ca ^ Rotl<kShuffles>(Ci, 1), Di = Ce ^ Rotl<kShuffles>(Co, 1);
  const Lane Do = Ci ^ Rotl<kShuffles>(Cu, 1), Du = Co ^ Rotl<kShuffles>(Ca, 1);
  // rho and pi gather each output row's five lanes; chi combines them.
  auto row = [](Lane* out, Lane B0, Lane B1, Lane B2, Lane B3, Lane B4) __attribute__((always_inline)) {
    out[0] = B0 ^ (~B1 & B2);
    out[1] = B1 ^ (~B2 & B3);
    out[2] = B2 ^ (~B3 & B4);
    out[3] = B3 ^ (~B4 & B0);
    out[4] = B4 ^ (~B0 & B1);
  };
  row(e, a[0] ^ Da, Rotl<kShuffles>(a[6] ^ De, 44), Rotl<kShuffles>(a[12] ^ Di, 43), Rotl<kShuffles>(a[18] ^ Do, 21),
      Rotl<kShuffles>(a[24] ^ Du, 14));
  e[0] = e[0] ^ round_constant;  // iota
  row(e + 5, Rotl<kShuffles>(a[3] ^ Do, 28), Rotl<kShuffles>(a[9] ^ Du, 20), Rotl<kShuffles>(a[10] ^ Da, 3),
      Rotl<kShuffles>(a[16] ^ De, 45), Rotl<kShuffles>(a[22] ^ Di, 61));
  row(e + 10, Rotl<kShuffles>(a[1] ^ De, 1), Rotl<kShuffles>(a[7] ^ Di, 6), Rotl<kShuffles>(a[13] ^ Do, 25),
      Rotl<kShuffles>(a[19] ^ Du, 8), Rotl<kShuffles>(a[20] ^ Da, 18));
  row(e + 15, Rotl<kShuffles>(a[4] ^ Du, 27), Rotl<kShuffles>(a[5] ^ Da, 36), Rotl<kShuffles>(a[11] ^ De, 10),
      Rotl<kShuffles>(a[17] ^ Di, 15), Rotl<kShuffles>(a[23] ^ Do, 56));
  row(e + 20, Rotl<kShuffles>(a[2] ^ Di, 62), Rotl<kShuffles>(a[8] ^ Do, 55), Rotl<kShuffles>(a[14] ^ Du, 39),
      Rotl<kShuffles>(a[15] ^ Da, 41), Rotl<kShuffles>(a[21] ^ De, 2));
}

// The 24 rounds, alternating between the state and a scratch copy.
template <class Lane, bool kShuffles = false>
[[gnu::always_inline]] inline void Rounds(Lane* s) {
  Lane t[25];
  for (int round = 0; round < 24; round += 2) {
    Round<kShuffles>(s, t, kRoundConstants[round]);
    Round<kShuffles>(t, s, kRoundConstants[round + 1]);
  }
}

// Four words in one vector register (AVX2), or in two SSE2 registers elsewhere;
// read and written in place, where the words need only their own alignment.
using Lanes4 = std::uint64_t __attribute__((vector_size(32), aligned(8), may_alias));

}  // namespace
}  // namespace zelo::keccak
