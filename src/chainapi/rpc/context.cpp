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
  CancelFunc cancel = [weak] {
    if (auto st = weak.lock()) Cancel(st, ErrCanceled);
  };
  return {Context(std::move(s)), std::move(cancel)};
}

void Context::Cancel(const std::shared_ptr<State>& s, const Error& err) {
  std::vector<std::weak_ptr<State>> kids;
  {
    std::unique_lock lock(s->mu);
    if (s->err) return;
    s->err = err;
    s->done = true;
    kids.swap(s->children);
    // The waiters of Wait, one at a time, outside the context's lock. At a
    // deadline they need no notice: each waits until that deadline (a child's is
    // never later than its parent's), and Err, which notices the deadline, may
    // run with a waiter's mutex held.
    while (err != ErrDeadlineExceeded && !s->wakers.empty()) {
      auto it = s->wakers.begin();
      s->waking = it->first;
      waker w = it->second;
      s->wakers.erase(it);
      lock.unlock();
      {
        std::lock_guard wl(*w.mu);
        w.cv->notify_all();
      }
      lock.lock();
      s->waking = 0;
      s->cv.notify_all();  // for dropWaker's caller
    }
    s->wakers.clear();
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

std::uint64_t Context::addWaker(std::mutex* mu, std::condition_variable* cv) const {
  std::lock_guard lock(state_->mu);
  if (state_->err) return 0;
  std::uint64_t id = state_->nextWaker++;
  state_->wakers.emplace(id, waker{mu, cv});
  return id;
}

bool Context::dropWaker(std::uint64_t id) const {
  std::lock_guard lock(state_->mu);
  state_->wakers.erase(id);
  return state_->waking != id;
}

void Context::awaitWaker(std::uint64_t id) const {
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return state_->waking != id; });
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
  return Done();
}

}  // namespace zelo::rpc
