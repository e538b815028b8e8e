/*
 * Drives the connection handler without a network: tests pass messages straight to handleMsg and
 * handleBatch, a recording writer keeps what the handler writes, and a registry filled by hand
 * supplies the served methods. The client-side tests file a requestOp, answer it, and then follow
 * the subscription or error that results. The serving tests wait for a number of writes, or close
 * the handler, which waits for its call tasks, and only then compare answers and counters. The
 * metrics registry is shared by the whole process, so the gauges and the timer are checked as
 * differences. The last tests cover argument parsing, subscription ids and the timer queue without
 * a handler.
 */
#include "chainapi/rpc/handler.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "chainapi/metrics/metrics.h"
#include "chainapi/rpc/rpc.h"

namespace zelo::rpc {

// Files callbacks in a registry, which nothing else in this system does.
struct registryTestAccess {
  // Splits at the first underscore, so "test_echo" files callback "echo" under service "test". The
  // service is created at its first method, and adding the same name again replaces the callback.
  static void add(serviceRegistry& reg, const std::string& method, callback cb) {
    auto sep = method.find('_');
    auto& svc = reg.services_[method.substr(0, sep)];
    svc.name = method.substr(0, sep);
    svc.callbacks[method.substr(sep + 1)] = std::move(cb);
  }
};

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// Call tasks write from the handler's threads while the test reads, hence the mutex. An entry is
// one writeJSON call, so a whole batch answer counts once.
class recordingWriter : public jsonWriter {
 public:
  Error writeJSON(const Context&, std::string_view json, bool isErrorResponse) override {
    std::lock_guard lock(mu_);
    written_.emplace_back(std::string(json), isErrorResponse);
    cv_.notify_all();
    return {};
  }
  Context closed() const override { return Context(); }
  std::string remoteAddr() const override { return ""; }
  // What was written, once at least n writes were made (or after 10 s).
  std::vector<std::pair<std::string, bool>> Written(std::size_t n = 0) {
    // With n = 0 the condition holds at once and this is a plain snapshot. When the 10 s run out
    // it returns what there is, so callers check the size themselves.
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 10s, [&] { return written_.size() >= n; });
    return written_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, bool>> written_;
};

// For tests that look only at the client side: the registry is empty, both batch limits are 0, and
// the writer is not handed back.
std::shared_ptr<handler> NewHandler() {
  return std::make_shared<handler>(Context(), std::make_shared<recordingWriter>(), randomIDGenerator(),
                                   std::make_shared<serviceRegistry>(), 0, 0);
}

// id and result are raw JSON text, so a string result must bring its own quotes.
jsonrpcMessage Response(std::string id, std::string result) {
  jsonrpcMessage m;
  m.Version = "2.0";
  m.ID = std::move(id);
  m.Result = std::move(result);
  return m;
}

// Has no id. Subscription "0xab" with n = 7 gives the params {"subscription":"0xab","result":7}.
jsonrpcMessage Notification(std::string_view subid, int n) {
  jsonrpcMessage m;
  m.Version = "2.0";
  m.Method = "eth_subscription";
  m.Params = R"({"subscription":")" + std::string(subid) + R"(","result":)" + std::to_string(n) + "}";
  return m;
}

// Files a subscribing call under id 1 and answers it on the same thread. handleMsg gets no
// resolvedCalls and so delivers at once, which means wait finds the answer already there.
std::shared_ptr<ClientSubscription> Subscribe(handler& h, const std::string& id) {
  auto op = std::make_shared<requestOp>();
  op->ids = {"1"};
  // Refuses empty text and JSON strings and accepts the bare numbers that Notification sends.
  op->sub = std::make_shared<ClientSubscription>(nullptr, "eth", [](std::string_view raw) -> Error {
    return raw.empty() || raw.front() == '"' ? errors::New("not a number") : Error();
  });
  h.addRequestOp(op);
  h.handleMsg(Response("1", "\"" + id + "\""));
  auto got = op->wait(Context());
  EXPECT_TRUE(got && *got);
  return op->sub;
}

TEST(Handler, NotificationsReachASubscriptionInOrder) {
  auto h = NewHandler();
  auto sub = Subscribe(*h, "0xab");
  EXPECT_EQ(sub->subid(), "0xab");
  constexpr int n = 30000;  // more than the queue holds: the caller keeps up
  std::thread reader([&] {
    auto [ctx, cancel] = Context::WithTimeout(Context(), 20s);
    for (int i = 0; i < n; ++i) {
      // Recv has three outcomes: an error when the context ended, a value, or an empty optional
      // when the subscription ended. v && *v accepts only the value.
      auto v = sub->Recv(ctx);
      ASSERT_TRUE(v && *v) << i;
      // Comparing each value with its index catches a lost, repeated or swapped notification at
      // the first place it happens.
      ASSERT_EQ(**v, std::to_string(i));
    }
    cancel();
  });
  for (int i = 0; i < n; ++i) h->handleMsg(Notification("0xab", i));
  h->handleMsg(Notification("0xother", 0));  // unknown ids are dropped
  reader.join();
  h->close(ErrClientQuit, nullptr);
  auto end = sub->Recv(Context());
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);  // the client quit: no error
}

