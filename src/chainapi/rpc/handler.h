// The connection handler: one per streaming connection. It matches answers to the
// calls waiting for them, passes subscription notifications to client
// subscriptions, and serves the peer's own calls with the services of service.h,
// each call (or batch of calls) on a task of its own.
//
// The handler of a client's connection is part of the client's dispatch state and
// reachable only through it: handleMsg, handleBatch, the pending-table operations
// and close run with that state's lock held (one at a time, on the reader's, a
// sender's or the closing thread); call tasks write their answers through the
// connection's write lock.
// Call tasks run on at most callWorkers threads of the handler's own, started as
// tasks arrive and ended when none wait, in the order they were queued; the
// reader waits in waitForCallRoom while callQueueLimit tasks wait, so a peer that
// floods calls and reads no answers holds a bounded number of threads and
// messages.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "chainapi/rpc/codec.h"
#include "chainapi/rpc/context.h"
#include "chainapi/rpc/guarded.h"
#include "chainapi/rpc/message.h"
#include "chainapi/rpc/service.h"
#include "errors/error.h"

namespace zelo::log {
class Logger;  // log/log.h: the handler's sources log, its includers need not
}  // namespace zelo::log

namespace zelo::rpc {

inline constexpr std::size_t maxMethodNameLength = 2048;
// Threads serving the peer's calls of one connection, at most.
inline constexpr int callWorkers = 8;
// Call tasks of one connection waiting for a thread before the reader stops
// reading the peer's messages.
inline constexpr std::size_t callQueueLimit = 256;
// The serve-time histograms are "rpc/duration/<method>/<success|failure>".
inline constexpr std::string_view serveTimeHistName = "rpc/duration";

// Runs functions at their times, in time order, on one thread of its own, started
// with the first and joined by Close. A function runs at most once, and not at all
// once stopped.
class timerQueue {
 public:
  using Clock = std::chrono::steady_clock;
  ~timerQueue() { Close(); }
  // f runs at the time; 0 when no thread can serve it (f never runs).
  std::uint64_t At(Clock::time_point at, std::function<void()> f);
  // Keeps f from starting; when it has started, waits until it has returned. Not
  // for the functions themselves.
  void Stop(std::uint64_t id);
  // Runs nothing more and joins the thread; the functions not run are dropped.
  void Close();

 private:
  void run();
  struct state {
    std::map<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> due;
    std::map<std::uint64_t, Clock::time_point> when;  // the times of due, by id
    std::uint64_t next = 1;
    std::uint64_t running = 0;  // the id of the function being run
    bool closed = false;
    std::thread thread;
  };
  Guarded<state> st_;
  std::condition_variable cv_;
};

// One call waiting for its answer.
struct requestOp {
  std::vector<std::string> ids;  // raw request ids
  std::shared_ptr<ClientSubscription> sub;
  bool hadResponse = false;  // changed with the client's dispatch state

  // The answer: a list of messages, or closed with err.
  void deliver(std::vector<jsonrpcMessage> msgs);
  void fail(const Error& err);
  // Waits for the answer or for ctx to end; nullopt when ctx ended first.
  std::optional<Result<std::vector<jsonrpcMessage>>> wait(const Context& ctx);
 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::vector<jsonrpcMessage> resp_;
  Error err_;
};

// The calls that one message or batch read from the peer resolves, with the
// answers it holds: each call receives all of them. The reader gathers them under
// the dispatch lock and hands them over once it has let go of it, so that a woken
// caller does not find the lock taken.
struct resolvedCalls {
  std::vector<std::shared_ptr<requestOp>> ops;
  std::vector<jsonrpcMessage> answers;
  // Delivers the answers to each call, in order, and empties the list.
  void deliver();
};

// The time left for a call under ctx's deadline, when it has one. A served call
// (or batch) still running then is cancelled and answered -32002 "request timed
// out". Contexts carry no HTTP server, so its write time-out plays no part.
std::optional<std::chrono::steady_clock::duration> ContextRequestTimeout(const Context& ctx);

// Adds elapsed (in nanoseconds) to the histogram "rpc/duration/<method>/<success or
// failure>" of the default metrics registry, registered at first use over a
// resetting exponentially decaying sample (1,028 values, alpha 0.015).
void updateServeTimeHistogram(std::string_view method, bool success, std::chrono::steady_clock::duration elapsed);

// The JSON text of error data, cut at 1,024 bytes ("%s... (truncated)").
std::string formatErrorData(const nlohmann::json& value);

class handler : public std::enable_shared_from_this<handler> {
 public:
  handler(Context connCtx, std::shared_ptr<jsonWriter> conn, std::function<ID()> idgen,
          std::shared_ptr<serviceRegistry> reg, int batchRequestLimit, int batchResponseMaxSize);
  ~handler();

