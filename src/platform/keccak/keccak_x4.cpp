#include "platform/keccak/keccak_x4.h"

#include <algorithm>
#include <cstring>

#include "errors/error.h"
#include "platform/keccak/keccak.h"

namespace zelo::keccak {

namespace {

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// Byte k of instance j is byte k % 8 of lane k / 8 (lanes are little-endian).
inline std::uint8_t& ByteOf(State4& s, int j, std::size_t k) {
  return reinterpret_cast<std::uint8_t*>(&s.lanes[k / 8][j])[k % 8];
}

}  // namespace

void Permute4(State4& state) {
  if (HasAvx2()) return internal::Permute4Avx2(state);
  for (int j = 0; j < 4; ++j) {
    std::uint64_t one[25];
    for (int i = 0; i < 25; ++i) one[i] = state.lanes[i][j];
    Permute(one);
    for (int i = 0; i < 25; ++i) state.lanes[i][j] = one[i];
  }
}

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
    Permute4(state);
    // After it: each squeezing lane writes a block (all four at once when they
    // squeeze at one rate); a finished lane starts anew.
    std::array<std::uint8_t*, 4> out{};
    int squeezing = 0;
    std::size_t rate = 0;  // of the squeezing lanes, or 0 when they differ
    for (int j = 0; j < 4; ++j) {
      const Lane& lane = lanes[j];
      if (!lane.job || !lane.squeezing) continue;
      out[j] = lane.job->output + lane.squeezed * lane.job->rate;
      rate = squeezing++ == 0 || rate == lane.job->rate ? lane.job->rate : 0;
    }
    if (squeezing == 4 && rate != 0 && HasAvx2()) {
      internal::ExtractLanesAvx2(state, rate / 8, out);
    } else {
      for (int j = 0; j < 4; ++j) {
        if (!out[j]) continue;
        std::uint8_t* const o = out[j];  // locals: the byte stores may alias anything
        const std::size_t words = lanes[j].job->rate / 8;
        for (std::size_t i = 0; i < words; ++i) std::memcpy(o + 8 * i, &state.lanes[i][j], 8);
      }
    }
    for (int j = 0; j < 4; ++j) {
      if (out[j] && ++lanes[j].squeezed == lanes[j].job->blocks) start(j);
    }
  }
  base::Wipe(&state, sizeof state);
}

}  // namespace zelo::keccak
