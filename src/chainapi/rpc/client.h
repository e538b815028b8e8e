// The JSON-RPC 2.0 client: dials an endpoint by URL scheme, numbers requests, sends
// each call and turns the answer into a result or an error.
//
// Over HTTP (schemes http and https) a call is one POST made on the caller's own
// thread; calls from several threads run in parallel. The streaming transports
// (websocket, Unix-domain socket, standard streams) plug in through the connect
// function and ServerCodec of codec.h: the connection state and the pending calls
// (through the connection's handler) change only by events handled one at a time
// under the dispatch lock, one reader thread per connection feeds them, and a
// broken connection is dialled again on the next send. A read, a call's start and
// its end are handled on the thread that posts them when no event waits before
// them; the rest goes through one queue to the client's dispatch thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "chainapi/rpc/codec.h"
#include "chainapi/rpc/context.h"
#include "chainapi/rpc/errors.h"
#include "chainapi/rpc/handler.h"
#include "chainapi/rpc/http.h"
#include "chainapi/rpc/message.h"
#include "errors/error.h"

namespace zelo::rpc {

class Client;

// Dials a new connection when the last one failed and the caller's context has no
// deadline: the dial gets this long.
inline constexpr std::chrono::seconds defaultDialTimeout{10};

// Parses rawurl (a parse error is returned, password redacted), applies the
// options in order and picks the transport by the URL's scheme, lowered: http and
// https dial without contacting the endpoint; ws and wss dial a websocket, a bare
// path a Unix-domain socket (both now), "stdio" the process's standard streams. Any
// other scheme fails with "no known transport for URL scheme %q".
Result<std::shared_ptr<Client>> DialOptions(const Context& ctx, std::string_view rawurl,
                                            const std::vector<ClientOption>& options = {});
inline Result<std::shared_ptr<Client>> Dial(std::string_view rawurl) { return DialOptions(Context(), rawurl); }

// The scheme of a URL as the dialler reads it: lowered, empty for a bare path; a
// URL with a control character or without a scheme before its first ':' fails.
Result<std::string> urlScheme(std::string_view rawurl);

class Client {
 public:
  // One call. The request is {"jsonrpc":"2.0","id":N,"method":method} with
  // "params" holding the arguments' JSON forms (left out when none are given); N
  // is this client's next id. An error member of the answer is returned as the
  // answer's error (AsJSONError, ErrorCode and ErrorData read it); an answer
  // without a result member fails with ErrNoResult; otherwise the result's JSON
  // text is decoded into *result (DecodeJSON), unless result is nullptr.
  template <class R, class... Args>
  Error CallContext(const Context& ctx, R* result, std::string_view method, const Args&... args) {
    jsonrpcMessage msg;
    if (Error err = newMessage(&msg, method, args...)) return err;
    auto answer = call(ctx, msg);
    if (!answer) return answer.error();
    if (result == nullptr) return {};
    return DecodeJSON(*answer, result);
  }
  template <class... Args>
  Error CallContext(const Context& ctx, std::nullptr_t, std::string_view method, const Args&... args) {
    return CallContext(ctx, static_cast<RawMessage*>(nullptr), method, args...);
  }

  bool isHTTP() const { return isHTTP_; }

  // Stops a streaming client's dispatch and reader threads: pending calls fail
  // with ErrClientQuit.
  ~Client();

 private:
  friend Result<std::shared_ptr<Client>> newClient(const Context&, const connectFunc&, const clientConfig&);
  friend struct clientTestAccess;
  Client() = default;

  // The next request id as decimal digits: 1, 2, 3 ... per client, wrapping to 0
  // after 4294967295.
  std::string nextID() { return std::to_string(idCounter_.fetch_add(1, std::memory_order_relaxed) + 1); }

  template <class... Args>
  Error newMessage(jsonrpcMessage* msg, std::string_view method, const Args&... args) {
    msg->Version = "2.0";
    msg->ID = nextID();
    msg->Method.assign(method);
    if constexpr (sizeof...(Args) > 0) {
      std::string& p = msg->Params;
      p += '[';
      Error err;
      bool first = true;
      auto one = [&](const auto& arg) {
        if (err) return;
        if (!first) p += ',';
        first = false;
        err = AppendJSON(p, arg);
      };
      (one(args), ...);
      if (err) return err;
      p += ']';
    }
    return {};
  }

