// BLAKE3 in its plain hashing mode, with extendable output: a portable
// implementation of the compression function, the chunk chaining and the binary
// tree of chaining values. Keyed hashing and key derivation are not offered; no
// caller needs them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/bytes.h"

namespace zelo::blake3 {

inline constexpr std::size_t kOutLen = 32;
inline constexpr std::size_t kBlockLen = 64;
inline constexpr std::size_t kChunkLen = 1024;

using Digest = std::array<std::uint8_t, kOutLen>;

// Incremental hasher: Update any number of times, then Finalize into an output of
// any length (the extendable output; the first 32 bytes are the ordinary digest).
// Finalize does not change the hasher, so it may be called again or after more
// input. The state is wiped on destruction.
class Hasher {
 public:
  Hasher();
  ~Hasher();
  Hasher(const Hasher&) = default;
  Hasher& operator=(const Hasher&) = default;

  void Update(ByteView input);
  void Finalize(std::span<std::uint8_t> out) const;

 private:
  struct ChunkState {
    std::uint32_t cv[8];
    std::uint64_t counter = 0;
    std::uint8_t block[kBlockLen] = {};
    std::size_t block_len = 0;
    std::size_t blocks_compressed = 0;
    std::size_t Len() const { return kBlockLen * blocks_compressed + block_len; }
  };
  void PushChunk(const std::uint32_t cv[8], std::uint64_t total_chunks);

  ChunkState chunk_;
  // Chaining values of completed subtrees; a 64-bit chunk counter bounds the depth.
  std::uint32_t stack_[54][8];
  std::size_t stack_len_ = 0;
};

// The 32-byte digest of input.
Digest Hash(ByteView input);

// The first out.size() bytes of the extendable output of input.
void Xof(ByteView input, std::span<std::uint8_t> out);

}  // namespace zelo::blake3
