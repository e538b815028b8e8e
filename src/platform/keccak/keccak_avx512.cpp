// The AVX-512VL form of the four-way permutation, built for AVX-512VL
// (ZELO_AVX512_BEGIN) and called only where the CPU has it: every rotation is
// one instruction (vprolq) and each and-not with its exclusive or one more
// (vpternlogq), so the byte-shuffle rotations of the AVX2 form are not used.
#include "base/cpu.h"
#include "platform/keccak/keccak_avx2.h"
#include "platform/keccak/keccak_rounds.h"

ZELO_AVX512_BEGIN

namespace zelo::keccak::internal {

void Permute4Avx512(std::uint64_t lanes[25][4]) { Rounds<Lanes4, false>(reinterpret_cast<Lanes4*>(lanes)); }

}  // namespace zelo::keccak::internal

ZELO_AVX512_END
