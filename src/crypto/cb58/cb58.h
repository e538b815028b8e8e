// Checksummed base58: the bytes followed by the last four bytes of their SHA-256,
// written in base58 with the Bitcoin alphabet.
#pragma once

#include <string>

#include "base/bytes.h"
#include "errors/error.h"

namespace zelo::cb58 {

inline constexpr std::size_t kChecksumLen = 4;
// The largest input: the checksummed bytes must stay below 2^31.
inline constexpr std::size_t kMaxEncodeLen = (std::size_t{1} << 31) - 1 - kChecksumLen;

inline const Error errEncodingOverFlow = errors::New("encoding overflow");

Result<std::string> Encode(ByteView bytes);

}  // namespace zelo::cb58