// A caller waiting for a value sleeps until one comes, the subscription ends or
// its context does: a cancellation or a deadline ends the wait with the
// context's error, and a value that arrives during the wait is handed over.
TEST(Handler, ASubscriptionsCallerWaitsUntilAValueOrItsContextsEnd) {
  auto h = NewHandler();
  auto sub = Subscribe(*h, "0x2");
  {
    auto [ctx, cancel] = Context::WithCancel(Context());
    // The task holds its own copy of the context, while cancel stays with the test thread.
    auto waiting = std::async(std::launch::async, [&, ctx = ctx] { return sub->Recv(ctx); });
    // Still not ready after 50 ms means Recv is really blocked; without this check a Recv that
    // returned early could pass unnoticed.
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    cancel();
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    auto got = waiting.get();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), ErrCanceled);
  }
  {
    auto [ctx, cancel] = Context::WithTimeout(Context(), 30ms);
    auto got = sub->Recv(ctx);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), ErrDeadlineExceeded);
    cancel();
  }
  {
    // The deadline bounds a failing run: the future of std::async waits for its task when
    // destroyed, so leaving this block early still waits for Recv to return.
    auto [ctx, cancel] = Context::WithTimeout(Context(), 20s);
    auto waiting = std::async(std::launch::async, [&, ctx = ctx] { return sub->Recv(ctx); });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    h->handleMsg(Notification("0x2", 7));
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    auto got = waiting.get();
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(**got, "7");
    cancel();
  }
  h->close(ErrClientQuit, nullptr);
}

TEST(Handler, ASubscriptionWhoseCallerTakesNothingOverflows) {
  auto h = NewHandler();
  auto sub = Subscribe(*h, "0x1");
  // Sends 5,001 notifications more than maxClientSubscriptionBuffer while nobody calls Recv.
  for (std::size_t i = 0; i <= maxClientSubscriptionBuffer + 5000; ++i) h->handleMsg(Notification("0x1", 1));
  // Err is polled, so the test does not rely on the overflow being recorded by the time handleMsg
  // returns.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!sub->Err() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(sub->Err());
  EXPECT_EQ(*sub->Err(), ErrSubscriptionQueueOverflow);
  h->close(ErrClientQuit, nullptr);
}

TEST(Handler, CloseFailsPendingCallsButTheOneBeingSent) {
  auto h = NewHandler();
  auto pending = std::make_shared<requestOp>();
  pending->ids = {"1", "2"};  // a call with several ids fails once
  auto inflight = std::make_shared<requestOp>();
  inflight->ids = {"3"};
  h->addRequestOp(pending);
  h->addRequestOp(inflight);
  Error broken = errors::New("broken");
  // The spared call is identified by its address, not by its ids.
  h->close(broken, inflight.get());
  auto got = pending->wait(Context());
  // wait nests two results: the outer optional is empty only when the context ended first, and the
  // inner Result holds either the answer or the error given to close.
  ASSERT_TRUE(got);
  ASSERT_FALSE(*got);
  EXPECT_EQ(got->error(), broken);
  auto [ctx, cancel] = Context::WithTimeout(Context(), 50ms);
  EXPECT_FALSE(inflight->wait(ctx));  // still waiting
  cancel();
}

