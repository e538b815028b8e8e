// The compression of BLAKE2Xb's output nodes as templates over the word type, for
// the portable form (blake2x.cpp) and the AVX2 and AVX-512 forms (blake2x_avx2.cpp,
// blake2x_avx512.cpp). Everything here is in an unnamed namespace and always
// inlined: each file gets code of its own, built for its own instruction set.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/bytes.h"
#include "platform/blake2x/blake2x.h"

// The vector helpers below never cross a call boundary (they are always inlined),
// so GCC's note on the ABI of vector arguments without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zelo::blake2x {
namespace {

constexpr std::uint64_t kIV[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                  0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                  0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

constexpr std::uint8_t kSigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};

// The parameter block of an output node, as three words (the rest is zero): digest
// length 64 and leaf length 64; node offset and XOF length; inner length 64.
constexpr std::uint64_t kParam0 = 64 | std::uint64_t{64} << 32;
constexpr std::uint64_t kParam2 = std::uint64_t{64} << 8;

using Bytes32 = std::uint8_t __attribute__((vector_size(32)));

// Rotations by whole bytes as byte shuffles where they are cheaper than two shifts
// and an or (AVX2 without AVX-512), and by 63 as an addition, a shift and an or.
template <bool kShuffles, class W>
[[gnu::always_inline]] inline W Rotr(W x, int n) {
  if constexpr (kShuffles) {
    // Byte i of a word rotated right by 8k bits is byte i + k of the word.
    constexpr Bytes32 kBy16 = {2,  3,  4,  5,  6,  7,  0,  1,  10, 11, 12, 13, 14, 15, 8,  9,
                               18, 19, 20, 21, 22, 23, 16, 17, 26, 27, 28, 29, 30, 31, 24, 25};
    constexpr Bytes32 kBy24 = {3,  4,  5,  6,  7,  0,  1,  2,  11, 12, 13, 14, 15, 8,  9,  10,
                               19, 20, 21, 22, 23, 16, 17, 18, 27, 28, 29, 30, 31, 24, 25, 26};
    constexpr Bytes32 kBy32 = {4,  5,  6,  7,  0,  1,  2,  3,  12, 13, 14, 15, 8,  9,  10, 11,
                               20, 21, 22, 23, 16, 17, 18, 19, 28, 29, 30, 31, 24, 25, 26, 27};
    if (n == 16) return reinterpret_cast<W>(__builtin_shuffle(reinterpret_cast<Bytes32>(x), kBy16));
    if (n == 24) return reinterpret_cast<W>(__builtin_shuffle(reinterpret_cast<Bytes32>(x), kBy24));
    if (n == 32) return reinterpret_cast<W>(__builtin_shuffle(reinterpret_cast<Bytes32>(x), kBy32));
    if (n == 63) return (x + x) | (x >> 63);
  }
  return (x >> n) | (x << (64 - n));
}

// One BLAKE2b compression of the single last block root || 0^64 (counter 64) from
// the chaining value of the node parameters, for as many offsets as W holds words.
// W is a word or a vector of words; only the offset word differs between lanes.
template <bool kShuffles = false, class W>
[[gnu::always_inline]] inline void CompressNode(const std::uint64_t m[16], const W& offsetWord, W out[8]) {
  W h[8];
  for (int i = 0; i < 8; ++i) h[i] = W{} + kIV[i];
  h[0] ^= kParam0;
  h[1] ^= offsetWord;
  h[2] ^= kParam2;
  W v[16];
  for (int i = 0; i < 8; ++i) v[i] = h[i], v[i + 8] = W{} + kIV[i];
  v[12] ^= 64;         // bytes compressed
  v[14] = ~v[14];      // last block
  auto g = [&](int a, int b, int c, int d, std::uint64_t x, std::uint64_t y) __attribute__((always_inline)) {
    v[a] = v[a] + v[b] + x;
    v[d] = Rotr<kShuffles>(v[d] ^ v[a], 32);
    v[c] = v[c] + v[d];
    v[b] = Rotr<kShuffles>(v[b] ^ v[c], 24);
    v[a] = v[a] + v[b] + y;
    v[d] = Rotr<kShuffles>(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = Rotr<kShuffles>(v[b] ^ v[c], 63);
  };
  // Unrolled, so that the schedule is known and the zero half of the block drops out.
#pragma GCC unroll 12
  for (int r = 0; r < 12; ++r) {
    const std::uint8_t* s = kSigma[r];
    g(0, 4, 8, 12, m[s[0]], m[s[1]]);
    g(1, 5, 9, 13, m[s[2]], m[s[3]]);
    g(2, 6, 10, 14, m[s[4]], m[s[5]]);
    g(3, 7, 11, 15, m[s[6]], m[s[7]]);
    g(0, 5, 10, 15, m[s[8]], m[s[9]]);
    g(1, 6, 11, 12, m[s[10]], m[s[11]]);
    g(2, 7, 8, 13, m[s[12]], m[s[13]]);
    g(3, 4, 9, 14, m[s[14]], m[s[15]]);
  }
  for (int i = 0; i < 8; ++i) out[i] = h[i] ^ v[i] ^ v[i + 8];
}

[[gnu::always_inline]] inline void LoadMessage(const std::uint8_t root[64], std::uint64_t m[16]) {
  std::memcpy(m, root, 64);
  std::memset(m + 8, 0, 64);
}

using Words4 = std::uint64_t __attribute__((vector_size(32)));
using Words8 = std::uint64_t __attribute__((vector_size(64)));

// Nodes first .. first + kWays - 1 side by side, one per word of the vector W.
template <class W, int kWays, bool kShuffles>
[[gnu::always_inline]] inline void NodesBody(const std::uint8_t root[64], std::uint32_t first,
                                             std::uint8_t out[][64]) {
  std::uint64_t m[16];
  LoadMessage(root, m);
  const std::uint64_t length = std::uint64_t{kUnknownLength} << 32;
  W offsets;
  for (int j = 0; j < kWays; ++j) offsets[j] = length | (first + static_cast<std::uint32_t>(j));
  W h[8];
  CompressNode<kShuffles>(m, offsets, h);
  for (int j = 0; j < kWays; ++j)
    for (int i = 0; i < 8; ++i) std::memcpy(out[j] + 8 * i, reinterpret_cast<const std::uint64_t*>(&h[i]) + j, 8);
  base::Wipe(m, sizeof m);
  base::Wipe(h, sizeof h);
}

}  // namespace
}  // namespace zelo::blake2x
