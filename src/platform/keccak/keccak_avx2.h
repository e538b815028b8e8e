// The AVX2 forms of the permutations and of the four-way run's output
// transpose (keccak_avx2.cpp), called only where the CPU has AVX2
// (base::HasAvx2); each computes exactly what the portable form computes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelo::keccak::internal {

void PermuteAvx2(std::uint64_t state[25]);
void Permute4Avx2(std::uint64_t lanes[25][4]);
// The AVX-512VL form (keccak_avx512.cpp), called only where base::HasAvx512vl.
void Permute4Avx512(std::uint64_t lanes[25][4]);
// Copies the first `words` lanes (a multiple of 4) of each instance j of the
// four-way state s to out[j].
void ExtractAllAvx2(const std::uint64_t s[25][4], std::size_t words, std::uint8_t* const out[4]);

}  // namespace zelo::keccak::internal