TEST(Handler, FormatErrorData) {
  EXPECT_EQ(formatErrorData(nlohmann::json{{"a", "<b>"}}), R"({"a":"\u003cb\u003e"})");
  // 1,998 characters and two quotes make 2,000 bytes of JSON. The cut at 1,024 keeps the opening
  // quote and 1,023 characters and loses the closing quote.
  std::string big(1998, 'x');
  std::string text = formatErrorData(nlohmann::json(big));
  EXPECT_EQ(text, "\"" + std::string(1023, 'x') + "... (truncated)");
}

// id and params are raw JSON text. An empty id makes the message a notification, and empty params
// leave the arguments out.
jsonrpcMessage Call(std::string id, std::string method, std::string params) {
  jsonrpcMessage m;
  m.Version = "2.0";
  m.ID = std::move(id);
  m.Method = std::move(method);
  m.Params = std::move(params);
  return m;
}

// A registry with test_echo(text) -> text and test_fail() -> error.
std::shared_ptr<serviceRegistry> TestServices() {
  auto reg = std::make_shared<serviceRegistry>();
  // The template arguments of newCallback are the result type, then the types of the call's
  // arguments; the context comes first in the function and is not listed.
  registryTestAccess::add(*reg, "test_echo",
                          newCallback<std::string, std::string>(std::function<Result<std::string>(
                              const Context&, const std::string&)>([](const Context&, const std::string& s) {
                            return Result<std::string>(s);
                          })));
  registryTestAccess::add(*reg, "test_fail",
                          newCallback<bool>(std::function<Result<bool>(const Context&)>(
                              [](const Context&) -> Result<bool> { return std::unexpected(errors::New("no luck")); })));
  return reg;
}

std::int64_t GaugeValue(const std::string& name) {
  // The cast gives null for a missing name as well as for a metric of another kind; the test then
  // fails and goes on with -1 instead of dereferencing null.
  auto g = std::dynamic_pointer_cast<metrics::Gauge>(metrics::DefaultRegistry().Get(name));
  EXPECT_TRUE(g) << name;
  return g ? g->Value() : -1;
}

std::int64_t TimerCount() {
  auto t = std::dynamic_pointer_cast<metrics::Timer>(metrics::DefaultRegistry().Get("rpc/duration/all"));
  EXPECT_TRUE(t);
  return t ? t->Snapshot().meter.count : -1;
}

// Updates of a serve-time histogram since it was last read; -1 when it does not exist.
std::int64_t HistogramCount(const std::string& name) {
  // A missing histogram is no failure here, since callers expect -1 for names that were never
  // updated. Taking the snapshot starts the sample over, so a second read counts only what came
  // between.
  auto h = std::dynamic_pointer_cast<metrics::Histogram>(metrics::DefaultRegistry().Get(name));
  return h ? h->Snapshot().Count() : -1;
}

