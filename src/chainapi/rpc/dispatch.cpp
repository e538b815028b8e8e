// The streaming half of the client: the dispatch thread, the reader threads, writes
// with their one retry, and reconnecting.
#include "chainapi/rpc/client.h"

#include <system_error>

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

bool Client::post(event ev, bool direct, bool block) {
  if (direct) {
    std::unique_lock busy(dispatchMu_, std::defer_lock);
    if (block) {
      busy.lock();
    } else {
      (void)busy.try_lock();
    }
    if (busy.owns_lock()) {
      {
        std::lock_guard lock(evMu_);
        if (didClose_) return false;
        direct = events_.empty();
        if (!direct) {
          // Earlier events wait for the dispatch thread: this one goes after them.
          events_.push_back(std::move(ev));
          evCv_.notify_one();
          return true;
        }
      }
      handleEvent(ev);
      return true;
    }
  }
  std::lock_guard lock(evMu_);
  if (didClose_) return false;
  events_.push_back(std::move(ev));
  evCv_.notify_one();
  return true;
}

Error Client::startDispatch(std::shared_ptr<ServerCodec> conn) {
  idgen_ = randomIDGenerator();
  services_ = std::make_shared<serviceRegistry>();
  st_.gen = 1;
  st_.conn = newClientConn(std::move(conn));
  if (Error err = startReader()) {
    st_.conn.close(err, nullptr);
    return err;
  }
  st_.reading = true;
  try {
    dispatchThread_ = std::thread([this] { dispatch(); });
  } catch (const std::system_error& e) {
    st_.conn.close(ErrClientQuit, nullptr);
    for (auto& [g, t] : st_.readers) t.join();
    st_.readers.clear();
    return errors::Errorf("rpc: dispatch thread: {}", e.what());
  }
  return {};
}

Client::clientConn Client::newClientConn(std::shared_ptr<ServerCodec> conn) {
  auto h = std::make_shared<handler>(Context::Background(), conn, idgen_, services_, batchItemLimit_,
                                     batchResponseMaxSize_);
  return clientConn{std::move(conn), std::move(h)};
}

Error Client::startReader() {
  try {
    std::thread t([this, c = st_.conn.codec, h = st_.conn.h, g = st_.gen] { read(c, h, g); });
    st_.readers[st_.gen] = std::move(t);
  } catch (const std::system_error& e) {
    return errors::Errorf("rpc: reader thread: {}", e.what());
  }
  return {};
}

void Client::read(std::shared_ptr<ServerCodec> conn, std::shared_ptr<handler> h, std::uint64_t gen) {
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
      // The dispatch thread joins this thread when it takes the event.
      post([&] { event e; e.kind = event::readErr; e.gen = gen; e.err = msgs.error(); return e; }());
      return;
    }
    // A peer whose calls outpace their answers is not read further until the
    // call tasks catch up.
    h->waitForCallRoom();
    // What was read is handled on this thread unless earlier events are waiting:
    // an answer then reaches its caller without passing another thread.
    post([&] { event e; e.kind = event::readOp; e.gen = gen; e.msgs = std::move(*msgs); e.batch = batch; return e; }(),
         true, true);
  }
}

void Client::dispatch() {
  std::unique_lock busy(dispatchMu_, std::defer_lock);
  for (;;) {
    {
      std::unique_lock lock(evMu_);
      evCv_.wait(lock, [&] { return !events_.empty(); });
    }
    busy.lock();
    event ev;
    {
      std::lock_guard lock(evMu_);
      if (events_.empty()) {  // taken by a direct post meanwhile
        busy.unlock();
        continue;
      }
      ev = std::move(events_.front());
      events_.pop_front();
    }
    if (ev.kind == event::close) break;
    handleEvent(ev);
    busy.unlock();
  }

  closing_ = true;
  sendMu_.Shut();
  if (st_.reading) st_.conn.close(ErrClientQuit, nullptr);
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
  if (st_.lastOp) st_.lastOp->fail(ErrClientQuit);
  auto readers = std::move(st_.readers);
  // Readers waiting to handle a read find the dispatch state closed.
  busy.unlock();
  for (auto& [g, t] : readers) t.join();
}

void Client::handleEvent(event& ev) {
  auto& conn = st_.conn;
  switch (ev.kind) {
    case event::readOp:
      if (ev.gen != st_.gen) break;  // from a connection already replaced
      if (ev.batch) {
        conn.h->handleBatch(std::move(ev.msgs));
      } else if (!ev.msgs.empty()) {
        conn.h->handleMsg(std::move(ev.msgs.front()));
      }
      break;
    case event::readErr:
      if (auto r = st_.readers.find(ev.gen); r != st_.readers.end()) {
        r->second.join();
        st_.readers.erase(r);
      }
      if (ev.gen != st_.gen || !st_.reading) break;
      log::DefaultLogger()->Debug("RPC connection read error", "err", ev.err);
      conn.close(ev.err, st_.lastOp.get());
      st_.reading = false;
      break;
    case event::reconnected:
      log::Debug("RPC client reconnected", "reading", st_.reading, "conn", ev.conn->remoteAddr());
      if (st_.reading) conn.close(errClientReconnected, st_.lastOp.get());
      ++st_.gen;
      conn = newClientConn(ev.conn);
      if (st_.lastOp) conn.h->addRequestOp(st_.lastOp);
      if (Error err = startReader()) {
        // Unread, the connection is as good as broken.
        conn.close(err, st_.lastOp.get());
        st_.reading = false;
        break;
      }
      st_.reading = true;
      break;
    case event::reqInit:
      // The sender holds the send lock until its reqSent: no other call is
      // being sent meanwhile.
      st_.lastOp = std::move(ev.op);
      conn.h->addRequestOp(st_.lastOp);
      break;
    case event::reqSent:
      if (st_.lastOp) {
        if (ev.err) {
          conn.h->removeRequestOp(*st_.lastOp);
        } else if (conn.h->closeErr()) {
          // The connection broke while the call was being written: no answer can
          // come on it any more.
          conn.h->removeRequestOp(*st_.lastOp);
          st_.lastOp->fail(*conn.h->closeErr());
        }
      }
      st_.lastOp.reset();
      break;
    case event::reqTimeout:
      conn.h->removeRequestOp(*ev.op);
      break;
    case event::close:
      break;
  }
}

Error Client::send(const Context& ctx, const std::shared_ptr<requestOp>& op, std::string_view msg) {
  // The send lock: one call at a time is written. The dispatch thread learns of the
  // call (reqInit) before anything the write provokes can be read, and of its end
  // (reqSent) before the lock passes on.
  if (Error err = sendMu_.Lock(ctx, ErrClientQuit)) return err;
  std::unique_lock lock(sendMu_, std::adopt_lock);
  if (Error err = ctx.Err()) return err;
  if (!post([&] { event e; e.kind = event::reqInit; e.op = op; return e; }(), true)) return ErrClientQuit;
  Error err = write(ctx, msg, false);
  post([&] { event e; e.kind = event::reqSent; e.err = err; return e; }(), true);
  return err;
}

Error Client::write(const Context& ctx, std::string_view msg, bool retry) {
  if (!writeConn_) {
    if (Error err = reconnect(ctx)) return err;
  }
  Error err = writeConn_->writeJSON(ctx, msg, false);
  // The context ended while the call waited for the connection's write lock:
  // nothing was written and the connection is as good as before.
  if (err && (err == ErrDeadlineExceeded || err == ErrCanceled)) return err;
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
