// Four Keccak-f[1600] instances side by side, for callers that hash four
// independent inputs of one length (samplers that expand a seed under four
// indices). With AVX2 the four permutations run as one; elsewhere one by one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/bytes.h"

namespace zelo::keccak {

// lanes[i][j] is lane i of instance j.
struct State4 {
  alignas(32) std::uint64_t lanes[25][4];
};

void Permute4(State4& state);

// Four sponges of one rate and padding that absorb one message each (all of the
// same length) and are then squeezed a block at a time.
class Sponge4 {
 public:
  Sponge4(std::size_t rate, std::uint8_t domain) : rate_(rate), domain_(domain) {}
  ~Sponge4() { base::Wipe(&state_, sizeof state_); }
  Sponge4(const Sponge4&) = delete;
  Sponge4& operator=(const Sponge4&) = delete;

  // Absorbs messages[j] into instance j and pads. The messages must be of equal
  // length; absorbing twice is not allowed.
  void AbsorbOnce(const std::array<ByteView, 4>& messages);
  // Writes the next Rate() bytes of instance j to out[j].
  void SqueezeBlocks(const std::array<std::uint8_t*, 4>& out);

  std::size_t Rate() const { return rate_; }

 private:
  State4 state_ = {};
  std::size_t rate_;
  std::uint8_t domain_;
  bool squeezed_ = false;
};

inline Sponge4 NewShake128x4() { return Sponge4(168, 0x1f); }
inline Sponge4 NewShake256x4() { return Sponge4(136, 0x1f); }

namespace internal {
// The AVX2 code (keccak_x4_avx2.cpp); only called when the CPU has AVX2.
void Permute4Avx2(State4& state);
// Copies the first `lanes` lanes of instance j to out[j] (8 bytes a lane).
void ExtractLanesAvx2(const State4& state, std::size_t lanes, const std::array<std::uint8_t*, 4>& out);
}  // namespace internal

}  // namespace zelo::keccak
