#include "chainapi/rpc/handler.h"

#include <atomic>
#include <chrono>
#include <set>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "chainapi/metrics/metrics.h"
#include "chainapi/rpc/json.h"
#include "chainapi/rpc/rpc.h"
#include "chainapi/rpc/stream.h"
#include "chainapi/rpc/types.h"
#include "log/log.h"

namespace zelo::rpc {
namespace {

using Clock = std::chrono::steady_clock;

// The members "subscription" and "result" of a notification's params object.
bool ParseSubscriptionResult(std::string_view params, ID* id, std::string* result) {
  std::size_t end = 0;
  auto v = ScanValue(params, &end);
  if (!v || v->front() != '{') return false;
  std::string_view s = *v;
  std::size_t i = 1;
  auto skip = [&] {
    while (i < s.size() && IsJSONSpace(s[i])) ++i;
  };
  for (;;) {
    skip();
    if (i < s.size() && s[i] == '}') return true;
    std::size_t n = 0;
    auto key = ScanValue(s.substr(i), &n);
    if (!key) return false;
    i += n;
    skip();
    ++i;  // ':'
    auto value = ScanValue(s.substr(i), &n);
    if (!value) return false;
    i += n;
    std::string name = lowerASCII(DecodeString(*key));
    if (name == "subscription") {
      if (Error err = DecodeJSON(*value, id)) return false;
    } else if (name == "result") {
      result->assign(*value);
    }
    skip();
    if (i < s.size() && s[i] == ',') ++i;
  }
}

constexpr std::string_view errMsgTimeout = "request timed out";

// The handler's instruments, made by Init.
struct handlerMetrics {
  std::shared_ptr<metrics::Gauge> requests, success, failure;
  std::shared_ptr<metrics::Timer> servingTime;
  std::function<ID()> idgen;  // the package-wide subscription-id generator; nothing reads it
};
handlerMetrics* instruments = nullptr;

// Counts one call served by a registered method.
void RecordServed(std::string_view method, bool success, Clock::time_point start) {
  if (!instruments) errors::Stop("rpc: a call was served before rpc::Init");
  instruments->requests->Inc(1);
  (success ? instruments->success : instruments->failure)->Inc(1);
  instruments->servingTime->UpdateSince(start);
  updateServeTimeHistogram(method, success, Clock::now() - start);
}

}  // namespace

void Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    metrics::Init();
    auto* m = new handlerMetrics;  // lives as long as the process
    m->requests = metrics::NewRegisteredGauge("rpc/requests");
    m->success = metrics::NewRegisteredGauge("rpc/success");
    m->failure = metrics::NewRegisteredGauge("rpc/failure");
    m->servingTime = metrics::NewRegisteredTimer("rpc/duration/all");
    m->idgen = randomIDGenerator();
    instruments = m;
  });
}

void updateServeTimeHistogram(std::string_view method, bool success, Clock::duration elapsed) {
  std::string name = fmt::format("{}/{}/{}", serveTimeHistName, method, success ? "success" : "failure");
  auto h = metrics::GetOrRegisterHistogramLazy(name, nullptr, [] {
    return std::make_shared<metrics::resettingSample>(metrics::NewExpDecaySample(1028, 0.015));
  });
  if (h) h->Update(std::chrono::nanoseconds(elapsed).count());
}

std::uint64_t timerQueue::At(Clock::time_point at, std::function<void()> f) {
  auto st = st_.Lock();
  if (st->closed) return 0;
  if (!st->thread.joinable()) {
    try {
      st->thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      return 0;
    }
  }
  std::uint64_t id = st->next++;
  st->due.emplace(std::pair(at, id), std::move(f));
  st->when.emplace(id, at);
  cv_.notify_all();
  return id;
}

void timerQueue::Stop(std::uint64_t id) {
  auto st = st_.Lock();
  if (auto it = st->when.find(id); it != st->when.end()) {
    st->due.erase(std::pair(it->second, id));
    st->when.erase(it);
    return;
  }
  st.Wait(cv_, [&](const state& s) { return s.running != id; });
}