TEST(Handler, ServedCallsAreCounted) {
  Init();
  Init();  // later calls do nothing
  // The duplicate error shows that Init has already registered the gauge.
  EXPECT_EQ(metrics::DefaultRegistry().Register("rpc/requests", std::make_shared<metrics::Gauge>()).Message(),
            "duplicate metric: rpc/requests");
  bool wasEnabled = metrics::metricsEnabled.exchange(true);  // histograms record only when enabled
  (void)HistogramCount("rpc/duration/test_echo/success");   // reading starts them over
  (void)HistogramCount("rpc/duration/test_fail/failure");
  // Earlier tests in the same process may have raised these, so the starting values are kept and
  // subtracted below.
  std::int64_t requests = GaugeValue("rpc/requests"), success = GaugeValue("rpc/success"),
               failure = GaugeValue("rpc/failure"), timed = TimerCount();

  auto writer = std::make_shared<recordingWriter>();
  auto h = std::make_shared<handler>(Context(), writer, randomIDGenerator(), TestServices(), 0, 0);
  h->handleMsg(Call("1", "test_echo", R"(["a"])"));
  h->handleMsg(Call("2", "test_fail", ""));
  h->handleMsg(Call("", "test_echo", R"(["notified"])"));  // a notification: served and counted
  h->handleMsg(Call("3", "test_echo", "[5]"));              // bad params: not served
  h->handleMsg(Call("4", "eth_foo", "[]"));                 // no such method
  h->handleMsg(Call("5", "x_unsubscribe", R"(["0x1"])"));   // the handler's own
  h->handleBatch({Call("6", "test_echo", R"(["b"])"), Call("7", "test_fail", "[]")});
  // Eight calls make six writes: five single answers and one for the batch. The notification gets
  // none.
  auto written = writer->Written(6);
  // The notification writes nothing, so the sixth write may come before it has been served; the
  // counts below need it finished.
  h->close(ErrClientQuit, nullptr);  // waits for the call tasks
  ASSERT_EQ(written.size(), 6u);
  // Tasks run on several threads and may answer in any order, so answers are looked up by id.
  std::map<std::string, json> answers;
  for (const auto& [text, isError] : written) {
    json v = json::parse(text);
    if (v.is_array()) {
      EXPECT_EQ(v.size(), 2u);
      for (auto& e : v) answers[e["id"].dump()] = e;
    } else {
      answers[v["id"].dump()] = v;
    }
  }
  EXPECT_EQ(answers["1"]["result"], "a");
  EXPECT_EQ(answers["2"]["error"], json::parse(R"({"code":-32000,"message":"no luck"})"));
  EXPECT_EQ(answers["3"]["error"]["code"], -32602);
  EXPECT_EQ(answers["4"]["error"]["code"], -32601);
  EXPECT_EQ(answers["5"]["error"], json::parse(R"({"code":-32000,"message":"subscription not found"})"));
  EXPECT_EQ(answers["6"]["result"], "b");
  EXPECT_EQ(answers["7"]["error"]["message"], "no luck");

  EXPECT_EQ(GaugeValue("rpc/requests") - requests, 5);  // 1, 2, the notification, 6, 7
  // Successes are 1, the notification and 6; failures are 2 and 7. Calls 3, 4 and 5 never reach a
  // registered method and count as neither.
  EXPECT_EQ(GaugeValue("rpc/success") - success, 3);
  EXPECT_EQ(GaugeValue("rpc/failure") - failure, 2);
  EXPECT_EQ(TimerCount() - timed, 5);
  EXPECT_EQ(HistogramCount("rpc/duration/test_echo/success"), 3);
  EXPECT_EQ(HistogramCount("rpc/duration/test_fail/failure"), 2);
  // A histogram is registered at its first update, so -1 means none was made under this name.
  EXPECT_EQ(HistogramCount("rpc/duration/test_echo/failure"), -1);
  EXPECT_EQ(HistogramCount("rpc/duration/x_unsubscribe/failure"), -1);
  EXPECT_EQ(HistogramCount("rpc/duration/eth_foo/failure"), -1);
  metrics::metricsEnabled = wasEnabled;
}

