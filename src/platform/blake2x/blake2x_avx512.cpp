// The AVX-512 forms of the output-node compression, built for AVX-512VL
// (ZELO_AVX512_BEGIN) and called only where the CPU has it: every rotation is one
// instruction (vprolq), so the byte-shuffle rotations of the AVX2 form are not used.
#include "base/cpu.h"
#include "platform/blake2x/blake2x_avx2.h"
#include "platform/blake2x/blake2x_node.h"

ZELO_AVX512_BEGIN

namespace zelo::blake2x::internal {

void Nodes4Avx512(const std::uint8_t root[64], std::uint32_t first, std::uint8_t out[4][64]) {
  NodesBody<Words4, 4, false>(root, first, out);
}

void Nodes8Avx512(const std::uint8_t root[64], std::uint32_t first, std::uint8_t out[8][64]) {
  NodesBody<Words8, 8, false>(root, first, out);
}

}  // namespace zelo::blake2x::internal

ZELO_AVX512_END
