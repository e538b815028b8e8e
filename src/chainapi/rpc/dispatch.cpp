// The streaming half of the client: the dispatch state, the reader threads, writes
// with their one retry, and reconnecting.
#include "chainapi/rpc/client.h"

#include <system_error>

#include "chainapi/rpc/json.h"
#include "log/log.h"

namespace zelo::rpc {

Client::~Client() {
  if (isHTTP_) return;
  writeConn_.Shut();
  std::map<std::uint64_t, std::thread> readers;
  std::vector<std::thread> ended;
  {
    auto st = state_.Lock();
    if (st->closed) return;  // the dispatch never started
    st->closed = true;
    if (st->reading) st->conn.close(ErrClientQuit, nullptr);
    if (st->lastOp) st->lastOp->fail(ErrClientQuit);
    readers = std::move(st->readers);
    ended = std::move(st->ended);
  }
  // Readers still reading find the connection closed and the state closed.
  for (auto& [g, t] : readers) t.join();
  for (auto& t : ended) t.join();
}

Error Client::startDispatch(std::shared_ptr<ServerCodec> conn) {
  idgen_ = randomIDGenerator();
  services_ = std::make_shared<serviceRegistry>();
  auto st = state_.Lock();
  st->gen = 1;
  st->conn = newClientConn(std::move(conn));
  if (Error err = startReader(st)) {
    st->conn.close(err, nullptr);
    st->closed = true;
    return err;
  }
  st->reading = true;
  return {};
}

Client::clientConn Client::newClientConn(std::shared_ptr<ServerCodec> conn) {
  auto h = std::make_shared<handler>(Context::Background(), conn, idgen_, services_, batchItemLimit_,
                                     batchResponseMaxSize_);
  return clientConn{std::move(conn), std::move(h)};
}

Error Client::startReader(dispatchAccess& st) {
  try {
    std::thread t([this, c = st->conn.codec, h = st->conn.h, g = st->gen] { read(c, h, g); });
    st->readers[st->gen] = std::move(t);
  } catch (const std::system_error& e) {
    return errors::Errorf("rpc: reader thread: {}", e.what());
  }
  return {};
}

void Client::joinEnded(dispatchAccess& st) {
  // An ended reader has let go of the state for good: joining it is short.
  for (auto& t : st->ended) t.join();
  st->ended.clear();
}

void Client::read(std::shared_ptr<ServerCodec> conn, std::shared_ptr<handler> h, std::uint64_t gen) {
  resolvedCalls resolved;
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
      auto st = state_.Lock();
      if (st->closed) return;  // close joins this thread
      // This thread is joined by the next reconnect or by close.
      if (auto r = st->readers.find(gen); r != st->readers.end()) {
        st->ended.push_back(std::move(r->second));
        st->readers.erase(r);
      }
      if (gen != st->gen || !st->reading) return;
      log::DefaultLogger()->Debug("RPC connection read error", "err", msgs.error());
      st->conn.close(msgs.error(), st->lastOp.get());
      st->reading = false;
      return;
    }
    // A peer whose calls outpace their answers is not read further until the
    // call tasks catch up.
    h->waitForCallRoom();
    // What was read is handled on this thread: an answer reaches its caller
    // without passing another thread, once the dispatch lock is let go.
    {
      auto st = state_.Lock();
      if (st->closed) continue;  // read on until the closed connection fails
      if (gen != st->gen) continue;  // from a connection already replaced
      if (batch) {
        st->conn.h->handleBatch(std::move(*msgs), &resolved);
      } else if (!msgs->empty()) {
        st->conn.h->handleMsg(std::move(msgs->front()), &resolved);
      }
    }
    resolved.deliver();
  }
}

Error Client::send(const Context& ctx, const std::shared_ptr<requestOp>& op, std::string_view msg) {
  // The send lock: one call at a time is written. The call is in the pending table
  // before anything the write provokes can be read, and its end is settled before
  // the lock passes on.
  auto writing = writeConn_.Lock(ctx, ErrClientQuit);
  if (!writing) return writing.error();
  if (Error err = ctx.Err()) return err;
  {
    auto st = state_.Lock();
    if (st->closed) return ErrClientQuit;
    st->lastOp = op;
    st->conn.h->addRequestOp(op);
  }
  Error err = write(ctx, **writing, msg, false);
  auto st = state_.Lock();
  if (st->closed) return err;  // close failed the call
  auto& conn = st->conn;
  if (err) {
    conn.h->removeRequestOp(*op);
  } else if (conn.h->closeErr()) {
    // The connection broke while the call was being written: no answer can come
    // on it any more.
    conn.h->removeRequestOp(*op);
    op->fail(*conn.h->closeErr());
  }
  st->lastOp.reset();
  return err;
}

Error Client::write(const Context& ctx, std::shared_ptr<ServerCodec>& conn, std::string_view msg, bool retry) {
  if (!conn) {
    if (Error err = reconnect(ctx, conn)) return err;
  }
  Error err = conn->writeJSON(ctx, msg, false);
  // The context ended while the call waited for the connection's write lock:
  // nothing was written and the connection is as good as before.
  if (err && (err == ErrDeadlineExceeded || err == ErrCanceled)) return err;
  if (err) {
    conn.reset();
    if (!retry) return write(ctx, conn, msg, true);
  }
  return err;
}

Error Client::reconnect(const Context& ctx, std::shared_ptr<ServerCodec>& writeConn) {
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
  {
    auto st = state_.Lock();
    if (st->closed) {
      (*conn)->close();
      return ErrClientQuit;
    }
    joinEnded(st);
    log::Debug("RPC client reconnected", "reading", st->reading, "conn", (*conn)->remoteAddr());
    if (st->reading) st->conn.close(errClientReconnected, st->lastOp.get());
    ++st->gen;
    st->conn = newClientConn(*conn);
    if (st->lastOp) st->conn.h->addRequestOp(st->lastOp);
    if (Error err = startReader(st)) {
      // Unread, the connection is as good as broken.
      st->conn.close(err, st->lastOp.get());
      st->reading = false;
    } else {
      st->reading = true;
    }
  }
  writeConn = std::move(*conn);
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
    if (auto st = state_.Lock(); !st->closed) st->conn.h->removeRequestOp(*op);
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
