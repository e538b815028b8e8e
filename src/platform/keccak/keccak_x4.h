// Many independent SHAKE computations in the four lanes of Permute4, for callers
// that expand one seed under many indices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/bytes.h"

namespace zelo::keccak {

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

}  // namespace zelo::keccak