void timerQueue::Close() {
  std::thread t;
  {
    auto st = st_.Lock();
    st->closed = true;
    st->due.clear();
    st->when.clear();
    t = std::move(st->thread);
  }
  cv_.notify_all();
  if (t.joinable()) t.join();
}

void timerQueue::run() {
  auto st = st_.Lock();
  while (!st->closed) {
    if (st->due.empty()) {
      st.Wait(cv_, [](const state& s) { return s.closed || !s.due.empty(); });
      continue;
    }
    auto first = st->due.begin();
    auto at = first->first.first;
    if (Clock::now() < at) {
      std::uint64_t firstID = first->first.second;
      st.WaitUntil(cv_, at, [&](const state& s) {
        return s.closed || s.due.empty() || s.due.begin()->first.second != firstID;
      });
      continue;
    }
    std::uint64_t id = first->first.second;
    auto f = std::move(first->second);
    st->due.erase(first);
    st->when.erase(id);
    st->running = id;
    st.Unlock();
    f();
    f = nullptr;
    st = st_.Lock();
    st->running = 0;
    cv_.notify_all();
  }
}

// The waiter is woken once the lock is let go: woken under it, it would only wait
// for the lock again. The caller holds the op, so it outlives the notification.
void requestOp::deliver(std::vector<jsonrpcMessage> msgs) {
  {
    std::lock_guard lock(mu_);
    if (done_) return;
    resp_ = std::move(msgs);
    done_ = true;
  }
  cv_.notify_all();
}

void requestOp::fail(const Error& err) {
  {
    std::lock_guard lock(mu_);
    if (done_) return;
    err_ = err;
    done_ = true;
  }
  cv_.notify_all();
}

void resolvedCalls::deliver() {
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (i + 1 == ops.size()) {
      ops[i]->deliver(std::move(answers));
    } else {
      ops[i]->deliver(answers);
    }
  }
  ops.clear();
  answers.clear();
}

std::optional<Result<std::vector<jsonrpcMessage>>> requestOp::wait(const Context& ctx) {
  std::unique_lock lock(mu_);
  if (!ctx.Wait(lock, cv_, [&] { return done_; })) return std::nullopt;
  if (err_) return Result<std::vector<jsonrpcMessage>>(std::unexpected(err_));
  return Result<std::vector<jsonrpcMessage>>(std::move(resp_));
}

std::optional<Clock::duration> ContextRequestTimeout(const Context& ctx) {
  if (auto d = ctx.Deadline()) return *d - Clock::now();
  return std::nullopt;
}

std::string formatErrorData(const nlohmann::json& value) {
  std::string text;
  if (Error err = AppendGeneric(text, value)) return fmt::format("bad error data (err={})", err.Message());
  text += '\n';
  constexpr std::size_t limit = 1024;
  if (text.size() >= limit) return text.substr(0, limit) + "... (truncated)";
  text.pop_back();
  return text;
}

handler::handler(Context connCtx, std::shared_ptr<jsonWriter> conn, std::function<ID()> idgen,
                 std::shared_ptr<serviceRegistry> reg, int batchRequestLimit, int batchResponseMaxSize)
    : reg_(std::move(reg)),
      idgen_(std::move(idgen)),
      conn_(std::move(conn)),
      log_(log::DefaultLogger()),
      batchRequestLimit_(batchRequestLimit),
      batchResponseMaxSize_(batchResponseMaxSize) {
  std::tie(rootCtx_, cancelRoot_) = Context::WithCancel(connCtx);
  if (std::string remote = conn_->remoteAddr(); !remote.empty()) log_ = log_->New("conn", remote);
  unsubscribeCb_ = newCallback<bool, ID>(std::function<Result<bool>(const Context&, const ID&)>(
      [this](const Context&, const ID& id) { return unsubscribe(id); }));
}

