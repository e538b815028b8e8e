// Pools of reusable objects, safe for concurrent use. A pool keeps idle objects and
// hands them out again; what an object must be made or reset with, and which
// objects are worth keeping, stays with the pool's user.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace zelo::base {

// Idle objects behind one lock: the last one put is the first taken.
template <class T>
class FreeList {
 public:
  // An idle object, or nothing when none is kept.
  std::optional<T> Take() {
    std::lock_guard lock(mu_);
    if (free_.empty()) return std::nullopt;
    std::optional<T> v(std::move(free_.back()));
    free_.pop_back();
    return v;
  }

  // An idle object, or a new one from make() when none is kept.
  template <class Make>
  T TakeOr(Make make) {
    std::optional<T> v = Take();
    return v ? std::move(*v) : make();
  }

  void Put(T v) {
    std::lock_guard lock(mu_);
    free_.push_back(std::move(v));
  }

  // Puts each of [first, last), in that order.
  template <class It>
  void PutAll(It first, It last) {
    std::lock_guard lock(mu_);
    for (; first != last; ++first) free_.push_back(std::move(*first));
  }

  std::size_t Size() const {
    std::lock_guard lock(mu_);
    return free_.size();
  }

 private:
  mutable std::mutex mu_;
  std::vector<T> free_;
};

// The process-wide pool of T objects, each in the pool or with exactly one user:
// every thread keeps up to Slots idle ones of its own in front of one shared
// FreeList, and hands those to the shared list when it ends. The shared list is
// never destroyed, so threads that end after static destruction still return
// theirs; objects are never freed by the pool.
template <class T, int Slots>
class ThreadCachedPool {
  static_assert(Slots > 0);

 public:
  // An idle object, this thread's own first; nullptr when none is kept.
  static T* Take() {
    Local& local = local_;
    if (local.n > 0) return local.slots[--local.n];
    std::optional<T*> p = Shared().Take();
    return p ? *p : nullptr;
  }

  static void Put(T* p) {
    Local& local = local_;
    if (local.n < Slots) {
      if (!local.handsOver) HandOverAtExit(local);
      local.slots[local.n++] = p;
      return;
    }
    Shared().Put(p);
  }

  // Idle objects: the shared ones and this thread's own.
  static std::size_t Size() { return Shared().Size() + static_cast<std::size_t>(local_.n); }

 private:
  static FreeList<T*>& Shared() {
    static auto* shared = new FreeList<T*>;
    return *shared;
  }

  // Plain thread-local data, reached without a guard; the first object a thread
  // keeps arms the hand-over at the thread's end.
  struct Local {
    T* slots[Slots];
    int n;
    bool handsOver;
  };
  static inline thread_local Local local_{};

  static void HandOverAtExit(Local& local) {
    struct HandOver {
      ~HandOver() {
        Local& own = local_;
        Shared().PutAll(own.slots, own.slots + own.n);
        own.n = 0;
      }
    };
    static thread_local HandOver handOver;
    (void)handOver;
    local.handsOver = true;
  }
};

}  // namespace zelo::base
