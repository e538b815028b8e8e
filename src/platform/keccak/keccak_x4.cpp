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

void Sponge4::AbsorbOnce(const std::array<ByteView, 4>& messages) {
  const std::size_t n = messages[0].size();
  for (const ByteView& m : messages) {
    if (m.size() != n) errors::Stop("keccak: four-way absorb of unequal lengths");
  }
  // Whole lanes first, then the bytes of the last partial lane and the padding.
  std::size_t done = 0;
  while (true) {
    const std::size_t take = std::min(n - done, rate_);
    for (int j = 0; j < 4; ++j) {
      std::size_t k = 0;
      for (; k + 8 <= take; k += 8) {
        std::uint64_t lane;
        std::memcpy(&lane, messages[j].data() + done + k, 8);
        state_.lanes[k / 8][j] ^= lane;
      }
      for (; k < take; ++k) ByteOf(state_, j, k) ^= messages[j][done + k];
    }
    done += take;
    if (take < rate_) break;
    Permute4(state_);
  }
  for (int j = 0; j < 4; ++j) {
    ByteOf(state_, j, n % rate_) ^= domain_;
    ByteOf(state_, j, rate_ - 1) ^= 0x80;
  }
  Permute4(state_);
}

void Sponge4::SqueezeBlocks(const std::array<std::uint8_t*, 4>& out) {
  if (squeezed_) Permute4(state_);
  squeezed_ = true;
  if (HasAvx2()) return internal::ExtractLanesAvx2(state_, rate_ / 8, out);
  for (std::size_t i = 0; i < rate_ / 8; ++i) {
    for (int j = 0; j < 4; ++j) std::memcpy(out[j] + 8 * i, &state_.lanes[i][j], 8);
  }
}

}  // namespace zelo::keccak