handler::~handler() {
  joinCallWorkers();
  timers_.Close();
  cancelRoot_();
}

void handler::addRequestOp(const std::shared_ptr<requestOp>& op) {
  for (const auto& id : op->ids) respWait_[id] = op;
}

void handler::removeRequestOp(const requestOp& op) {
  for (const auto& id : op.ids) respWait_.erase(id);
}

void handler::handleMsg(jsonrpcMessage msg, resolvedCalls* resolved) {
  std::vector<jsonrpcMessage> list;
  list.push_back(std::move(msg));
  messageBatch one(std::move(list));
  handleResponses(
      one,
      [this](const jsonrpcMessage& call) {
        startCallProc([this, call](callProc& cp) { handleNonBatchCall(cp, call); });
      },
      resolved);
}

void handler::handleBatch(messageBatch msgs, resolvedCalls* resolved) {
  if (msgs.empty()) {
    startCallProc([this](callProc& cp) {
      write(cp.ctx, errorMessage(invalidRequestError("empty batch")), true);
    });
    return;
  }
  if (batchRequestLimit_ != 0 && msgs.size() > static_cast<std::size_t>(batchRequestLimit_)) {
    std::string id;
    msgs.forEach([&](const jsonrpcMessage& m) {
      if (m.isCall()) id = m.ID;
      return !m.isCall();
    });
    startCallProc([this, id](callProc& cp) {
      jsonrpcMessage first;
      first.ID = id;
      writeBatch(cp.ctx, {errorResponse(first, invalidRequestError("batch too large"))}, true);
    });
    return;
  }
  // The call task takes the batch and serves what handleResponses leaves to it,
  // element by element: nothing is copied per element.
  bool calls = false;
  handleResponses(msgs, [&](const jsonrpcMessage&) { calls = true; }, resolved);
  if (!calls) return;
  auto batch = std::make_shared<messageBatch>(std::move(msgs));
  startCallProc([this, batch](callProc& cp) { serveBatch(cp, std::move(*batch)); });
}

namespace {

// What handleResponses leaves to the call task: all but answers and subscription
// notifications.
bool ForCallTask(const jsonrpcMessage& msg) {
  return !msg.isResponse() && !(msg.isNotification() && msg.Method.ends_with("_subscription"));
}

// The answer to a message that is neither a call nor a notification.
jsonrpcMessage InvalidRequestAnswer(const jsonrpcMessage& msg) {
  if (msg.hasValidID()) return errorResponse(msg, invalidRequestError("invalid request"));
  return errorMessage(invalidRequestError("invalid request"));
}

// A batch answer goes out in pieces of about this size.
constexpr std::size_t kAnswerPiece = 64 * 1024;

}  // namespace

// The state of one batch of calls, shared with its time-out. The calls are the
// batch's messages for the call task, answered in order; the answers of those that
// are neither calls nor notifications are not kept but made again from the
// messages when the answer is written.
struct handler::batchCallBuffer {
  std::mutex mu;
  messageBatch msgs;
  std::size_t next = 0;              // calls from this one on are not answered yet
  std::size_t answers = 0;           // answers so far
  std::vector<std::string> callAnswers;  // the texts of the answers to calls proper, in order
  bool unwritable = false;           // an answer has no JSON text: the batch answer is left out
  bool wrote = false;
};

