// The context a caller passes with each call: an optional deadline and a
// cancellation that reaches every context derived from it. A context is a cheap
// handle; copies share the same state. The background context never ends.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "chainapi/rpc/guarded.h"
#include "errors/error.h"

namespace zelo::rpc {

inline const Error ErrCanceled = errors::New("context canceled");
inline const Error ErrDeadlineExceeded = errors::New("context deadline exceeded");

class Context {
 public:
  using Clock = std::chrono::steady_clock;
  using CancelFunc = std::function<void()>;

  // The background context: no deadline, never cancelled.
  Context() = default;
  static Context Background() { return Context(); }

  // A child that ends when cancel is called or the parent ends.
  static std::pair<Context, CancelFunc> WithCancel(const Context& parent);
  // A child that also ends at the deadline (the parent's when that is earlier).
  static std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline);
  static std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout) {
    return WithDeadline(parent, Clock::now() + timeout);
  }

  std::optional<Clock::time_point> Deadline() const;
  // Nil while the context lives; ErrCanceled or ErrDeadlineExceeded once it ended.
  Error Err() const;
  bool Done() const { return static_cast<bool>(Err()); }
  // Waits until the context ends or until the given time; true when it ended.
  bool WaitUntil(Clock::time_point until) const;

  // Waits on cv, with lock held on mutex, until pred() holds, the context ends
  // (cancelled, or its deadline passed) or until passes; returns pred(). A
  // cancellation wakes the waiter at once: it notifies cv while holding the
  // waiter's mutex, so it is never missed. Whoever cancels a context must
  // therefore not hold a mutex that a waiter under it waits with.
  template <class Pred>
  bool Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Pred pred,
            std::optional<Clock::time_point> until = std::nullopt) const {
    if (pred()) return true;
    if (auto d = Deadline(); d && (!until || *d < *until)) until = d;
    if (!state_) {
      if (until) return cv.wait_until(lock, *until, pred);
      cv.wait(lock, pred);
      return true;
    }
    std::uint64_t waker = addWaker(lock.mutex(), &cv);
    if (waker != 0) {
      auto woken = [&] { return pred() || state_->done.load(std::memory_order_acquire); };
      if (until) {
        (void)cv.wait_until(lock, *until, woken);
      } else {
        cv.wait(lock, woken);
      }
      if (!dropWaker(waker)) {
        // The cancellation is notifying this waiter right now, under its mutex.
        lock.unlock();
        awaitWaker(waker);
        lock.lock();
      }
    }
    return pred();
  }

 private:
  struct waker {
    std::mutex* mu;
    std::condition_variable* cv;
  };
  struct State;
  struct live {
    Error err;  // set once
    std::vector<std::weak_ptr<State>> children;
    std::map<std::uint64_t, waker> wakers;  // waiters to notify at a cancellation
    std::uint64_t nextWaker = 1;
    std::uint64_t waking = 0;  // the waker being notified
  };
  struct State {
    std::optional<Clock::time_point> deadline;
    std::atomic<bool> done{false};  // err is set
    Guarded<live> g;
    std::condition_variable cv;  // err set, or a waker notified
  };
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  static std::pair<Context, CancelFunc> Derive(const Context& parent, std::optional<Clock::time_point> deadline);
  static void Cancel(const std::shared_ptr<State>& s, const Error& err);
  // Registers a waiter of Wait; 0 when the context has ended already.
  std::uint64_t addWaker(std::mutex* mu, std::condition_variable* cv) const;
  // Unregisters it; false while the cancellation notifies it.
  bool dropWaker(std::uint64_t id) const;
  // Waits until the cancellation has notified it.
  void awaitWaker(std::uint64_t id) const;

  std::shared_ptr<State> state_;
};

// A lock whose waiters wait under their context: a cancellation or a deadline ends
// the wait at once, and so does Shut, for every waiter then and later. It meets
// the standard's Lockable requirements for the waits that ignore both.
class ContextLock {
 public:
  void lock() {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return !busy_; });
    busy_ = true;
  }
  bool try_lock() {
    std::lock_guard l(mu_);
    if (busy_) return false;
    busy_ = true;
    return true;
  }
  void unlock() {
    {
      std::lock_guard l(mu_);
      busy_ = false;
    }
    cv_.notify_one();
  }
  // Takes the lock when it is free; otherwise waits for it until ctx ends (ctx's
  // error) or Shut is called (shutErr).
  Error Lock(const Context& ctx, const Error& shutErr) {
    std::unique_lock l(mu_);
    if (!ctx.Wait(l, cv_, [&] { return !busy_ || shut_; }) || busy_) {
      if (Error err = ctx.Err()) return err;
      return shutErr;
    }
    busy_ = true;
    return {};
  }
  void Shut() {
    {
      std::lock_guard l(mu_);
      shut_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool busy_ = false;
  bool shut_ = false;
};

// A value reachable only while its ContextLock is held: Lock waits for it within
// the caller's context (as ContextLock::Lock does) and returns the accessor, which
// holds the lock for as long as it lives.
template <class T>
class ContextGuarded : public Guarded<T, ContextLock> {
 public:
  using Access = typename Guarded<T, ContextLock>::Access;
  // The accessor; ctx's error when ctx ends first, shutErr once Shut was called.
  Result<Access> Lock(const Context& ctx, const Error& shutErr) {
    if (Error err = this->mu_.Lock(ctx, shutErr)) return std::unexpected(err);
    return this->Adopt();
  }
  // Ends every wait for the lock, then and later.
  void Shut() { this->mu_.Shut(); }
};

}  // namespace zelo::rpc
