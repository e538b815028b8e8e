// A pool of byte buffers of one size, safe for concurrent use: Get hands out a
// kept buffer or a fresh zero-filled one; Put keeps a buffer of the pool's size.
#pragma once

#include <cstddef>

#include "base/bytes.h"
#include "base/pool.h"

namespace zelo::harnel {

class BufferPool {
 public:
  explicit BufferPool(std::size_t size = 0) : size_(size) {}
  std::size_t Size() const { return size_; }
  Bytes Get();
  void Put(Bytes b);

 private:
  std::size_t size_;
  base::FreeList<Bytes> free_;
};

}  // namespace zelo::harnel
