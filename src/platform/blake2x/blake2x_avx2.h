// The forms of the output-node compression built for newer instruction sets: AVX2
// (blake2x_avx2.cpp), called only where base::HasAvx2, and AVX-512
// (blake2x_avx512.cpp), called only where base::HasAvx512vl. Each writes exactly
// what detail::Node writes for its offsets first, first + 1, ...
#pragma once

#include <cstdint>

namespace zelo::blake2x::internal {

void Nodes4Avx2(const std::uint8_t root[64], std::uint32_t first, std::uint8_t out[4][64]);
// AVX-512VL rotates by any count in one instruction.
void Nodes4Avx512(const std::uint8_t root[64], std::uint32_t first, std::uint8_t out[4][64]);
// Eight nodes in the 512-bit registers of AVX-512.
void Nodes8Avx512(const std::uint8_t root[64], std::uint32_t first, std::uint8_t out[8][64]);

}  // namespace zelo::blake2x::internal
