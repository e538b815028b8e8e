/*
 * Hashes input as a binary tree: 1024-byte chunks of 64-byte blocks form the leaves, and pairs of
 * chaining values form the parents. Update fills the current chunk and passes the chaining value
 * of each finished one to PushChunk, which merges equal-sized subtrees on a stack. The newest
 * block stays uncompressed, because its flags depend on whether more input comes. Finalize wraps
 * that block in an Output and folds the stack into it, leaving the hasher as it was.
 */
#include "platform/blake3/blake3.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zelo::blake3 {

namespace {

constexpr std::uint32_t kIV[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                  0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

// Word i of the next round's message is word kPermutation[i] of this round's.
constexpr int kPermutation[16] = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};

enum Flag : std::uint32_t {
  kChunkStart = 1 << 0,
  kChunkEnd = 1 << 1,
  kParent = 1 << 2,
  kRoot = 1 << 3,
};

// Message words and output bytes are moved with plain memcpy, which gives the right values only on
// a little-endian machine.
static_assert(std::endian::native == std::endian::little);

inline void G(std::uint32_t* s, int a, int b, int c, int d, std::uint32_t mx, std::uint32_t my) {
  s[a] = s[a] + s[b] + mx;
  s[d] = std::rotr(s[d] ^ s[a], 16);
  s[c] = s[c] + s[d];
  s[b] = std::rotr(s[b] ^ s[c], 12);
  s[a] = s[a] + s[b] + my;
  s[d] = std::rotr(s[d] ^ s[a], 8);
  s[c] = s[c] + s[d];
  s[b] = std::rotr(s[b] ^ s[c], 7);
}

// The compression function; writes all 16 output words (the first 8 are the new
// chaining value, all 16 are used for root output blocks).
void Compress(const std::uint32_t cv[8], const std::uint8_t block[kBlockLen], std::uint64_t counter,
              std::uint32_t block_len, std::uint32_t flags, std::uint32_t out[16]) {
  std::uint32_t m[16];
  std::memcpy(m, block, kBlockLen);
  std::uint32_t s[16] = {cv[0],
                         cv[1],
                         cv[2],
                         cv[3],
                         cv[4],
                         cv[5],
                         cv[6],
                         cv[7],
                         kIV[0],
                         kIV[1],
                         kIV[2],
                         kIV[3],
                         static_cast<std::uint32_t>(counter),
                         static_cast<std::uint32_t>(counter >> 32),
                         block_len,
                         flags};
  for (int round = 0; round < 7; ++round) {
    G(s, 0, 4, 8, 12, m[0], m[1]);
    G(s, 1, 5, 9, 13, m[2], m[3]);
    G(s, 2, 6, 10, 14, m[4], m[5]);
    G(s, 3, 7, 11, 15, m[6], m[7]);
    G(s, 0, 5, 10, 15, m[8], m[9]);
    G(s, 1, 6, 11, 12, m[10], m[11]);
    G(s, 2, 7, 8, 13, m[12], m[13]);
    G(s, 3, 4, 9, 14, m[14], m[15]);
    // The seventh round is the last to read m, so no permutation follows it.
    if (round < 6) {
      std::uint32_t p[16];
      for (int i = 0; i < 16; ++i) p[i] = m[kPermutation[i]];
      std::memcpy(m, p, sizeof m);
    }
  }
  // out must not overlap cv: out[i] is written before cv[i] is read.
  for (int i = 0; i < 8; ++i) {
    out[i] = s[i] ^ s[i + 8];
    out[i + 8] = s[i + 8] ^ cv[i];
  }
  base::Wipe(m, sizeof m);
  base::Wipe(s, sizeof s);
}

// What a node yields before its flags are final: the inputs of its last compression.
struct Output {
  std::uint32_t cv[8];
  std::uint8_t block[kBlockLen];
  // The chunk's index, or 0 for a parent. RootBytes ignores it and numbers its output blocks
  // instead.
  std::uint64_t counter;
  std::uint32_t block_len;
  std::uint32_t flags;

  void ChainingValue(std::uint32_t out_cv[8]) const {
    std::uint32_t words[16];
    Compress(cv, block, counter, block_len, flags, words);
    std::memcpy(out_cv, words, 32);
  }