  // The calls that msg (or msgs) answers are resolved into *resolved when it is
  // given, to be delivered later, and at once otherwise.
  void handleMsg(jsonrpcMessage msg, resolvedCalls* resolved = nullptr);
  void handleBatch(messageBatch msgs, resolvedCalls* resolved = nullptr);

  // The pending table.
  void addRequestOp(const std::shared_ptr<requestOp>& op);
  void removeRequestOp(const requestOp& op);

  // Fails every pending call but inflight with err, ends the client subscriptions,
  // waits for the call tasks (queued ones included) and ends the served
  // subscriptions. Tasks blocked on the connection end sooner when it is closed
  // first.
  void close(const Error& err, const requestOp* inflight);
  // Returns once fewer than callQueueLimit call tasks wait for a thread, or the
  // handler is closing. Called by the reader, outside the dispatch lock.
  void waitForCallRoom();
  // The error close was given; none while open.
  const std::optional<Error>& closeErr() const { return closeErr_; }

  Result<bool> unsubscribe(const ID& id);

 private:
  struct callProc {
    Context ctx;
    std::vector<std::shared_ptr<Notifier>> notifiers;
  };
  struct batchCallBuffer;
  using callAction = std::function<void(const jsonrpcMessage&)>;

  void handleResponses(const messageBatch& msgs, const callAction& call, resolvedCalls* resolved);
  // The start of a call's answer: takes the call out of the pending table; null
  // for an unsolicited answer.
  std::shared_ptr<requestOp> resolveResponse(const jsonrpcMessage& msg);
  void handleSubscriptionResult(const jsonrpcMessage& msg);
  void startCallProc(std::function<void(callProc&)> work);
  void handleNonBatchCall(callProc& cp, const jsonrpcMessage& msg);
  void serveBatch(callProc& cp, messageBatch msgs);
  std::optional<jsonrpcMessage> handleCallMsg(callProc& cp, const jsonrpcMessage& msg);
  jsonrpcMessage handleCall(callProc& cp, const jsonrpcMessage& msg);
  jsonrpcMessage handleSubscribe(callProc& cp, const jsonrpcMessage& msg);
  jsonrpcMessage runMethod(const Context& ctx, const jsonrpcMessage& msg, const callback& cb,
                           std::vector<std::any>& args);
  void addSubscriptions(const std::vector<std::shared_ptr<Notifier>>& notifiers);
  void cancelServerSubscriptions(const Error& err);
  void respondWithError(batchCallBuffer& b, const Error& err);
  void write(const Context& ctx, const jsonrpcMessage& msg, bool isErrorResponse);
  void writeBatch(const Context& ctx, const std::vector<jsonrpcMessage>& msgs, bool isErrorResponse);
  void writeBatchAnswer(const Context& ctx, const batchCallBuffer& b, const Error* rest, bool isErrorResponse);
  void writeAnswer(const Context& ctx, std::string_view text, bool isErrorResponse);
  // Closes the connection when an answer was cut at its write deadline.
  void closeIfCut(const Error& writeErr);

  std::shared_ptr<serviceRegistry> reg_;
  callback unsubscribeCb_;
  std::function<ID()> idgen_;
  std::map<std::string, std::shared_ptr<requestOp>, std::less<>> respWait_;
  std::map<ID, std::shared_ptr<ClientSubscription>, std::less<>> clientSubs_;
  void callWorker(std::size_t slot);
  // Marks the handler closing and waits until every call task has run.
  void joinCallWorkers();
  // The call tasks and their threads.
  struct callState {
    std::deque<std::function<void(callProc&)>> queue;
    int alive = 0;    // workers not yet ended
    int running = 0;  // tasks being run
    bool closing = false;
    // Threads joined when a slot is reused and at the end.
    std::array<std::thread, callWorkers> threads;
    std::array<bool, callWorkers> slotAlive{};
  };
  Guarded<callState> calls_;
  std::condition_variable callCv_;  // a worker ended, or room in the queue
  // The time-outs of the calls being served: at most one per call task.
  timerQueue timers_;
  Context rootCtx_;
  Context::CancelFunc cancelRoot_;
  std::shared_ptr<jsonWriter> conn_;
  std::shared_ptr<const log::Logger> log_;  // a log::LoggerPtr
  bool allowSubscribe_ = true;
  int batchRequestLimit_;
  int batchResponseMaxSize_;
  std::mutex subLock_;
  std::map<ID, std::shared_ptr<Subscription>, std::less<>> serverSubs_;
  std::optional<Error> closeErr_;
};

}  // namespace zelo::rpc
