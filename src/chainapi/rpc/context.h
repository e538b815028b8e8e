// The context a caller passes with each call: an optional deadline and a
// cancellation that reaches every context derived from it. A context is a cheap
// handle; copies share the same state. The background context never ends.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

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

 private:
  struct State {
    std::optional<Clock::time_point> deadline;
    std::atomic<bool> done{false};
    std::mutex mu;
    std::condition_variable cv;
    Error err;                                 // guarded by mu; set once
    std::vector<std::weak_ptr<State>> children;  // guarded by mu
  };
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  static std::pair<Context, CancelFunc> Derive(const Context& parent, std::optional<Clock::time_point> deadline);
  static void Cancel(const std::shared_ptr<State>& s, const Error& err);

  std::shared_ptr<State> state_;
};

}  // namespace zelo::rpc
