#include "platform/blake2x/blake2x.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

// The vector helpers below never cross a call boundary (they are always inlined),
// so GCC's note on the ABI of vector arguments without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zelo::blake2x {
namespace {

static_assert(std::endian::native == std::endian::little, "the parameter block is filled in host order");
static_assert(sizeof(blake2b_param) == 64 && offsetof(blake2b_param, leaf_length) == 4 &&
              offsetof(blake2b_param, node_offset) == 8 && offsetof(blake2b_param, node_depth) == 16 &&
              offsetof(blake2b_param, inner_length) == 17 && offsetof(blake2b_param, salt) == 32);

// libb2 keeps the BLAKE2b layout, where bytes 8..15 are one node-offset word; BLAKE2X
// splits them into a 32-bit node offset and the 32-bit XOF length.
std::uint64_t NodeWord(std::uint32_t offset, std::uint32_t length) {
  return static_cast<std::uint64_t>(offset) | static_cast<std::uint64_t>(length) << 32;
}

void Check(int rc) {
  if (rc != 0) errors::Stop("blake2x: BLAKE2b refused its parameters");
}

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
[[gnu::always_inline]] inline void CompressNode(const std::uint64_t m[16], W offsetWord, W out[8]) {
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

void LoadMessage(const std::uint8_t root[64], std::uint64_t m[16]) {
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

[[gnu::target("avx2")]] void Nodes4Avx2(const std::uint8_t root[64], std::uint32_t first, std::uint8_t out[4][64]) {
  NodesBody<Words4, 4, true>(root, first, out);
}

// AVX-512VL rotates by any count in one instruction.
[[gnu::target("avx512f,avx512vl")]] void Nodes4Avx512(const std::uint8_t root[64], std::uint32_t first,
                                                      std::uint8_t out[4][64]) {
  NodesBody<Words4, 4, false>(root, first, out);
}

// Eight nodes in the 512-bit registers of AVX-512.
[[gnu::target("avx512f")]] void Nodes8Avx512(const std::uint8_t root[64], std::uint32_t first,
                                             std::uint8_t out[8][64]) {
  NodesBody<Words8, 8, false>(root, first, out);
}

void Nodes4Portable(const std::uint8_t root[64], std::uint32_t first, std::uint8_t out[4][64]) {
  for (std::uint32_t j = 0; j < 4; ++j) detail::Node(root, first + j, out[j]);
}

}  // namespace

namespace detail {

void Node(const std::uint8_t root[64], std::uint32_t offset, std::uint8_t out[64]) {
  std::uint64_t m[16], h[8];
  LoadMessage(root, m);
  CompressNode<false, std::uint64_t>(m, NodeWord(offset, kUnknownLength), h);
  std::memcpy(out, h, 64);
  base::Wipe(m, sizeof m);
  base::Wipe(h, sizeof h);
}

std::vector<Nodes4Kernel> Nodes4Kernels() {
  std::vector<Nodes4Kernel> out = {{"portable", Nodes4Portable}};
  if (__builtin_cpu_supports("avx2")) out.push_back({"avx2", Nodes4Avx2});
  if (__builtin_cpu_supports("avx512vl")) out.push_back({"avx512", Nodes4Avx512});
  // The first four of eight nodes.
  if (__builtin_cpu_supports("avx512f"))
    out.push_back({"avx512 eight", [](const std::uint8_t root[64], std::uint32_t first, std::uint8_t out4[4][64]) {
                     alignas(64) std::uint8_t eight[8][64];
                     Nodes8Avx512(root, first, eight);
                     std::memcpy(out4, eight, 256);
                   }});
  return out;
}

std::size_t NodesAtOnce() {
  static const std::size_t n = __builtin_cpu_supports("avx512f") ? 8 : 4;
  return n;
}

void Nodes8(const std::uint8_t root[64], std::uint32_t first, std::uint8_t out[8][64]) {
  static const bool avx512 = __builtin_cpu_supports("avx512f");
  if (avx512) return Nodes8Avx512(root, first, out);
  Nodes4(root, first, out);
  Nodes4(root, first + 4, out + 4);
}

void Nodes4(const std::uint8_t root[64], std::uint32_t first, std::uint8_t out[4][64]) {
  static const auto kernel = __builtin_cpu_supports("avx512vl") ? Nodes4Avx512
                             : __builtin_cpu_supports("avx2")   ? Nodes4Avx2
                                                                : Nodes4Portable;
  kernel(root, first, out);
}

}  // namespace detail

Result<XOF> XOF::New(std::uint32_t length, ByteView key) {
  if (key.size() > kMaxKeySize) return std::unexpected(ErrKeySize);
  if (length == 0) return std::unexpected(ErrLength);
  XOF x;
  x.length_ = length;
  x.total_ = length == kUnknownLength ? std::uint64_t{1} << 38 : length;

  blake2b_param p{};
  p.digest_length = 64;
  p.key_length = static_cast<std::uint8_t>(key.size());
  p.fanout = 1;
  p.depth = 1;
  p.node_offset = NodeWord(0, length);
  Check(blake2b_init_param(&x.root_state_, &p));
  if (!key.empty()) {
    std::uint8_t block[BLAKE2B_BLOCKBYTES] = {};
    std::memcpy(block, key.data(), key.size());
    Check(blake2b_update(&x.root_state_, block, sizeof block));
    base::Wipe(block, sizeof block);
  }
  return x;
}

XOF::~XOF() {
  base::Wipe(&root_state_, sizeof root_state_);
  base::Wipe(root_.data(), root_.size());
  base::Wipe(block_.data(), block_.size());
}

void XOF::Write(ByteView message) {
  if (finalized_) errors::Stop("blake2x: Write after Read");
  Check(blake2b_update(&root_state_, message.data(), message.size()));
}

void XOF::Rewind() {
  produced_ = 0;
  next_node_ = 0;
  block_len_ = block_pos_ = 0;
}

void XOF::NextBlock() {
  std::uint64_t left = total_ - static_cast<std::uint64_t>(next_node_) * 64;
  blake2b_param p{};
  p.digest_length = static_cast<std::uint8_t>(std::min<std::uint64_t>(64, left));
  p.leaf_length = 64;
  p.node_offset = NodeWord(next_node_, length_);
  p.inner_length = 64;
  blake2b_state s;
  Check(blake2b_init_param(&s, &p));
  Check(blake2b_update(&s, root_.data(), root_.size()));
  Check(blake2b_final(&s, block_.data(), p.digest_length));
  base::Wipe(&s, sizeof s);
  block_len_ = p.digest_length;
  block_pos_ = 0;
  ++next_node_;
}

void XOF::Finalize() {
  if (finalized_) return;
  blake2b_state s = root_state_;
  Check(blake2b_final(&s, root_.data(), root_.size()));
  base::Wipe(&s, sizeof s);
  finalized_ = true;
}

std::optional<std::uint32_t> XOF::Claim(std::size_t n) {
  if (length_ != kUnknownLength || n % 64 != 0 || block_pos_ != block_len_ || n > total_ - produced_) return {};
  Finalize();
  std::uint32_t first = next_node_;
  next_node_ += static_cast<std::uint32_t>(n / 64);
  produced_ += n;
  return first;
}

void XOF::Nodes(std::uint32_t first, std::size_t count, std::uint8_t* out) const {
  alignas(64) std::uint8_t batch[8][64];
  for (; count >= 8; count -= 8, first += 8, out += 512) {
    detail::Nodes8(root_.data(), first, batch);
    std::memcpy(out, batch, 512);
  }
  for (; count >= 4; count -= 4, first += 4, out += 256) {
    detail::Nodes4(root_.data(), first, batch);
    std::memcpy(out, batch, 256);
  }
  for (; count > 0; --count, ++first, out += 64) detail::Node(root_.data(), first, out);
  base::Wipe(batch, sizeof batch);
}

Error XOF::Read(std::span<std::uint8_t> out) {
  Finalize();
  Error err;
  if (out.size() > total_ - produced_) {
    out = out.first(static_cast<std::size_t>(total_ - produced_));
    err = errors::ErrEOF;
  }
  while (!out.empty()) {
    if (block_pos_ == block_len_ && length_ == kUnknownLength && out.size() >= 64) {
      // Whole nodes straight into out, several at a time.
      const std::size_t nodes = out.size() / 64;
      Nodes(next_node_, nodes, out.data());
      next_node_ += static_cast<std::uint32_t>(nodes);
      produced_ += 64 * nodes;
      out = out.subspan(64 * nodes);
      continue;
    }
    if (block_pos_ == block_len_) NextBlock();
    std::size_t n = std::min(out.size(), block_len_ - block_pos_);
    std::memcpy(out.data(), block_.data() + block_pos_, n);
    block_pos_ += n;
    produced_ += n;
    out = out.subspan(n);
  }
  return err;
}

}  // namespace zelo::blake2x
