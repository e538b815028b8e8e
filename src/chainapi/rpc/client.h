// The JSON-RPC 2.0 client: dials an endpoint by URL scheme, numbers requests, sends
// each call and turns the answer into a result or an error.
//
// Over HTTP (schemes http and https) a call is one POST made on the caller's own
// thread; calls from several threads run in parallel. The streaming transports
// (websocket, Unix-domain socket, standard streams) plug in through the connect
// function and ServerCodec of codec.h: the connection state and the pending calls
// (through the connection's handler) are one value reachable only under its lock
// (Guarded), changed there by the reader thread of the connection, by the callers
// as they send and by close; a broken connection is dialled again on the next
// send.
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
#include <vector>

#include "chainapi/rpc/codec.h"
#include "chainapi/rpc/context.h"
#include "chainapi/rpc/errors.h"
#include "chainapi/rpc/guarded.h"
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

  // Stops a streaming client's reader threads: pending calls fail with
  // ErrClientQuit.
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
  // The dispatch state: the current connection and its pending calls (in its
  // handler), its reader threads and the call being sent. Readers, senders and
  // close each change it under its lock, on their own threads: an answer reaches
  // its caller from the reader without passing another thread.
  struct dispatchState {
    std::uint64_t gen = 0;  // the current connection's generation
    std::map<std::uint64_t, std::thread> readers;
    std::vector<std::thread> ended;  // readers that have reported their end, to be joined
    clientConn conn;
    bool reading = false;
    bool closed = false;  // the client is closing: nothing changes any more
    std::shared_ptr<requestOp> lastOp;  // the call being sent
  };
  using dispatchAccess = Guarded<dispatchState>::Access;
  Error startDispatch(std::shared_ptr<ServerCodec> conn);
  clientConn newClientConn(std::shared_ptr<ServerCodec> conn);
  // Starts the reader of the current connection (st->conn); fails when no thread
  // can be started.
  Error startReader(dispatchAccess& st);
  void read(std::shared_ptr<ServerCodec> conn, std::shared_ptr<handler> h, std::uint64_t gen);
  // Joins the readers that have ended.
  static void joinEnded(dispatchAccess& st);
  Error send(const Context& ctx, const std::shared_ptr<requestOp>& op, std::string_view msg);
  // Write through the write connection (dialled again when there is none); only
  // the send lock's holder reaches it.
  Error write(const Context& ctx, std::shared_ptr<ServerCodec>& conn, std::string_view msg, bool retry);
  Error reconnect(const Context& ctx, std::shared_ptr<ServerCodec>& conn);

  std::function<ID()> idgen_;
  std::shared_ptr<serviceRegistry> services_;
  int batchItemLimit_ = 0;
  int batchResponseMaxSize_ = 0;
  std::chrono::steady_clock::duration dialTimeout_ = defaultDialTimeout;
  // The send lock and the connection calls are written to: one call is written at
  // a time. Shut at close.
  ContextGuarded<std::shared_ptr<ServerCodec>> writeConn_;
  Guarded<dispatchState> state_;

  bool isHTTP_ = false;
  std::atomic<std::uint32_t> idCounter_{0};
  connectFunc reconnectFunc_;
  std::shared_ptr<httpConn> http_;  // the HTTP connection (calls go in parallel, without the send lock)
  clientConfig config_;
};

// Calls connect once with ctx (its error is returned unchanged) and builds the
// client on the connection.
Result<std::shared_ptr<Client>> newClient(const Context& ctx, const connectFunc& connect, const clientConfig& cfg);

}  // namespace zelo::rpc
