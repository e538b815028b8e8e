// A value that is reachable only with its lock held: Lock returns an accessor that
// holds the lock for as long as it lives, and there is no other way to the value.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace zelo::rpc {

template <class T>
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
    Access(std::mutex& mu, T* value) : lock_(mu), value_(value) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  template <class... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Access Lock() { return Access(mu_, &value_); }

 private:
  std::mutex mu_;
  T value_;
};

}  // namespace zelo::rpc
