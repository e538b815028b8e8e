// Process-wide pools of reusable objects (encode buffers, streams), safe for
// concurrent use: each thread keeps one object of its own in front of a shared,
// locked list. An object is in the pool or with exactly one user.
#pragma once

#include "base/pool.h"

namespace zelo::rlp {

// T::poolReset() makes a returned object ready for its next user; each thread
// keeps one of its own in front of the shared list.
template <class T>
class objectPool {
 public:
  static T* Get() {
    T* p = base::ThreadCachedPool<T, 1>::Take();
    return p ? p : new T;
  }

  static void Put(T* p) {
    if (p == nullptr) return;
    p->poolReset();
    base::ThreadCachedPool<T, 1>::Put(p);
  }
};

// An object from the pool for the lifetime of this handle.
template <class T>
class pooled {
 public:
  pooled() : p_(objectPool<T>::Get()) {}
  ~pooled() { objectPool<T>::Put(p_); }
  pooled(const pooled&) = delete;
  pooled& operator=(const pooled&) = delete;
  T& operator*() const { return *p_; }
  T* operator->() const { return p_; }

 private:
  T* p_;
};

}  // namespace zelo::rlp