TEST(Handler, CallsTimeOutAtTheContextDeadline) {
  Init();
  EXPECT_FALSE(ContextRequestTimeout(Context()));
  auto reg = TestServices();
  std::atomic<int> blocked{0}, cancelled{0};
  // test_block waits until the test opens the gate (at most 10 s), then answers.
  auto [gate, open] = Context::WithCancel(Context());
  registryTestAccess::add(*reg, "test_block",
                          newCallback<std::string>(std::function<Result<std::string>(const Context&)>(
                              [&, gate = gate](const Context& ctx) -> Result<std::string> {
                                ++blocked;
                                // Waits on the gate and not on ctx, so the method outlives its
                                // time-out and the answer has to be written while it is still
                                // running.
                                gate.WaitUntil(std::chrono::steady_clock::now() + 10s);
                                if (ctx.Done()) ++cancelled;
                                return "late";
                              })));
  // Shorter than the gate's 10 s, so the time-out comes first.
  auto [connCtx, cancel] = Context::WithTimeout(Context(), 2s);
  auto left = ContextRequestTimeout(connCtx);
  ASSERT_TRUE(left);
  EXPECT_GT(*left, 0s);
  EXPECT_LE(*left, 2s);
  auto writer = std::make_shared<recordingWriter>();
  auto h = std::make_shared<handler>(connCtx, writer, randomIDGenerator(), reg, 0, 0);
  h->handleMsg(Call("9", "test_block", ""));
  // The quick call before the blocking one keeps its answer; the rest time out.
  h->handleBatch({Call("1", "test_echo", R"(["a"])"), Call("2", "test_block", "[]"), Call("", "test_echo", R"(["n"])"),
                  Call("3", "test_echo", R"(["c"])")});
  // Both time-out answers must be in before the gate opens; otherwise a method could return "late"
  // in time.
  auto written = writer->Written(2);
  // Has to come before close, which waits for the call tasks and would be held up until the gate's
  // own limit.
  open();
  h->close(ErrClientQuit, nullptr);  // the blocked calls have returned: nothing more is written
  cancel();
  EXPECT_EQ(blocked, 2);
  EXPECT_EQ(cancelled, 2);
  // Read again after close, to show that the late results added no third write.
  written = writer->Written();
  ASSERT_EQ(written.size(), 2u);
  // The two answers come in either order. '[' sorts before '{', which puts the batch first.
  std::sort(written.begin(), written.end());
  const std::string timedOut = R"({"code":-32002,"message":"request timed out"})";
  EXPECT_EQ(json::parse(written[0].first), json::parse(R"([{"jsonrpc":"2.0","id":1,"result":"a"},
      {"jsonrpc":"2.0","id":2,"error":)" + timedOut + R"(},{"jsonrpc":"2.0","id":3,"error":)" + timedOut + "}]"));
  // The batch is flagged as an error response even though its first call succeeded.
  EXPECT_TRUE(written[0].second);
  EXPECT_EQ(json::parse(written[1].first), json::parse(R"({"jsonrpc":"2.0","id":9,"error":)" + timedOut + "}"));
  EXPECT_TRUE(written[1].second);
}

TEST(Handler, BatchAnswerTooLarge) {
  Init();
  auto writer = std::make_shared<recordingWriter>();
  // The last argument limits a batch's results to 8 bytes; the 0 before it is the limit on calls
  // in a batch.
  auto h = std::make_shared<handler>(Context(), writer, randomIDGenerator(), TestServices(), 0, 8);
  // "abc" is 5 bytes of result, "abcd" 6 more: past 8, the rest is refused.
  h->handleBatch({Call("1", "test_echo", R"(["abc"])"), Call("2", "test_echo", R"(["abcd"])"),
                  Call("", "test_echo", R"(["n"])"), Call("3", "test_echo", R"(["e"])")});
  h->close(ErrClientQuit, nullptr);
  auto written = writer->Written();
  ASSERT_EQ(written.size(), 1u);
  // The result that crosses the limit (5 + 6 = 11) is still sent; only the call after it is
  // refused. The notification has no entry.
  EXPECT_EQ(json::parse(written[0].first), json::parse(R"([{"jsonrpc":"2.0","id":1,"result":"abc"},
      {"jsonrpc":"2.0","id":2,"result":"abcd"},
      {"jsonrpc":"2.0","id":3,"error":{"code":-32003,"message":"response too large"}}])"));
  EXPECT_TRUE(written[0].second);
}