void handler::serveBatch(callProc& cp, messageBatch msgs) {
  auto [ctx, cancel] = Context::WithCancel(cp.ctx);
  cp.ctx = ctx;
  batchCallBuffer b;
  b.msgs = std::move(msgs);
  std::uint64_t timer = 0;
  if (auto deadline = cp.ctx.Deadline()) {
    timer = timers_.At(*deadline, [&, cancel = cancel] {
      cancel();
      respondWithError(b, internalServerError(errcodeTimeout, std::string(errMsgTimeout)));
    });
  }
  std::size_t total = 0;
  // Only this thread moves next; the time-out only reads the messages.
  b.msgs.forEach([&](const jsonrpcMessage& msg) {
    if (!ForCallTask(msg)) return true;
    if (cp.ctx.Done()) return false;
    std::optional<jsonrpcMessage> answer;
    std::string text;
    bool encoded = true;
    if (msg.isCall() || msg.isNotification()) {
      answer = handleCallMsg(cp, msg);
      if (answer) encoded = !appendMessage(text, *answer);
      text.shrink_to_fit();  // kept until the batch is answered
    }
    std::size_t size = answer ? answer->Result.size() : 0;
    {
      std::lock_guard lock(b.mu);
      if (answer) {
        b.callAnswers.push_back(std::move(text));
        b.unwritable = b.unwritable || !encoded;
      }
      if (answer || !msg.isNotification()) ++b.answers;
      ++b.next;
    }
    total += size;
    if (batchResponseMaxSize_ != 0 && total > static_cast<std::size_t>(batchResponseMaxSize_)) {
      respondWithError(b, internalServerError(errcodeResponseTooLarge, "response too large"));
      return false;
    }
    return true;
  });
  if (timer) timers_.Stop(timer);
  addSubscriptions(cp.notifiers);
  {
    std::lock_guard lock(b.mu);
    if (!b.wrote && b.answers != 0) {
      b.wrote = true;
      writeBatchAnswer(cp.ctx, b, nullptr, false);
    }
  }
  for (auto& n : cp.notifiers) (void)n->activate();
  cancel();
}

// Answers every call of the batch not yet answered with err, and writes the batch
// answer unless it is out already. It is written with a fresh context: at a
// time-out the batch's own has ended.
void handler::respondWithError(batchCallBuffer& b, const Error& err) {
  std::lock_guard lock(b.mu);
  if (b.wrote) return;
  b.wrote = true;
  writeBatchAnswer(Context::Background(), b, &err, true);
}

// Writes the answers so far and, with rest, an error answer of it to each call not
// answered yet that is not a notification, as one JSON array in pieces. The caller
// holds b.mu.
void handler::writeBatchAnswer(const Context& ctx, const batchCallBuffer& b, const Error* rest,
                               bool isErrorResponse) {
  if (b.unwritable) return;
  closeIfCut(conn_->writeJSONPieces(
      ctx,
      [&](const jsonPieceSink& sink) -> Error {
        std::string piece = "[";
        bool first = true;
        std::size_t call = 0, stored = 0;
        Error err;
        b.msgs.forEach([&](const jsonrpcMessage& msg) {
          if (!ForCallTask(msg)) return true;
          std::size_t at = call++;
          std::size_t mark = piece.size();
          if (!first) piece += ',';
          if (at < b.next && msg.isCall()) {
            piece += b.callAnswers[stored++];
          } else if (at < b.next && !msg.isNotification()) {
            (void)appendMessage(piece, InvalidRequestAnswer(msg));
          } else if (at >= b.next && rest && !msg.isNotification()) {
            (void)appendMessage(piece, errorResponse(msg, *rest));
          } else {
            piece.resize(mark);  // no answer
            return at < b.next || rest;
          }
          first = false;
          if (piece.size() >= kAnswerPiece) {
            err = sink(piece);
            piece.clear();
          }
          return !err && (at + 1 < b.next || rest);
        });
        if (err) return err;
        piece += ']';
        return sink(piece);
      },
      isErrorResponse));
}

std::shared_ptr<requestOp> handler::resolveResponse(const jsonrpcMessage& msg) {
  auto it = respWait_.find(msg.ID);
  if (it == respWait_.end()) {
    log_->Debug("Unsolicited RPC response", "reqid", idForLog{msg.ID});
    return nullptr;
  }
  auto op = std::move(it->second);
  respWait_.erase(it);
  if (op->sub) {
    Error subErr;
    ID subid;
    if (msg.Error) {
      subErr = msg.Error->AsError();
    } else {
      subErr = DecodeJSON(msg.Result, &subid);
    }
    if (subErr) {
      op->fail(subErr);
    } else {
      op->sub->start(subid);
      clientSubs_[subid] = op->sub;
    }
  }
  return op;
}

