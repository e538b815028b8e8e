#include "platform/keccak/keccak_x4.h"

#include <algorithm>
#include <cstring>

#include "platform/keccak/keccak.h"

namespace zelo::keccak {

namespace {

// lanes[i][j] is lane i of instance j.
struct State4 {
  alignas(32) std::uint64_t lanes[25][4];
};

// Byte k of instance j is byte k % 8 of lane k / 8 (lanes are little-endian).
inline std::uint8_t& ByteOf(State4& s, int j, std::size_t k) {
  return reinterpret_cast<std::uint8_t*>(&s.lanes[k / 8][j])[k % 8];
}

}  // namespace

void RunShake4(std::span<const ShakeJob> jobs) {
  struct Lane {
    const ShakeJob* job = nullptr;  // none: idle
    std::size_t absorbed = 0;       // input bytes taken so far
    bool squeezing = false;
    std::size_t squeezed = 0;  // output blocks written so far
  };
  State4 state = {};
  Lane lanes[4];
  std::size_t next = 0;
  auto start = [&](int j) {
    for (auto& lane : state.lanes) lane[j] = 0;
    lanes[j] = Lane{next < jobs.size() ? &jobs[next++] : nullptr};
  };
  for (int j = 0; j < 4; ++j) start(j);

  while (lanes[0].job || lanes[1].job || lanes[2].job || lanes[3].job) {
    // Before the permutation: each absorbing lane takes its next block, or its
    // last bytes with the padding.
    for (int j = 0; j < 4; ++j) {
      Lane& lane = lanes[j];
      if (!lane.job || lane.squeezing) continue;
      const ShakeJob& job = *lane.job;
      const std::size_t take = std::min(job.input.size() - lane.absorbed, job.rate);
      const std::uint8_t* in = job.input.data() + lane.absorbed;
      std::size_t k = 0;
      for (; k + 8 <= take; k += 8) {
        std::uint64_t word;
        std::memcpy(&word, in + k, 8);
        state.lanes[k / 8][j] ^= word;
      }
      for (; k < take; ++k) ByteOf(state, j, k) ^= in[k];
      lane.absorbed += take;
      if (take < job.rate) {
        ByteOf(state, j, take) ^= 0x1f;
        ByteOf(state, j, job.rate - 1) ^= 0x80;
        lane.squeezing = true;
      }
    }
    Permute4(state.lanes);
    // After it: each squeezing lane writes a block; a finished lane starts anew.
    for (int j = 0; j < 4; ++j) {
      Lane& lane = lanes[j];
      if (!lane.job || !lane.squeezing) continue;
      // Locals, since the byte stores below may alias anything.
      std::uint8_t* const out = lane.job->output + lane.squeezed * lane.job->rate;
      const std::size_t words = lane.job->rate / 8;
      for (std::size_t i = 0; i < words; ++i) std::memcpy(out + 8 * i, &state.lanes[i][j], 8);
      if (++lane.squeezed == lane.job->blocks) start(j);
    }
  }
  base::Wipe(&state, sizeof state);
}

}  // namespace zelo::keccak