TEST(Services, PositionalArguments) {
  std::vector<argType> optional{argTypeOf<std::optional<std::string>>()};
  std::vector<argType> required{argTypeOf<std::string>()};
  std::vector<argType> two{argTypeOf<std::string>(), argTypeOf<std::string>()};
  // All four spellings mean that no arguments were given.
  for (std::string_view params : {"null", "", "[]", " [ ] "}) {
    auto a = parsePositionalArguments(params, optional);
    ASSERT_TRUE(a) << params;
    // A left-out optional argument still takes its slot, as an empty std::any.
    ASSERT_EQ(a->size(), 1u);
    EXPECT_FALSE((*a)[0].has_value());
    auto r = parsePositionalArguments(params, required);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "missing value for required argument 0");
  }
  struct {
    std::string_view params;
    // A reference to one of the vectors above, which must outlive the table.
    const std::vector<argType>& types;
    std::string want;
  } fails[] = {
      {R"({"a":1})", two, "non-array args"},
      {R"(["a","b","c"])", two, "too many arguments, want at most 2"},
      {R"(["a",5])", two, "invalid argument 1: json: cannot unmarshal number into value of type string"},
  };
  for (const auto& tc : fails) {
    auto r = parsePositionalArguments(tc.params, tc.types);
    ASSERT_FALSE(r) << tc.params;
    EXPECT_EQ(r.error().Message(), tc.want);
  }
  auto ok = parsePositionalArguments(R"(["x", null])", two);
  ASSERT_TRUE(ok);
  EXPECT_EQ(std::any_cast<std::string>((*ok)[0]), "x");
  // An explicit null differs from a missing argument: even for a required type it parses, to an
  // empty slot.
  EXPECT_FALSE((*ok)[1].has_value());

  EXPECT_EQ(parseSubscriptionName(R"(["newHeads",1])").value(), "newHeads");
  EXPECT_EQ(parseSubscriptionName(R"([1])").error().Message(), "expected subscription name as first argument");
  serviceRegistry reg;
  EXPECT_FALSE(reg.lookup("nounderscore"));
  EXPECT_FALSE(reg.lookup("eth_call"));
}

TEST(Services, RandomIDs) {
  auto gen = randomIDGenerator();
  ID a = gen(), b = gen();
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with("0x"));
  // "0x" and at most 32 hex digits, that is 16 bytes.
  EXPECT_LE(a.size(), 34u);
}

}  // namespace
}  // namespace zelo::rpc

namespace zelo::rpc {
namespace {

// The handler's time-outs share one thread: the functions run in time order, a
// stopped one never runs, and Close drops the rest and joins the thread.
TEST(TimerQueue, RunsInTimeOrderOnOneThreadStopsAndCloses) {
  using Clock = std::chrono::steady_clock;
  timerQueue q;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> ran;
  std::set<std::thread::id> threads;
  // n is captured by value because the parameter is gone when the function runs; the other
  // captures are locals of the test.
  auto note = [&](int n) {
    return [&, n] {
      std::lock_guard lock(mu);
      ran.push_back(n);
      threads.insert(std::this_thread::get_id());
      cv.notify_all();
    };
  };
  // One base time for all entries, so their offsets alone decide the order.
  auto now = Clock::now();
  // Filed out of order; the one stopped and the distant one never run.
  ASSERT_NE(q.At(now + 30ms, note(3)), 0u);
  std::uint64_t stopped = q.At(now + 20ms, note(99));
  ASSERT_NE(q.At(now + 10ms, note(2)), 0u);
  // Due at once although filed after later entries, so the thread must not sleep through to the
  // earliest time it knew before.
  ASSERT_NE(q.At(now, note(1)), 0u);
  ASSERT_NE(q.At(now + 1h, note(100)), 0u);
  q.Stop(stopped);
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return ran.size() >= 3; }));
  }
  q.Stop(stopped);  // again, and after its time: nothing happens
  // Joining the thread lets ran and threads be read below without the mutex, and the entry due in
  // an hour is dropped instead of waited for.
  q.Close();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  EXPECT_EQ(q.At(now, note(4)), 0u);  // closed
}

}  // namespace
}  // namespace zelo::rpc
