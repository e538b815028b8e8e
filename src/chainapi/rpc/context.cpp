/*
 * Contexts form a tree of shared states: a parent holds weak references to its children, and an
 * ending passes down from it, never up. Cancel records the first error and wakes waiters before it
 * goes on to the children. No timer watches deadlines; one takes effect when Err next looks at the
 * clock.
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
  // The earlier deadline wins: with the parent's at 5 s, a child asking for 9 s gets 5 s.
  if (auto pd = parent.Deadline(); pd && (!deadline || *pd < *deadline)) s->deadline = pd;
  if (parent.state_) {
    // Held from the check of err to the push, so a concurrent Cancel is either seen here or finds
    // the child in the list.
    auto p = parent.state_->g.Lock();
    if (p->err) {
      s->g.Lock()->err = p->err;
      s->done = true;
    } else {
      std::erase_if(p->children, [](const std::weak_ptr<State>& w) { return w.expired(); });
      p->children.push_back(s);
    }
  }
  // Weak, so a kept cancel function doesn't keep the state alive.
  std::weak_ptr<State> weak = s;
  CancelFunc cancel = [weak] {
    if (auto st = weak.lock()) Cancel(st, ErrCanceled);
  };
  return {Context(std::move(s)), std::move(cancel)};
}

void Context::Cancel(const std::shared_ptr<State>& s, const Error& err) {
  std::vector<std::weak_ptr<State>> kids;
  {
    auto l = s->g.Lock();
    if (l->err) return;
    l->err = err;
    s->done = true;
    kids.swap(l->children);
    // The waiters of Wait, one at a time, outside the context's lock. At a
    // deadline they need no notice: each waits until that deadline (a child's is
    // never later than its parent's), and Err, which notices the deadline, may
    // run with a waiter's mutex held.
    while (err != ErrDeadlineExceeded && !l->wakers.empty()) {
      auto it = l->wakers.begin();
      // Set before the lock is let go: dropWaker then returns false, and the waiter stays until
      // its mutex and cv are no longer used here.
      l->waking = it->first;
      waker w = it->second;
      l->wakers.erase(it);
      l.Unlock();
      {
        std::lock_guard wl(*w.mu);
        w.cv->notify_all();
      }
      l = s->g.Lock();
      l->waking = 0;
      s->cv.notify_all();  // for dropWaker's caller
    }
    l->wakers.clear();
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
  // Read back under the lock, since a cancellation that got in before the deadline keeps its own
  // error.
  return state_->g.Lock()->err;
}

std::uint64_t Context::addWaker(std::mutex* mu, std::condition_variable* cv) const {
  auto l = state_->g.Lock();
  // Ids start at 1, so 0 is free to mean that nothing was registered.
  if (l->err) return 0;
  std::uint64_t id = l->nextWaker++;
  l->wakers.emplace(id, waker{mu, cv});
  return id;
}

bool Context::dropWaker(std::uint64_t id) const {
  auto l = state_->g.Lock();
  l->wakers.erase(id);
  return l->waking != id;
}

void Context::awaitWaker(std::uint64_t id) const {
  auto l = state_->g.Lock();
  l.Wait(state_->cv, [id](const live& v) { return v.waking != id; });
}

bool Context::WaitUntil(Clock::time_point until) const {
  if (!state_) {
    std::this_thread::sleep_until(until);
    return false;
  }
  if (state_->deadline && *state_->deadline < until) until = *state_->deadline;
  state_->g.Lock().WaitUntil(state_->cv, until, [](const live& v) { return static_cast<bool>(v.err); });
  // Done calls Err, which records a deadline that ended the wait.
  return Done();
}

}  // namespace zelo::rpc
