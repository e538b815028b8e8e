#include "platform/keccak/keccak_x4.h"

#include <algorithm>
#include <cstring>

#include <immintrin.h>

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

// Copies the first `words` lanes of each instance j to out[j]: a 4x4 transpose
// of 64-bit lanes per four lanes, then whole 32-byte stores.
[[gnu::target("avx2")]] void ExtractAllAvx2(const State4& s, std::size_t words, std::uint8_t* const out[4]) {
  std::size_t i = 0;
  for (; i + 4 <= words; i += 4) {
    const __m256i r0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.lanes[i]));
    const __m256i r1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.lanes[i + 1]));
    const __m256i r2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.lanes[i + 2]));
    const __m256i r3 = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.lanes[i + 3]));
    const __m256i t0 = _mm256_unpacklo_epi64(r0, r1), t1 = _mm256_unpackhi_epi64(r0, r1);
    const __m256i t2 = _mm256_unpacklo_epi64(r2, r3), t3 = _mm256_unpackhi_epi64(r2, r3);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[0] + 8 * i), _mm256_permute2x128_si256(t0, t2, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[1] + 8 * i), _mm256_permute2x128_si256(t1, t3, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[2] + 8 * i), _mm256_permute2x128_si256(t0, t2, 0x31));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[3] + 8 * i), _mm256_permute2x128_si256(t1, t3, 0x31));
  }
  for (; i < words; ++i) {
    for (int j = 0; j < 4; ++j) std::memcpy(out[j] + 8 * i, &s.lanes[i][j], 8);
  }
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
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
  alignas(32) std::uint8_t scratch[kRate128];  // output of lanes that are not squeezing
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
    // After it: each squeezing lane writes a block (all at once when they squeeze
    // at one rate, the other lanes into scratch); a finished lane starts anew.
    std::uint8_t* out[4] = {};
    std::size_t rate = 0;
    bool one_rate = true;
    for (int j = 0; j < 4; ++j) {
      const Lane& lane = lanes[j];
      if (!lane.job || !lane.squeezing) continue;
      out[j] = lane.job->output + lane.squeezed * lane.job->rate;
      one_rate &= rate == 0 || rate == lane.job->rate;
      rate = lane.job->rate;
    }
    if (rate != 0 && rate <= sizeof scratch && one_rate && HasAvx2()) {
      std::uint8_t* const to[4] = {out[0] ? out[0] : scratch, out[1] ? out[1] : scratch,
                                   out[2] ? out[2] : scratch, out[3] ? out[3] : scratch};
      ExtractAllAvx2(state, rate / 8, to);
    } else {
      for (int j = 0; j < 4; ++j) {
        if (!out[j]) continue;
        // Locals, since the byte stores below may alias anything.
        std::uint8_t* const o = out[j];
        const std::size_t words = lanes[j].job->rate / 8;
        for (std::size_t i = 0; i < words; ++i) std::memcpy(o + 8 * i, &state.lanes[i][j], 8);
      }
    }
    for (int j = 0; j < 4; ++j) {
      if (out[j] && ++lanes[j].squeezed == lanes[j].job->blocks) start(j);
    }
  }
  base::Wipe(&state, sizeof state);
  base::Wipe(scratch, sizeof scratch);
}

}  // namespace zelo::keccak
