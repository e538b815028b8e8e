// Verkle tree constants.
#pragma once

#include <array>
#include <cstdint>

#include "crypto/ipa/fr/fr.h"

namespace zelo::verkle {

inline constexpr int NodeWidth = 256;
inline constexpr int KeySize = 32;
inline constexpr int StemSize = 31;

// The Keccak-256 of empty input.
inline constexpr std::array<std::uint8_t, 32> EmptyCodeHash{
    0xc5, 0xd2, 0x46, 0x01, 0x86, 0xf7, 0x23, 0x3c, 0x92, 0x7e, 0x7d, 0xb2, 0xdc, 0xc7, 0x03, 0xc0,
    0xe5, 0x00, 0xb6, 0x53, 0xca, 0x82, 0x27, 0x3b, 0x7b, 0xfa, 0xd8, 0x04, 0x5d, 0x85, 0xa4, 0x70};
// 0 and 1 as fr elements.
inline constexpr fr::Element FrZero = fr::FromUint64(0);
inline constexpr fr::Element FrOne = fr::FromUint64(1);

}  // namespace zelo::verkle
