// The AVX2 form of the output-node compression, built for AVX2 (ZELO_AVX2_BEGIN)
// and called only where the CPU has AVX2.
#include "platform/blake2x/blake2x_avx2.h"

#include "base/cpu.h"
#include "platform/blake2x/blake2x_node.h"

ZELO_AVX2_BEGIN

namespace zelo::blake2x::internal {

// Rotations by whole bytes as byte shuffles.
void Nodes4Avx2(const std::uint8_t root[64], std::uint32_t first, std::uint8_t out[4][64]) {
  NodesBody<Words4, 4, true>(root, first, out);
}

}  // namespace zelo::blake2x::internal

ZELO_AVX2_END
