// The Keccak-f[1600] sponge and the functions built on it: Keccak-256 (the
// original submission's padding, domain byte 0x01), SHA3-256 (0x06), SHAKE128 and
// SHAKE256 (0x1f) and cSHAKE256 (0x04 once a customisation is given).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace zelo::keccak {

// One application of the permutation to a 25-lane state.
void Permute(std::uint64_t state[25]);
// The permutation of four independent states at once, interleaved lane by lane:
// lanes[i][j] is lane i of state j. Uses AVX2 where the processor has it.
void Permute4(std::uint64_t lanes[25][4]);

namespace detail {
// The forms of Permute4 that this processor runs, portable first, for the tests.
struct Permute4Kernel {
  const char* name;
  void (*permute)(std::uint64_t lanes[25][4]);
};
std::vector<Permute4Kernel> Permute4Kernels();
}  // namespace detail

// A sponge absorbs, is finalised once, then squeezes any amount of output.
// Absorbing after the first squeeze is not allowed.
class Sponge {
 public:
  // rate in bytes (136 for 256-bit security, 168 for 128-bit); domain is the
  // padding's first byte, the domain-separation bits followed by a 1 bit.
  Sponge(std::size_t rate, std::uint8_t domain) : rate_(rate), domain_(domain) {}
  ~Sponge() { base::Wipe(state_, sizeof state_); }
  Sponge(const Sponge&) = default;
  Sponge& operator=(const Sponge&) = default;

  void Reset();
  void Absorb(ByteView data);
  void Absorb(std::string_view text) { Absorb(base::AsBytes(text)); }
  void Squeeze(std::span<std::uint8_t> out);

  std::size_t Rate() const { return rate_; }
  // Changes the padding byte; only before the first squeeze.
  void SetDomain(std::uint8_t domain) { domain_ = domain; }

  // Absorbs inputs[k], a list of pieces taken in order, into *sponges[k], for up
  // to four sponges of one rate that have not squeezed yet: while two or more of
  // them have whole blocks to absorb, their blocks go through Permute4 together.
  // Each sponge ends as if it had absorbed its pieces one by one.
  static void AbsorbTogether(std::span<Sponge* const> sponges, std::span<const std::span<const ByteView>> inputs);

 private:
  void Finalize();

  std::uint64_t state_[25] = {};
  std::size_t rate_;
  std::size_t pos_ = 0;  // bytes absorbed into, or squeezed from, the current block
  std::uint8_t domain_;
  bool squeezing_ = false;
};

inline constexpr std::size_t kRate256 = 136;  // SHA3-256, Keccak-256, SHAKE256, cSHAKE256
inline constexpr std::size_t kRate128 = 168;  // SHAKE128

using Digest256 = std::array<std::uint8_t, 32>;

Digest256 Keccak256(ByteView data);
Digest256 Sha3_256(ByteView data);
void Shake128(ByteView data, std::span<std::uint8_t> out);
void Shake256(ByteView data, std::span<std::uint8_t> out);

inline Sponge NewKeccak256() { return Sponge(kRate256, 0x01); }
inline Sponge NewShake128() { return Sponge(kRate128, 0x1f); }
inline Sponge NewShake256() { return Sponge(kRate256, 0x1f); }

}  // namespace zelo::keccak
