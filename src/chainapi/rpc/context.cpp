/*
 * Keeps each context's end in a shared State that links to its children by weak pointers, so
 * ending one ends its living descendants. No timer runs: a passed deadline takes effect when Err,
 * Done or WaitUntil next looks, and that look cancels the children too.
 */
#include "chainapi/rpc/context.h"

#include <thread>

namespace zelo::rpc {

std::pair<Context, Context::CancelFunc> Context::WithCancel(const Context& parent) {
  return Derive(parent, std::nullopt);
}

std::pair<Context, Context::CancelFunc> Context::WithDeadline(const Context& parent, Clock::time_point deadline) {
  return Derive(parent, deadline);
}

std::pair<Context, Context::CancelFunc> Context::Derive(const Context& parent,
                                                        std::optional<Clock::time_point> deadline) {
  auto s = std::make_shared<State>();
  s->deadline = deadline;
  // The earlier deadline wins: with the parent's 5 s away and 10 s asked for, the child gets 5 s.
  if (auto pd = parent.Deadline(); pd && (!deadline || *pd < *deadline)) s->deadline = pd;
  if (parent.state_) {
    std::lock_guard lock(parent.state_->mu);
    if (parent.state_->err) {
      s->err = parent.state_->err;
      s->done = true;
    } else {
      auto& kids = parent.state_->children;
      std::erase_if(kids, [](const std::weak_ptr<State>& w) { return w.expired(); });
      kids.push_back(s);
    }
  }
  std::weak_ptr<State> weak = s;
  // Holds the state weakly: a kept cancel function does not prolong its life, and does nothing
  // once it is gone.
  CancelFunc cancel = [weak] {
    if (auto st = weak.lock()) Cancel(st, ErrCanceled);
  };
  return {Context(std::move(s)), std::move(cancel)};
}

void Context::Cancel(const std::shared_ptr<State>& s, const Error& err) {
  std::vector<std::weak_ptr<State>> kids;
  {
    std::lock_guard lock(s->mu);
    if (s->err) return;
    s->err = err;
    s->done = true;
    // Taken out under the lock but cancelled after its release, so a parent's lock is not held
    // while a child's is taken.
    kids.swap(s->children);
  }
  s->cv.notify_all();
  for (auto& w : kids) {
    if (auto k = w.lock()) Cancel(k, err);
  }
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  return state_ ? state_->deadline : std::nullopt;
}

Error Context::Err() const {
  if (!state_) return {};
  if (!state_->done.load(std::memory_order_acquire)) {
    if (!state_->deadline || Clock::now() < *state_->deadline) return {};
    Cancel(state_, ErrDeadlineExceeded);
  }
  std::lock_guard lock(state_->mu);
  return state_->err;
}

bool Context::WaitUntil(Clock::time_point until) const {
  if (!state_) {
    std::this_thread::sleep_until(until);
    return false;
  }
  if (state_->deadline && *state_->deadline < until) until = *state_->deadline;
  {
    std::unique_lock lock(state_->mu);
    state_->cv.wait_until(lock, until, [&] { return static_cast<bool>(state_->err); });
  }
  // A wait that ran out at the deadline left err unset; Done then records ErrDeadlineExceeded.
  return Done();
}

}  // namespace zelo::rpc
