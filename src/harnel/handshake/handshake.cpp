/*
 * Owns the handshake's frame buffer pools, whose slots stay null until Init has run, so Init must
 * come before a pool is used.
 */
#include "harnel/handshake/handshake.h"

#include <memory>
#include <mutex>

namespace zelo::handshake {
namespace {

std::array<std::unique_ptr<harnel::BufferPool>, frameBufPoolCount> pools;

}  // namespace

std::array<std::unique_ptr<harnel::BufferPool>, frameBufPoolCount>& frameBufPools() { return pools; }

void Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The shift is done in std::size_t. Slot 5 gets 2^10 = 1024 bytes, and the last slot, 23, gets
    // 2^28.
    for (int i = 0; i < frameBufPoolCount; ++i) pools[i] = std::make_unique<harnel::BufferPool>(std::size_t{1} << (i + 5));
  });
}

}  // namespace zelo::handshake
