// The streaming half of the client: the dispatch thread, the reader threads, writes
// with their one retry, and reconnecting.
#include <map>

#include "chainapi/rpc/client.h"
#include "chainapi/rpc/json.h"
#include "log/log.h"

namespace zelo::rpc {

Client::~Client() {
  if (!dispatchThread_.joinable()) return;
  event e;
  e.kind = event::close;
  post(std::move(e));
  dispatchThread_.join();
}

bool Client::post(event ev) {
  std::lock_guard lock(evMu_);
  if (didClose_) return false;
  events_.push_back(std::move(ev));
  pending_.fetch_add(1, std::memory_order_release);
  evCv_.notify_one();
  return true;
}

void Client::startDispatch(std::shared_ptr<ServerCodec> conn) {
  idgen_ = randomIDGenerator();
  services_ = std::make_shared<serviceRegistry>();
  dispatchThread_ = std::thread([this, conn = std::move(conn)]() mutable { dispatch(std::move(conn)); });
}

Client::clientConn Client::newClientConn(std::shared_ptr<ServerCodec> conn) {
  auto h = std::make_shared<handler>(Context::Background(), conn, idgen_, services_, batchItemLimit_,
                                     batchResponseMaxSize_);
  return clientConn{std::move(conn), std::move(h)};
}

void Client::read(std::shared_ptr<ServerCodec> conn, std::uint64_t gen) {
  for (;;) {
    bool batch = false;
    auto msgs = conn->readBatch(&batch);
    if (!msgs) {
      if (errors::Is(msgs.error(), ErrJSONSyntax)) {
        std::string answer;
        if (!appendMessage(answer, errorMessage(parseError(msgs.error().Message())))) {
          (void)conn->writeJSON(Context::Background(), answer, true);
        }
      }
      post([&] { event e; e.kind = event::readErr; e.gen = gen; e.err = msgs.error(); return e; }());
      return;
    }
    post([&] { event e; e.kind = event::readOp; e.gen = gen; e.msgs = std::move(*msgs); e.batch = batch; return e; }());
  }
}

void Client::dispatch(std::shared_ptr<ServerCodec> first) {
  std::uint64_t gen = 1;
  std::map<std::uint64_t, std::thread> readers;
  auto startReader = [&](std::shared_ptr<ServerCodec> c) {
    readers[gen] = std::thread([this, c, g = gen] { read(c, g); });
  };
  clientConn conn = newClientConn(first);
  startReader(first);
  bool reading = true;
  std::shared_ptr<requestOp> lastOp;  // the call being sent

  for (;;) {
    event ev;
    // A call's events come in quick succession: look again a few times before
    // sleeping, which saves a wake-up per event on a busy connection.
    spinUntil([&] { return pending_.load(std::memory_order_acquire) != 0; });
    {
      std::unique_lock lock(evMu_);
      evCv_.wait(lock, [&] { return !events_.empty(); });
      ev = std::move(events_.front());
      events_.pop_front();
      pending_.fetch_sub(1, std::memory_order_relaxed);
    }
    if (ev.kind == event::close) break;
    switch (ev.kind) {
      case event::readOp:
        if (ev.gen != gen) break;  // from a connection already replaced
        if (ev.batch) {
          conn.h->handleBatch(std::move(ev.msgs));
        } else if (!ev.msgs.empty()) {
          conn.h->handleMsg(std::move(ev.msgs.front()));
        }
        break;
      case event::readErr:
        if (auto r = readers.find(ev.gen); r != readers.end()) {
          r->second.join();
          readers.erase(r);
        }
        if (ev.gen != gen || !reading) break;
        log::DefaultLogger()->Debug("RPC connection read error", "err", ev.err);
        conn.close(ev.err, lastOp.get());
        reading = false;
        break;
      case event::reconnected:
        log::Debug("RPC client reconnected", "reading", reading, "conn", ev.conn->remoteAddr());
        if (reading) conn.close(errClientReconnected, lastOp.get());
        ++gen;
        startReader(ev.conn);
        reading = true;
        conn = newClientConn(ev.conn);
        if (lastOp) conn.h->addRequestOp(lastOp);
        break;
      case event::reqInit:
        // The sender holds the send lock until its reqSent: no other call is
        // being sent meanwhile.
        lastOp = std::move(ev.op);
        conn.h->addRequestOp(lastOp);
        break;
      case event::reqSent:
        if (lastOp) {
          if (ev.err) {
            conn.h->removeRequestOp(*lastOp);
          } else if (conn.h->closeErr()) {
            // The connection broke while the call was being written: no answer can
            // come on it any more.
            conn.h->removeRequestOp(*lastOp);
            lastOp->fail(*conn.h->closeErr());
          }
        }
        lastOp.reset();
        break;
      case event::reqTimeout:
        conn.h->removeRequestOp(*ev.op);
        break;
      case event::close:
        break;
    }
  }

  closing_ = true;
  if (reading) conn.close(ErrClientQuit, nullptr);
  std::deque<event> rest;
  {
    std::lock_guard lock(evMu_);
    didClose_ = true;
    rest.swap(events_);
  }
  for (auto& ev : rest) {
    if (ev.kind == event::reconnected) ev.conn->close();
    if (ev.kind == event::reqInit) ev.op->fail(ErrClientQuit);
  }
  if (lastOp) lastOp->fail(ErrClientQuit);
  for (auto& [g, t] : readers) t.join();
}

Error Client::send(const Context& ctx, const std::shared_ptr<requestOp>& op, std::string_view msg) {
  // The send lock: one call at a time is written. The dispatch thread learns of the
  // call (reqInit) before anything the write provokes can be read, and of its end
  // (reqSent) before the lock passes on.
  while (!sendMu_.try_lock_for(std::chrono::milliseconds(2))) {
    if (Error err = ctx.Err()) return err;
    if (closing_.load()) return ErrClientQuit;
  }
  std::unique_lock lock(sendMu_, std::adopt_lock);
  if (Error err = ctx.Err()) return err;
  if (!post([&] { event e; e.kind = event::reqInit; e.op = op; return e; }())) return ErrClientQuit;
  Error err = write(ctx, msg, false);
  post([&] { event e; e.kind = event::reqSent; e.err = err; return e; }());
  return err;
}

Error Client::write(const Context& ctx, std::string_view msg, bool retry) {
  if (!writeConn_) {
    if (Error err = reconnect(ctx)) return err;
  }
  Error err = writeConn_->writeJSON(ctx, msg, false);
  if (err) {
    writeConn_.reset();
    if (!retry) return write(ctx, msg, true);
  }
  return err;
}

Error Client::reconnect(const Context& ctx) {
  if (!reconnectFunc_) return errDead;
  Context dialCtx = ctx;
  Context::CancelFunc cancel;
  if (!ctx.Deadline()) std::tie(dialCtx, cancel) = Context::WithTimeout(ctx, dialTimeout_);
  auto conn = reconnectFunc_(dialCtx);
  if (cancel) cancel();
  if (!conn) {
    log::Trace("RPC client reconnect failed", "err", conn.error());
    return conn.error();
  }
  if (!post([&] { event e; e.kind = event::reconnected; e.conn = *conn; return e; }())) {
    (*conn)->close();
    return ErrClientQuit;
  }
  writeConn_ = std::move(*conn);
  return {};
}

Result<jsonrpcMessage> Client::sendStream(const Context& ctx, const jsonrpcMessage& msg) {
  std::string text;
  if (Error err = appendMessage(text, msg)) return std::unexpected(err);
  auto op = std::make_shared<requestOp>();
  op->ids = {msg.ID};
  if (Error err = send(ctx, op, text)) return std::unexpected(err);
  auto answer = op->wait(ctx);
  if (!answer) {
    if (!closing_.load()) post([&] { event e; e.kind = event::reqTimeout; e.op = op; return e; }());
    return std::unexpected(ctx.Err());
  }
  if (!*answer) return std::unexpected(answer->error());
  auto& msgs = **answer;
  if (msgs.empty()) return std::unexpected(ErrNoResult);
  // A batch of answers is delivered whole to each call it resolves: take the one
  // that answers this call.
  for (auto& m : msgs) {
    if (m.ID == msg.ID) return std::move(m);
  }
  return std::move(msgs.front());
}

}  // namespace zelo::rpc
