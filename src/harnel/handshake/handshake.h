// Frame buffer pools of the harnel handshake, built at start-up.
#pragma once

#include <array>
#include <memory>

#include "harnel/pool.h"

namespace zelo::handshake {

inline constexpr int frameBufPoolCount = 24;

// Pool i hands out buffers of 2^(i + 5) bytes (32 bytes to 256 MiB). Filled by
// Init; a pool allocates only when asked.
std::array<std::unique_ptr<harnel::BufferPool>, frameBufPoolCount>& frameBufPools();

// Start-up. Idempotent.
void Init();

}  // namespace zelo::handshake
