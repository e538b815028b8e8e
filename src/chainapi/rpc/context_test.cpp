#include "chainapi/rpc/context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace zelo::rpc {
namespace {

using namespace std::chrono_literals;

// A wait under a context ends by the context's own notice: the waiter's condition
// is looked at when the wait starts, when it ends and at each notice, never on a
// timer, however long the waiter sleeps before the end comes.
TEST(Context, WaitEndsAtTheContextsNoticeWithoutPolling) {
  struct Case {
    const char* name;
    bool viaParent;  // the waiter's context is the child of the one cancelled
    bool deadline;   // the waiter's context also has a (distant) deadline
  } cases[] = {
      {"cancelled", false, false},
      {"parent cancelled", true, false},
      {"cancelled before a distant deadline", false, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto [parent, cancelParent] = Context::WithCancel(Context());
    auto [ctx, cancel] = tc.deadline ? Context::WithTimeout(parent, 1h) : Context::WithCancel(parent);
    std::mutex mu;
    std::condition_variable cv;
    int looks = 0;
    std::promise<void> waiting;
    auto waiter = std::async(std::launch::async, [&] {
      std::unique_lock lock(mu);
      waiting.set_value();
      return ctx.Wait(lock, cv, [&] {
        ++looks;
        return false;
      });
    });
    waiting.get_future().wait();
    // Long enough for a polling wait to look many times.
    std::this_thread::sleep_for(100ms);
    tc.viaParent ? cancelParent() : cancel();
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(waiter.get());
    EXPECT_EQ(ctx.Err(), ErrCanceled);
    std::lock_guard lock(mu);
    EXPECT_LE(looks, 4);
  }
}

TEST(Context, WaitEndsWithItsConditionDeadlineOrLimit) {
  std::mutex mu;
  std::condition_variable cv;
  bool ready = false;
  auto [ctx, cancel] = Context::WithCancel(Context());
  auto waiter = std::async(std::launch::async, [&] {
    std::unique_lock lock(mu);
    return ctx.Wait(lock, cv, [&] { return ready; });
  });
  {
    std::lock_guard lock(mu);
    ready = true;
  }
  cv.notify_all();
  ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
  EXPECT_FALSE(ctx.Err());

  std::unique_lock lock(mu);
  auto [late, cancelLate] = Context::WithTimeout(Context(), 20ms);
  EXPECT_FALSE(late.Wait(lock, cv, [] { return false; }));
  EXPECT_EQ(late.Err(), ErrDeadlineExceeded);
  EXPECT_FALSE(Context().Wait(lock, cv, [] { return false; }, Context::Clock::now() + 20ms));
  EXPECT_FALSE(ctx.Err());
  cancel();
  EXPECT_FALSE(ctx.Wait(lock, cv, [] { return false; }));
  cancelLate();
}

// A waiter for a context lock leaves with its context's error or the shut error;
// the holder keeps the lock.
TEST(Context, LockWaitsEndWithTheContextOrShut) {
  struct Case {
    const char* name;
    bool shut;
  } cases[] = {{"cancelled", false}, {"shut", true}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    ContextLock l;
    const Error shutErr = errors::New("shut");
    ASSERT_FALSE(l.Lock(Context(), shutErr));
    auto [ctx, cancel] = Context::WithCancel(Context());
    auto waiter = std::async(std::launch::async, [&] { return l.Lock(ctx, shutErr); });
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
    tc.shut ? l.Shut() : cancel();
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), tc.shut ? shutErr : ErrCanceled);
    EXPECT_FALSE(l.try_lock());
    l.unlock();
    // A free lock is taken whatever the context or shut say.
    EXPECT_FALSE(l.Lock(ctx, shutErr));
    l.unlock();
    cancel();
  }
}

}  // namespace
}  // namespace zelo::rpc