  // Repeats the same compression with a rising counter, so 131 bytes take three calls that copy
  // 64, 64 and 3 bytes. An empty out compresses nothing.
  void RootBytes(std::span<std::uint8_t> out) const {
    std::uint64_t block_counter = 0;
    for (std::size_t done = 0; done < out.size(); ++block_counter) {
      std::uint32_t words[16];
      Compress(cv, block, block_counter, block_len, flags | kRoot, words);
      std::size_t take = std::min<std::size_t>(kBlockLen, out.size() - done);
      std::memcpy(out.data() + done, words, take);
      done += take;
    }
  }
};

// The order matters: left must be the subtree that covers the earlier input.
Output ParentOutput(const std::uint32_t left[8], const std::uint32_t right[8]) {
  Output o;
  std::memcpy(o.cv, kIV, sizeof o.cv);
  std::memcpy(o.block, left, 32);
  std::memcpy(o.block + 32, right, 32);
  o.counter = 0;
  o.block_len = kBlockLen;
  o.flags = kParent;
  return o;
}

// The last block of a chunk, flagged as its end (and start when it is the only one).
Output ChunkOutput(const std::uint32_t cv[8], const std::uint8_t block[kBlockLen], std::uint64_t counter,
                   std::size_t block_len, std::size_t blocks_compressed) {
  Output o;
  std::memcpy(o.cv, cv, sizeof o.cv);
  std::memcpy(o.block, block, kBlockLen);
  o.counter = counter;
  o.block_len = static_cast<std::uint32_t>(block_len);
  o.flags = (blocks_compressed == 0 ? kChunkStart : 0u) | kChunkEnd;
  return o;
}

}  // namespace

Hasher::Hasher() { std::memcpy(chunk_.cv, kIV, sizeof chunk_.cv); }

Hasher::~Hasher() { base::Wipe(this, sizeof *this); }

// total_chunks includes this chunk and must not be 0, or the loop would not end. Afterwards the
// stack holds one entry for each set bit of the count. With total 6 (binary 110) it held subtrees
// of 4 and 1 chunks; one merge makes the latter 2, leaving 4 and 2.
void Hasher::PushChunk(const std::uint32_t chunk_cv[8], std::uint64_t total_chunks) {
  // Every trailing zero bit of the chunk count closes one complete subtree.
  std::uint32_t cv[8];
  std::memcpy(cv, chunk_cv, sizeof cv);
  for (; (total_chunks & 1) == 0; total_chunks >>= 1) {
    ParentOutput(stack_[--stack_len_], cv).ChainingValue(cv);
  }
  std::memcpy(stack_[stack_len_++], cv, sizeof cv);
}

void Hasher::Update(ByteView input) {
  const std::uint8_t* p = input.data();
  std::size_t n = input.size();
  while (n > 0) {
    // A full chunk is closed only once more input shows that it is not the last.
    if (chunk_.Len() == kChunkLen) {
      std::uint32_t cv[8];
      ChunkOutput(chunk_.cv, chunk_.block, chunk_.counter, chunk_.block_len, chunk_.blocks_compressed)
          .ChainingValue(cv);
      std::uint64_t total = chunk_.counter + 1;
      PushChunk(cv, total);
      chunk_ = ChunkState{};
      // ChunkState{} zeroes cv, but every chunk has to start from the IV.
      std::memcpy(chunk_.cv, kIV, sizeof chunk_.cv);
      chunk_.counter = total;
    }
    // A full block is compressed only once more input shows that it is not the last.
    if (chunk_.block_len == kBlockLen) {
      std::uint32_t words[16];
      // kChunkEnd is left out because the pending input continues this same chunk.
      Compress(chunk_.cv, chunk_.block, chunk_.counter, kBlockLen,
               chunk_.blocks_compressed == 0 ? kChunkStart : 0u, words);
      std::memcpy(chunk_.cv, words, sizeof chunk_.cv);
      ++chunk_.blocks_compressed;
      chunk_.block_len = 0;
      // Compress reads all 64 bytes, so a short last block must be padded with zeros rather than
      // old data.
      std::memset(chunk_.block, 0, kBlockLen);
    }
    // The block has room here, so each pass consumes at least one byte. For 1025 bytes, the 17th
    // pass closes chunk 0 and puts the last byte in chunk 1.
    std::size_t take = std::min(n, kBlockLen - chunk_.block_len);
    std::memcpy(chunk_.block + chunk_.block_len, p, take);
    chunk_.block_len += take;
    p += take;
    n -= take;
  }
}

// Folds from the top of the stack, smallest subtree first. For 7 full chunks the stack holds
// subtrees of 4 and 2: chunk 7 joins the 2, and the result joins the 4. With an empty stack the
// chunk itself is the root.
void Hasher::Finalize(std::span<std::uint8_t> out) const {
  Output o = ChunkOutput(chunk_.cv, chunk_.block, chunk_.counter, chunk_.block_len, chunk_.blocks_compressed);
  for (std::size_t i = stack_len_; i-- > 0;) {
    std::uint32_t right[8];
    // Only nodes below the root become chaining values; the last Output stays open so that
    // RootBytes can add kRoot.
    o.ChainingValue(right);
    o = ParentOutput(stack_[i], right);
  }
  o.RootBytes(out);
  base::Wipe(&o, sizeof o);
}

Digest Hash(ByteView input) {
  Digest d;
  Xof(input, d);
  return d;
}

void Xof(ByteView input, std::span<std::uint8_t> out) {
  Hasher h;
  h.Update(input);
  h.Finalize(out);
}

}  // namespace zelo::blake3
