// A value that is reachable only with its lock held: Lock returns an accessor that
// holds the lock for as long as it lives, and there is no other way to the value.
// The lock is a std::mutex unless named (ContextGuarded in context.h puts the
// value behind a ContextLock).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace zelo::rpc {

template <class T, class Mutex = std::mutex>
class Guarded {
 public:
  class Access {
   public:
    T* operator->() const { return value_; }
    T& operator*() const { return *value_; }
    Access(Access&&) = default;
    Access& operator=(Access&&) = default;
    // Lets go of the lock early; the accessor is of no use afterwards (a new one
    // may be assigned to it).
    void Unlock() {
      lock_.unlock();
      value_ = nullptr;
    }
    // Waits on cv, letting go of the lock meanwhile, until pred(value) holds.
    template <class Pred>
    void Wait(std::condition_variable& cv, Pred pred) {
      cv.wait(lock_, [&] { return pred(*value_); });
    }
    // The same until t at the latest; returns pred(value).
    template <class Clock, class Duration, class Pred>
    bool WaitUntil(std::condition_variable& cv, const std::chrono::time_point<Clock, Duration>& t, Pred pred) {
      return cv.wait_until(lock_, t, [&] { return pred(*value_); });
    }

   private:
    friend class Guarded;
    Access(std::unique_lock<Mutex> lock, T* value) : lock_(std::move(lock)), value_(value) {}
    std::unique_lock<Mutex> lock_;
    T* value_;
  };

  template <class... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Access Lock() { return Access(std::unique_lock<Mutex>(mu_), &value_); }

 protected:
  // The accessor for a lock the caller has just taken.
  Access Adopt() { return Access(std::unique_lock<Mutex>(mu_, std::adopt_lock), &value_); }

  Mutex mu_;
  T value_;
};

}  // namespace zelo::rpc
