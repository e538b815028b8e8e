// The 24 rounds of Keccak-f[1600] written once for any lane type: a 64-bit word
// for one state, or a vector that holds the same lane of several states. Ops
// supplies the lane type V, Load, Store, Rotl, AndNot (~x & y), Broadcast, and
// kRoundsPerLoop: how many rounds one pass of the loop holds (two suit the
// vector form, one the scalar one).
// Internal to the keccak package; each user instantiates it with its own Ops in
// an anonymous namespace.
#pragma once

#include <cstdint>

namespace zelo::keccak::internal {

inline constexpr std::uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

// Lane (x, y) is a{x + 5y}; the rotation offsets are those of FIPS 202's rho.
template <class Ops, class State>
inline __attribute__((always_inline)) void Rounds(State state) {
  using V = typename Ops::V;
  V a0 = Ops::Load(state, 0);
  V a1 = Ops::Load(state, 1);
  V a2 = Ops::Load(state, 2);
  V a3 = Ops::Load(state, 3);
  V a4 = Ops::Load(state, 4);
  V a5 = Ops::Load(state, 5);
  V a6 = Ops::Load(state, 6);
  V a7 = Ops::Load(state, 7);
  V a8 = Ops::Load(state, 8);
  V a9 = Ops::Load(state, 9);
  V a10 = Ops::Load(state, 10);
  V a11 = Ops::Load(state, 11);
  V a12 = Ops::Load(state, 12);
  V a13 = Ops::Load(state, 13);
  V a14 = Ops::Load(state, 14);
  V a15 = Ops::Load(state, 15);
  V a16 = Ops::Load(state, 16);
  V a17 = Ops::Load(state, 17);
  V a18 = Ops::Load(state, 18);
  V a19 = Ops::Load(state, 19);
  V a20 = Ops::Load(state, 20);
  V a21 = Ops::Load(state, 21);
  V a22 = Ops::Load(state, 22);
  V a23 = Ops::Load(state, 23);
  V a24 = Ops::Load(state, 24);
  auto round = [&](std::uint64_t rc) __attribute__((always_inline)) {
    // theta
    V c0 = a0 ^ a5 ^ a10 ^ a15 ^ a20;
    V c1 = a1 ^ a6 ^ a11 ^ a16 ^ a21;
    V c2 = a2 ^ a7 ^ a12 ^ a17 ^ a22;
    V c3 = a3 ^ a8 ^ a13 ^ a18 ^ a23;
    V c4 = a4 ^ a9 ^ a14 ^ a19 ^ a24;
    V d0 = c4 ^ Ops::Rotl(c1, 1);
    V d1 = c0 ^ Ops::Rotl(c2, 1);
    V d2 = c1 ^ Ops::Rotl(c3, 1);
    V d3 = c2 ^ Ops::Rotl(c4, 1);
    V d4 = c3 ^ Ops::Rotl(c0, 1);
    // rho and pi: lane (x, y) moves to (y, 2x + 3y)
    V b0 = a0 ^ d0;
    V b16 = Ops::Rotl(a5 ^ d0, 36);
    V b7 = Ops::Rotl(a10 ^ d0, 3);
    V b23 = Ops::Rotl(a15 ^ d0, 41);
    V b14 = Ops::Rotl(a20 ^ d0, 18);
    V b10 = Ops::Rotl(a1 ^ d1, 1);
    V b1 = Ops::Rotl(a6 ^ d1, 44);
    V b17 = Ops::Rotl(a11 ^ d1, 10);
    V b8 = Ops::Rotl(a16 ^ d1, 45);
    V b24 = Ops::Rotl(a21 ^ d1, 2);
    V b20 = Ops::Rotl(a2 ^ d2, 62);
    V b11 = Ops::Rotl(a7 ^ d2, 6);
    V b2 = Ops::Rotl(a12 ^ d2, 43);
    V b18 = Ops::Rotl(a17 ^ d2, 15);
    V b9 = Ops::Rotl(a22 ^ d2, 61);
    V b5 = Ops::Rotl(a3 ^ d3, 28);
    V b21 = Ops::Rotl(a8 ^ d3, 55);
    V b12 = Ops::Rotl(a13 ^ d3, 25);
    V b3 = Ops::Rotl(a18 ^ d3, 21);
    V b19 = Ops::Rotl(a23 ^ d3, 56);
    V b15 = Ops::Rotl(a4 ^ d4, 27);
    V b6 = Ops::Rotl(a9 ^ d4, 20);
    V b22 = Ops::Rotl(a14 ^ d4, 39);
    V b13 = Ops::Rotl(a19 ^ d4, 8);
    V b4 = Ops::Rotl(a24 ^ d4, 14);
    // chi
    a0 = b0 ^ Ops::AndNot(b1, b2);
    a1 = b1 ^ Ops::AndNot(b2, b3);
    a2 = b2 ^ Ops::AndNot(b3, b4);
    a3 = b3 ^ Ops::AndNot(b4, b0);
    a4 = b4 ^ Ops::AndNot(b0, b1);
    a5 = b5 ^ Ops::AndNot(b6, b7);
    a6 = b6 ^ Ops::AndNot(b7, b8);
    a7 = b7 ^ Ops::AndNot(b8, b9);
    a8 = b8 ^ Ops::AndNot(b9, b5);
    a9 = b9 ^ Ops::AndNot(b5, b6);
    a10 = b10 ^ Ops::AndNot(b11, b12);
    a11 = b11 ^ Ops::AndNot(b12, b13);
    a12 = b12 ^ Ops::AndNot(b13, b14);
    a13 = b13 ^ Ops::AndNot(b14, b10);
    a14 = b14 ^ Ops::AndNot(b10, b11);
    a15 = b15 ^ Ops::AndNot(b16, b17);
    a16 = b16 ^ Ops::AndNot(b17, b18);
    a17 = b17 ^ Ops::AndNot(b18, b19);
    a18 = b18 ^ Ops::AndNot(b19, b15);
    a19 = b19 ^ Ops::AndNot(b15, b16);
    a20 = b20 ^ Ops::AndNot(b21, b22);
    a21 = b21 ^ Ops::AndNot(b22, b23);
    a22 = b22 ^ Ops::AndNot(b23, b24);
    a23 = b23 ^ Ops::AndNot(b24, b20);
    a24 = b24 ^ Ops::AndNot(b20, b21);
    // iota
    a0 = a0 ^ Ops::Broadcast(rc);
  };
  for (int r = 0; r < 24; r += Ops::kRoundsPerLoop) {
#pragma GCC unroll 4
    for (int k = 0; k < Ops::kRoundsPerLoop; ++k) round(kRoundConstants[r + k]);
  }
  Ops::Store(state, 0, a0);
  Ops::Store(state, 1, a1);
  Ops::Store(state, 2, a2);
  Ops::Store(state, 3, a3);
  Ops::Store(state, 4, a4);
  Ops::Store(state, 5, a5);
  Ops::Store(state, 6, a6);
  Ops::Store(state, 7, a7);
  Ops::Store(state, 8, a8);
  Ops::Store(state, 9, a9);
  Ops::Store(state, 10, a10);
  Ops::Store(state, 11, a11);
  Ops::Store(state, 12, a12);
  Ops::Store(state, 13, a13);
  Ops::Store(state, 14, a14);
  Ops::Store(state, 15, a15);
  Ops::Store(state, 16, a16);
  Ops::Store(state, 17, a17);
  Ops::Store(state, 18, a18);
  Ops::Store(state, 19, a19);
  Ops::Store(state, 20, a20);
  Ops::Store(state, 21, a21);
  Ops::Store(state, 22, a22);
  Ops::Store(state, 23, a23);
  Ops::Store(state, 24, a24);
}

}  // namespace zelo::keccak::internal
