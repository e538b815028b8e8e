// Four Keccak-f[1600] instances side by side, for callers with many independent
// SHAKE computations (samplers that expand a seed under many indices). With AVX2
// the four permutations run as one; elsewhere one by one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/bytes.h"

namespace zelo::keccak {

// lanes[i][j] is lane i of instance j.
struct State4 {
  alignas(32) std::uint64_t lanes[25][4];
};

void Permute4(State4& state);

// One SHAKE computation for RunShake4: absorbs input and squeezes `blocks`
// blocks of `rate` bytes (168 for SHAKE128, 136 for SHAKE256) into output.
struct ShakeJob {
  std::size_t rate;
  ByteView input;
  std::uint8_t* output;
  std::size_t blocks;
};

// Runs the jobs in the four lanes of one four-way state, each lane taking the
// next job as soon as it is free: the lanes work independently, so the jobs may
// differ in rate, input length and output length. Order the jobs longest first
// for the best packing.
void RunShake4(std::span<const ShakeJob> jobs);

namespace internal {
// The AVX2 code (keccak_x4_avx2.cpp); only called when the CPU has AVX2.
void Permute4Avx2(State4& state);
// Copies the first `lanes` lanes of instance j to out[j] (8 bytes a lane).
void ExtractLanesAvx2(const State4& state, std::size_t lanes, const std::array<std::uint8_t*, 4>& out);
}  // namespace internal

}  // namespace zelo::keccak
