#include "harnel/pool.h"

namespace zelo::harnel {

Bytes BufferPool::Get() {
  {
    std::lock_guard lock(mu_);
    if (!free_.empty()) {
      Bytes b = std::move(free_.back());
      free_.pop_back();
      return b;
    }
  }
  return Bytes(size_);
}

void BufferPool::Put(Bytes b) {
  if (b.size() != size_) return;
  std::lock_guard lock(mu_);
  free_.push_back(std::move(b));
}

}  // namespace zelo::harnel
