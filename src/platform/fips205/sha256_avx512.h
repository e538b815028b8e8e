// SHA-256's block compression for eight blocks at once from one chaining value
// (sha256_avx512.cpp), called only where base::HasAvx512vl: each lane computes
// exactly what libcrypto's SHA256_Transform computes for its block.
#pragma once

#include <cstdint>

namespace zelo::fips205::detail::internal {

// out[j] becomes the chaining value (words in native order) after compressing the
// 64-byte block blocks[j] from h, for j = 0..7.
void Sha256Compress8Avx512(const std::uint32_t h[8], const std::uint8_t* const blocks[8], std::uint32_t out[8][8]);

}  // namespace zelo::fips205::detail::internal