void handler::handleResponses(const messageBatch& msgs, const callAction& call, resolvedCalls* delivery) {
  std::vector<std::shared_ptr<requestOp>> resolved;
  // The answers that resolve calls: each such call receives all of them (a batch
  // may answer several calls at once).
  std::vector<jsonrpcMessage> answers;
  msgs.forEach([&](const jsonrpcMessage& msg) {
    auto start = Clock::now();
    if (msg.isResponse()) {
      auto op = resolveResponse(msg);
      if (!op) return true;
      resolved.push_back(std::move(op));
      answers.push_back(msg);
      log_->Trace("Handled RPC response", "reqid", idForLog{msg.ID}, "duration", Clock::now() - start);
    } else if (msg.isNotification() && msg.Method.ends_with("_subscription")) {
      handleSubscriptionResult(msg);
    } else {
      call(msg);
    }
    return true;
  });
  if (resolved.empty()) return;
  resolvedCalls local;
  resolvedCalls& out = delivery ? *delivery : local;
  for (const auto& op : resolved) {
    if (!op->hadResponse) {
      op->hadResponse = true;
      out.ops.push_back(op);
    }
  }
  for (const auto& op : resolved) removeRequestOp(*op);
  if (out.ops.empty()) return;
  out.answers = std::move(answers);
  if (!delivery) local.deliver();
}

void handler::handleSubscriptionResult(const jsonrpcMessage& msg) {
  ID id;
  std::string result;
  if (!ParseSubscriptionResult(msg.Params, &id, &result)) {
    log_->Debug("Dropping invalid subscription message");
    return;
  }
  auto it = clientSubs_.find(id);
  if (it != clientSubs_.end()) it->second->deliver(std::move(result));
}

void handler::startCallProc(std::function<void(callProc&)> work) {
  auto st = calls_.Lock();
  st->queue.push_back(std::move(work));
  // Workers between two tasks take the queued ones; start another only when every
  // worker is busy.
  if (st->alive - st->running >= static_cast<int>(st->queue.size()) || st->alive >= callWorkers) return;
  for (std::size_t i = 0; i < st->threads.size(); ++i) {
    if (st->slotAlive[i]) continue;
    // An ended worker has let go of the lock for good: joining it is short.
    if (st->threads[i].joinable()) st->threads[i].join();
    try {
      st->threads[i] = std::thread([this, i] { callWorker(i); });
    } catch (const std::system_error& e) {
      if (st->alive > 0) return;  // a running worker takes the task later
      st->queue.pop_back();
      log_->Error("RPC call task could not start", "err", errors::New(e.what()));
      return;
    }
    st->slotAlive[i] = true;
    ++st->alive;
    return;
  }
}

void handler::callWorker(std::size_t slot) {
  auto st = calls_.Lock();
  while (!st->queue.empty()) {
    auto work = std::move(st->queue.front());
    st->queue.pop_front();
    ++st->running;
    callCv_.notify_all();  // room for the reader
    st.Unlock();
    {
      auto [ctx, cancel] = Context::WithCancel(rootCtx_);
      callProc cp{ctx, {}};
      work(cp);
      cancel();
    }
    work = nullptr;  // what the task held goes before the task counts as ended
    st = calls_.Lock();
    --st->running;
  }
  st->slotAlive[slot] = false;
  --st->alive;
  callCv_.notify_all();
}

void handler::waitForCallRoom() {
  auto st = calls_.Lock();
  st.Wait(callCv_, [](const callState& s) { return s.closing || s.queue.size() < callQueueLimit; });
}