  // Sends msg and waits for the answer: the raw result text, or the call's error.
  Result<std::string> call(const Context& ctx, const jsonrpcMessage& msg);
  Result<jsonrpcMessage> sendHTTP(const Context& ctx, const jsonrpcMessage& msg);
  Result<jsonrpcMessage> sendStream(const Context& ctx, const jsonrpcMessage& msg);

  // ---- streaming transports ----
  struct clientConn {
    std::shared_ptr<ServerCodec> codec;
    std::shared_ptr<handler> h;
    // The connection is closed first: answers still being written to a peer that
    // does not read then fail at once, and the handler's wait for its call tasks
    // is short.
    void close(const Error& err, const requestOp* inflight) {
      codec->close();
      h->close(err, inflight);
    }
  };
  struct event {
    enum Kind { close, readOp, readErr, reconnected, reqInit, reqSent, reqTimeout } kind = close;
    std::uint64_t gen = 0;  // the connection a read event comes from
    messageBatch msgs;
    bool batch = false;
    Error err;
    std::shared_ptr<ServerCodec> conn;
    std::shared_ptr<requestOp> op;
  };
  // Hands an event to the dispatch state; false once the dispatch thread has
  // stopped. Events are handled one at a time and in the order they were posted.
  // With direct set, a post that finds nothing queued and no event being handled
  // handles its event itself on the posting thread (with block, after waiting for
  // the event being handled); otherwise the event is queued for the dispatch
  // thread.
  bool post(event ev, bool direct = false, bool block = false);
  Error startDispatch(std::shared_ptr<ServerCodec> conn);
  void dispatch();
  // Handles one event; the caller holds dispatchMu_.
  void handleEvent(event& ev);
  clientConn newClientConn(std::shared_ptr<ServerCodec> conn);
  // Starts the reader of the current connection (st_.conn); fails when no thread
  // can be started.
  Error startReader();
  void read(std::shared_ptr<ServerCodec> conn, std::shared_ptr<handler> h, std::uint64_t gen);
  Error send(const Context& ctx, const std::shared_ptr<requestOp>& op, std::string_view msg);
  Error write(const Context& ctx, std::string_view msg, bool retry);
  Error reconnect(const Context& ctx);

  std::function<ID()> idgen_;
  std::shared_ptr<serviceRegistry> services_;
  int batchItemLimit_ = 0;
  int batchResponseMaxSize_ = 0;
  std::chrono::steady_clock::duration dialTimeout_ = defaultDialTimeout;
  std::mutex evMu_;
  std::condition_variable evCv_;
  std::deque<event> events_;     // guarded by evMu_
  bool didClose_ = false;        // guarded by evMu_: the dispatch thread has stopped
  std::atomic<bool> closing_{false};
  ContextLock sendMu_;  // the send lock; its holder alone uses writeConn_; shut at close
  // Held while an event is handled (by the dispatch thread or a direct post);
  // guards the dispatch state below.
  std::mutex dispatchMu_;
  struct dispatchState {
    std::uint64_t gen = 0;  // the current connection's generation
    std::map<std::uint64_t, std::thread> readers;
    clientConn conn;
    bool reading = false;
    std::shared_ptr<requestOp> lastOp;  // the call being sent
  } st_;
  std::thread dispatchThread_;

  bool isHTTP_ = false;
  std::atomic<std::uint32_t> idCounter_{0};
  connectFunc reconnectFunc_;
  std::shared_ptr<ServerCodec> writeConn_;
  httpConn* http_ = nullptr;  // writeConn_ as the HTTP connection
  clientConfig config_;
};

// Calls connect once with ctx (its error is returned unchanged) and builds the
// client on the connection.
Result<std::shared_ptr<Client>> newClient(const Context& ctx, const connectFunc& connect, const clientConfig& cfg);

}  // namespace zelo::rpc
