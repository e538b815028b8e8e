// Process-wide pools of reusable objects (encode buffers, streams), safe for
// concurrent use: each thread keeps one object of its own in front of a shared,
// locked list. An object is in the pool or with exactly one user.
#pragma once

#include <mutex>
#include <vector>

namespace zelo::rlp {

// T::poolReset() makes a returned object ready for its next user.
template <class T>
class objectPool {
 public:
  static T* Get() {
    slot& local = localSlot();
    if (T* p = local.p) {
      local.p = nullptr;
      return p;
    }
    shared& s = sharedList();
    std::unique_lock lock(s.mu);
    if (!s.free.empty()) {
      T* p = s.free.back();
      s.free.pop_back();
      return p;
    }
    lock.unlock();
    return new T;
  }

  static void Put(T* p) {
    if (p == nullptr) return;
    p->poolReset();
    slot& local = localSlot();
    if (local.p == nullptr) {
      local.p = p;
      return;
    }
    shared& s = sharedList();
    std::lock_guard lock(s.mu);
    s.free.push_back(p);
  }

 private:
  struct shared {
    std::mutex mu;
    std::vector<T*> free;
  };
  static shared& sharedList() {
    static auto* s = new shared;  // lives as long as the process
    return *s;
  }
  struct slot {
    T* p = nullptr;
    ~slot() {
      if (p == nullptr) return;
      shared& s = sharedList();
      std::lock_guard lock(s.mu);
      s.free.push_back(p);
    }
  };
  static slot& localSlot() {
    thread_local slot s;
    return s;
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
