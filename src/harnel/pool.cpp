/*
 * Recycles buffers without clearing them, so callers must not expect zeros, and drops a returned
 * buffer of another size.
 */
#include "harnel/pool.h"

namespace zelo::harnel {

Bytes BufferPool::Get() {
  return free_.TakeOr([this] { return Bytes(size_); });
}

void BufferPool::Put(Bytes b) {
  if (b.size() == size_) free_.Put(std::move(b));
}

}  // namespace zelo::harnel