void handler::handleNonBatchCall(callProc& cp, const jsonrpcMessage& msg) {
  auto [ctx, cancel] = Context::WithCancel(cp.ctx);
  cp.ctx = ctx;
  std::atomic<bool> responded{false};
  std::uint64_t timer = 0;
  if (auto deadline = cp.ctx.Deadline()) {
    timer = timers_.At(*deadline, [&, cancel = cancel] {
      cancel();
      if (responded.exchange(true)) return;
      // A fresh context: the call's own has ended.
      write(Context::Background(), errorResponse(msg, internalServerError(errcodeTimeout, std::string(errMsgTimeout))),
            true);
    });
  }
  auto answer = handleCallMsg(cp, msg);
  if (timer) timers_.Stop(timer);
  addSubscriptions(cp.notifiers);
  if (answer && !responded.exchange(true)) write(cp.ctx, *answer, false);
  for (auto& n : cp.notifiers) (void)n->activate();
  cancel();
}

std::optional<jsonrpcMessage> handler::handleCallMsg(callProc& cp, const jsonrpcMessage& msg) {
  auto start = Clock::now();
  if (msg.isNotification()) {
    handleCall(cp, msg);
    log_->Debug("Served " + msg.Method, "duration", Clock::now() - start);
    return std::nullopt;
  }
  if (msg.isCall()) {
    jsonrpcMessage answer = handleCall(cp, msg);
    auto elapsed = Clock::now() - start;
    if (answer.Error) {
      if (answer.Error->Data) {
        log_->Warn("Served " + msg.Method, "reqid", idForLog{msg.ID}, "duration", elapsed, "err",
                   answer.Error->Message, "errdata", formatErrorData(*answer.Error->Data));
      } else {
        log_->Warn("Served " + msg.Method, "reqid", idForLog{msg.ID}, "duration", elapsed, "err",
                   answer.Error->Message);
      }
    } else {
      log_->Debug("Served " + msg.Method, "reqid", idForLog{msg.ID}, "duration", elapsed);
    }
    return answer;
  }
  return InvalidRequestAnswer(msg);
}

jsonrpcMessage handler::handleCall(callProc& cp, const jsonrpcMessage& msg) {
  if (msg.isSubscribe()) return handleSubscribe(cp, msg);
  std::optional<callback> cb;
  if (msg.isUnsubscribe()) {
    cb = unsubscribeCb_;
  } else {
    if (msg.Method.size() > maxMethodNameLength) {
      return errorResponse(msg, invalidRequestError(fmt::format("method name too long: {} > {}", msg.Method.size(),
                                                                maxMethodNameLength)));
    }
    cb = reg_->lookup(msg.Method);
  }
  if (!cb) return errorResponse(msg, methodNotFoundError(msg.Method));
  auto args = parsePositionalArguments(msg.Params, cb->argTypes);
  if (!args) return errorResponse(msg, invalidParamsError(args.error().Message()));
  auto start = Clock::now();
  jsonrpcMessage answer = runMethod(cp.ctx, msg, *cb, *args);
  // Unsubscribing is the handler's own business, not a served call.
  if (!msg.isUnsubscribe()) RecordServed(msg.Method, !answer.Error, start);
  return answer;
}

jsonrpcMessage handler::handleSubscribe(callProc& cp, const jsonrpcMessage& msg) {
  if (!allowSubscribe_) return errorResponse(msg, notificationsUnsupportedError());
  if (msg.Method.size() > maxMethodNameLength) {
    return errorResponse(msg, invalidRequestError(fmt::format("subscription name too long: {} > {}",
                                                              msg.Method.size(), maxMethodNameLength)));
  }
  auto name = parseSubscriptionName(msg.Params);
  if (!name) return errorResponse(msg, invalidParamsError(name.error().Message()));
  std::string namespace_(msg.Namespace());
  auto cb = reg_->subscription(namespace_, *name);
  if (!cb) return errorResponse(msg, subscriptionNotFoundError(namespace_, *name));
  std::vector<argType> types{argTypeOf<std::string>()};
  types.insert(types.end(), cb->argTypes.begin(), cb->argTypes.end());
  auto args = parsePositionalArguments(msg.Params, types);
  if (!args) return errorResponse(msg, invalidParamsError(args.error().Message()));
  args->erase(args->begin());
  cp.notifiers.push_back(std::make_shared<Notifier>(conn_, namespace_));
  return runMethod(cp.ctx, msg, *cb, *args);
}

jsonrpcMessage handler::runMethod(const Context& ctx, const jsonrpcMessage& msg, const callback& cb,
                                  std::vector<std::any>& args) {
  auto result = cb.call(ctx, msg.Method, args);
  if (!result) return errorResponse(msg, result.error());
  return response(msg, *result);
}

void handler::addSubscriptions(const std::vector<std::shared_ptr<Notifier>>& notifiers) {
  std::lock_guard lock(subLock_);
  for (const auto& n : notifiers) {
    if (auto sub = n->takeSubscription()) serverSubs_[sub->id] = sub;
  }
}

void handler::cancelServerSubscriptions(const Error& err) {
  std::lock_guard lock(subLock_);
  for (auto& [id, sub] : serverSubs_) {
    std::lock_guard l(sub->mu);
    if (!sub->errClosed) {
      sub->err = err;
      sub->errClosed = true;
    }
  }
  serverSubs_.clear();
}

Result<bool> handler::unsubscribe(const ID& id) {
  std::lock_guard lock(subLock_);
  auto it = serverSubs_.find(id);
  if (it == serverSubs_.end()) return std::unexpected(ErrSubscriptionNotFound);
  {
    std::lock_guard l(it->second->mu);
    it->second->errClosed = true;
  }
  serverSubs_.erase(it);
  return true;
}

void handler::close(const Error& err, const requestOp* inflight) {
  closeErr_ = err;
  std::set<const requestOp*> failed{inflight};
  for (auto& [id, op] : respWait_) {
    if (failed.insert(op.get()).second) op->fail(err);
  }
  respWait_.clear();
  for (auto& [id, sub] : clientSubs_) sub->quit(err);
  clientSubs_.clear();
  joinCallWorkers();
  timers_.Close();
  cancelRoot_();
  cancelServerSubscriptions(err);
}

void handler::joinCallWorkers() {
  auto st = calls_.Lock();
  st->closing = true;
  callCv_.notify_all();
  st.Wait(callCv_, [](const callState& s) { return s.alive == 0; });
  // Every worker has let go of the lock for good.
  for (auto& t : st->threads) {
    if (t.joinable()) t.join();
  }
}

void handler::write(const Context& ctx, const jsonrpcMessage& msg, bool isErrorResponse) {
  std::string text;
  if (appendMessage(text, msg)) return;
  writeAnswer(ctx, text, isErrorResponse);
}

void handler::writeAnswer(const Context& ctx, std::string_view text, bool isErrorResponse) {
  closeIfCut(conn_->writeJSON(ctx, text, isErrorResponse));
}

// A failed answer is not retried. One cut at its write deadline (a peer that reads
// nothing) leaves part of a message on the stream, after which nothing can be
// framed: the connection is closed, so the answers queued behind it fail at once
// and the reader reports the connection broken.
void handler::closeIfCut(const Error& writeErr) {
  if (writeErr == ErrTimeout) {
    if (auto codec = std::dynamic_pointer_cast<ServerCodec>(conn_)) codec->close();
  }
}

void handler::writeBatch(const Context& ctx, const std::vector<jsonrpcMessage>& msgs, bool isErrorResponse) {
  std::string text = "[";
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    if (i) text += ',';
    if (appendMessage(text, msgs[i])) return;
  }
  text += ']';
  writeAnswer(ctx, text, isErrorResponse);
}

}  // namespace zelo::rpc
