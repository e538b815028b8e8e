// Beast's side of the websocket transport: the I/O thread, the blocking wrappers
// of its asynchronous operations, the websocket over a stream, and the dial (TCP,
// proxy tunnel, TLS, upgrade). Included only by websocket_tcp.cpp and
// websocket_tls.cpp, each instantiating it for its own stream.
#pragma once

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "base/text.h"
#include "chainapi/rpc/handler.h"
#include "chainapi/rpc/http.h"
#include "chainapi/rpc/websocket.h"
#include "chainapi/rpc/wsconn.h"

namespace zelo::rpc {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using ErrorCode = beast::error_code;
using tlsStream = beast::ssl_stream<beast::tcp_stream>;

// One I/O thread, shared by a client's websocket connections; it sleeps while
// there is nothing to do.
struct wsIO {
  net::io_context ioc{1};
  net::executor_work_guard<net::io_context::executor_type> work{ioc.get_executor()};
  std::thread thread;
  wsIO() : thread([this] { ioc.run(); }) {}
  ~wsIO() {
    work.reset();
    ioc.stop();
    thread.join();
  }
};

// A new wsIO. Its owners are the dialer and the connections, never a handler on
// the I/O thread (the dial's handlers refer to what the dialling thread holds), so
// its last owner lets go on another thread, which joins it. Released on its own
// thread it could only end detached: that would be a fault of this file.
inline std::shared_ptr<wsIO> NewWSIO() {
  return std::shared_ptr<wsIO>(new wsIO, [](wsIO* io) {
    if (io->thread.get_id() == std::this_thread::get_id()) {
      noteIOEndedDetached();
      errors::Stop("rpc: a websocket I/O thread was released by one of its own handlers");
    }
    delete io;
  });
}

// Runs an asynchronous operation on the I/O thread and waits for its end. When
// deadline passes or ctx ends first, abort() runs on the I/O thread and the
// operation's own (aborted) end is still awaited.
template <class Initiate>
ErrorCode RunOp(wsIO& io, Initiate initiate, std::optional<Clock::time_point> deadline, const Context* ctx,
                const std::function<void()>& abort, bool* timedOut) {
  struct opState {
    std::atomic<bool> ready{false};
    ErrorCode ec;
    std::mutex mu;
    std::condition_variable cv;
  };
  auto st = std::make_shared<opState>();
  net::post(io.ioc, [initiate = std::move(initiate), st]() mutable {
    initiate([st](ErrorCode ec) {
      st->ec = ec;
      std::lock_guard lock(st->mu);
      st->ready.store(true, std::memory_order_release);
      st->cv.notify_all();
    });
  });
  std::unique_lock lock(st->mu);
  auto ready = [&] { return st->ready.load(std::memory_order_relaxed); };
  bool done = false;
  if (ctx) {
    done = ctx->Wait(lock, st->cv, ready, deadline);
  } else if (deadline) {
    done = st->cv.wait_until(lock, *deadline, ready);
  } else {
    st->cv.wait(lock, ready);
    done = true;
  }
  if (!done) {
    // The deadline passed or ctx ended: the operation is aborted and its own end
    // awaited.
    if (timedOut && deadline && Clock::now() >= *deadline) *timedOut = true;
    net::post(io.ioc, abort);
    st->cv.wait(lock, ready);
  }
  return st->ec;
}

// Runs f on the I/O thread and waits for it (on the I/O thread itself, at once).
// The thread runs its handlers in order, so on return every handler queued before
// has finished and let go of what it held.
template <class F>
void RunOnIO(wsIO& io, F f) {
  if (io.thread.get_id() == std::this_thread::get_id()) return f();
  std::promise<void> ran;
  net::post(io.ioc, [&] {
    f();
    ran.set_value();
  });
  ran.get_future().wait();
}

// A websocket's transport with an immediate teardown. After a protocol violation
// by the server, or its close frame, Beast sends its own close frame and tears the
// transport down; its teardown waits for the server to end the TCP connection (and,
// over TLS, for its close_notify), which a faulty server may never do. The
// connection is over either way: this one closes the socket at once, so that the
// pending read ends with the violation (or the end of the stream) straight away.
template <class Next>
class quickTeardown {
 public:
  using executor_type = typename Next::executor_type;

  template <class... Args>
  explicit quickTeardown(Args&&... args) : next_(std::forward<Args>(args)...) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  Next& next_layer() noexcept { return next_; }
  const Next& next_layer() const noexcept { return next_; }

  template <class Buffers, class Handler>
  auto async_read_some(const Buffers& buffers, Handler&& handler) {
    return next_.async_read_some(buffers, std::forward<Handler>(handler));
  }
  template <class Buffers, class Handler>
  auto async_write_some(const Buffers& buffers, Handler&& handler) {
    return next_.async_write_some(buffers, std::forward<Handler>(handler));
  }

  template <class Handler>
  friend void async_teardown(beast::role_type, quickTeardown& s, Handler&& handler) {
    ErrorCode ignored;
    auto& sock = beast::get_lowest_layer(s.next_).socket();
    sock.shutdown(tcp::socket::shutdown_both, ignored);
    sock.close(ignored);
    net::post(s.get_executor(), beast::bind_front_handler(std::forward<Handler>(handler), ErrorCode{}));
  }

 private:
  Next next_;
};

// A websocket over Next: a TCP stream (ws) or TLS over one (wss).
template <class Next>
class wsStreamConn final : public wsConn {
 public:
  template <class... Args>
  explicit wsStreamConn(std::shared_ptr<wsIO> io, Args&&... args)
      : io_(std::move(io)), ws_(io_->ioc, std::forward<Args>(args)...), readTimer_(io_->ioc) {}
  ~wsStreamConn() override {
    (void)Close();
    // The read loop's last read ends with the closed socket; it uses this object.
    auto r = reads_.Lock();
    r.Wait(readCv_, [](const readState& st) { return !st.inflight; });
  }

  websocket::stream<quickTeardown<Next>>& ws() { return ws_; }
  // The transport under the websocket: a TCP stream, or TLS over one.
  Next& transport() { return ws_.next_layer().next_layer(); }

  // Messages are read by a loop on the I/O thread that reads the next one as soon as
  // there is room for it (kReadAhead): a message then waits for its reader instead
  // of the I/O thread waiting to be asked.
  Result<std::string> ReadMessage() override {
    if (closed_.load()) return std::unexpected(ErrClosed);
    auto r = reads_.Lock();
    if (!r->started) {
      r->started = true;
      r->inflight = true;
      net::post(io_->ioc, [this] { readNext(); });
    }
    r.Wait(readCv_, [](const readState& st) { return !st.queue.empty() || st.ended; });
    if (!r->queue.empty()) {
      std::string msg = std::move(r->queue.front());
      r->queue.pop_front();
      if (!r->inflight && !r->ended) {
        r->inflight = true;
        net::post(io_->ioc, [this] { readNext(); });
      }
      return msg;
    }
    ErrorCode ec = r->err;
    r.Unlock();
    if (readTimedOut_.load()) return std::unexpected(ErrTimeout);
    if (closed_.load()) return std::unexpected(ErrClosed);
    if (ec == websocket::error::closed || ec == net::error::eof) return std::unexpected(errors::ErrEOF);
    return std::unexpected(errors::Errorf("websocket: {}", ec.message()));
  }

  Error Write(const char* data, std::size_t n) override {
    if (closed_.load()) return ErrClosed;
    bool timedOut = false;
    ErrorCode ec = RunOp(
        *io_,
        [this, data, n](auto done) {
          ws_.text(true);
          ws_.async_write(net::buffer(data, n), [done](ErrorCode e, std::size_t) { done(e); });
        },
        deadline(), nullptr, [this] { shutSocket(); }, &timedOut);
    if (timedOut) return ErrTimeout;
    if (ec) return closed_.load() ? ErrClosed : errors::Errorf("websocket: {}", ec.message());
    return {};
  }

  void Ping() override {
    if (closed_.load()) return;
    RunOp(
        *io_, [this](auto done) { ws_.async_ping({}, [done](ErrorCode e) { done(e); }); }, deadline(), nullptr,
        [this] { shutSocket(); }, nullptr);
  }

  void SetReadDeadline(std::optional<Clock::time_point> at) override {
    net::post(io_->ioc, [this, at] {
      readTimer_.cancel();
      if (!at) return;
      readTimer_.expires_at(*at);
      readTimer_.async_wait([this](ErrorCode ec) {
        if (ec) return;
        readTimedOut_ = true;
        shutSocket();
      });
    });
  }

  void OnPong(std::function<void()> f) override {
    ws_.control_callback([f = std::move(f)](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong) f();
    });
  }

  Error Close() override {
    if (closed_.exchange(true)) return {};
    RunOnIO(*io_, [this] {
      readTimer_.cancel();
      shutSocket();
    });
    return {};
  }

  Error SetWriteDeadline(std::optional<Clock::time_point> deadline) override {
    std::lock_guard lock(mu_);
    deadline_ = deadline;
    return {};
  }

 private:
  std::optional<Clock::time_point> deadline() {
    std::lock_guard lock(mu_);
    return deadline_;
  }
  // On the I/O thread: reads the next message into the queue.
  void readNext() {
    ws_.async_read(readBuf_, [this](ErrorCode ec, std::size_t) {
      auto r = reads_.Lock();
      if (ec) {
        r->err = ec;
        r->ended = true;
        r->inflight = false;
      } else {
        r->queue.push_back(beast::buffers_to_string(readBuf_.data()));
        readBuf_.consume(readBuf_.size());
        // Two messages wait at most: a peer is read no faster than its messages
        // are taken, and the reader finds the next read already pending.
        if (r->queue.size() < kReadAhead) {
          readNext();
        } else {
          r->inflight = false;
        }
      }
      readCv_.notify_all();
    });
  }
  void shutSocket() {
    ErrorCode ignored;
    auto& sock = beast::get_lowest_layer(ws_).socket();
    sock.shutdown(tcp::socket::shutdown_both, ignored);
    sock.close(ignored);
  }

  std::shared_ptr<wsIO> io_;
  websocket::stream<quickTeardown<Next>> ws_;
  net::steady_timer readTimer_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> readTimedOut_{false};
  // The read loop.
  static constexpr std::size_t kReadAhead = 2;
  struct readState {
    std::deque<std::string> queue;  // messages read and not yet taken
    bool started = false;
    bool inflight = false;  // a read is pending
    bool ended = false;     // the reads ended with err
    ErrorCode err;
  };
  Guarded<readState> reads_;
  std::condition_variable readCv_;
  beast::flat_buffer readBuf_;  // the I/O thread's alone
  std::mutex mu_;
  std::optional<Clock::time_point> deadline_;
};

// Names the host to the server (SNI, not for an address) and makes the
// certificate check require that the certificate is the host's.
inline void ExpectHost(tlsStream& tls, const std::string& host) {
  SSL* ssl = tls.native_handle();
  ErrorCode notAddress;
  (void)net::ip::make_address(host, notAddress);
  if (notAddress) {
    SSL_set_tlsext_host_name(ssl, host.c_str());
    SSL_set1_host(ssl, host.c_str());
  } else {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
  }
}

// The tunnel through an HTTP proxy: the CONNECT request and the proxy's answer.
struct proxyTunnel {
  wsURL proxy;
  http::request<http::empty_body> req;
  beast::flat_buffer buf;
  http::response_parser<http::empty_body> parser;
  std::string refused;  // the proxy's status when it was not 200

  proxyTunnel(wsURL p, const wsURL& target) : proxy(std::move(p)) {
    std::string authority = JoinHostPort(target.host, target.port);
    req = {http::verb::connect, authority, 11};
    req.set(http::field::host, authority);
    if (proxy.hasUser) req.set(http::field::proxy_authorization, "Basic " + Base64(proxy.user + ":" + proxy.password));
    parser.skip(true);  // the answer to CONNECT has no body
  }
};

// The proxy for a dial to u from the proxy environment variables (ws as http, wss
// as https); null for a direct connection. Only http proxies are supported.
inline Result<std::shared_ptr<proxyTunnel>> ProxyFor(const wsURL& u) {
  auto proxy = proxyConfig::FromEnvironment().ProxyFor(u.scheme == "wss" ? "https" : "http", u.host, u.port);
  if (!proxy) return std::unexpected(proxy.error());
  if (proxy->empty()) return nullptr;
  auto p = ParseWSURL(*proxy);
  if (!p || p->host.empty()) {
    return std::unexpected(errors::Errorf("invalid proxy URL {}", base::Quote(redactURL(*proxy))));
  }
  if (p->scheme != "http") {
    return std::unexpected(errors::Errorf("proxy: unsupported proxy scheme {}", base::Quote(p->scheme)));
  }
  return std::make_shared<proxyTunnel>(std::move(*p), u);
}

template <class Next, class... StreamArgs>
Result<std::shared_ptr<wsConn>> DialWith(const std::shared_ptr<wsIO>& io, const wsURL& u, const Header& headers,
                                         std::int64_t readLimit, const Context& ctx, StreamArgs&&... streamArgs) {
  auto proxied = ProxyFor(u);
  if (!proxied) return std::unexpected(proxied.error());
  std::shared_ptr<proxyTunnel> pt = std::move(*proxied);
  constexpr bool kTLS = std::is_same_v<Next, tlsStream>;
  auto conn = std::make_shared<wsStreamConn<Next>>(io, std::forward<StreamArgs>(streamArgs)...);
  auto resolver = std::make_shared<tcp::resolver>(io->ioc);
  auto res = std::make_shared<websocket::response_type>();
  res->result(0u);  // stays 0 unless the server answers the upgrade
  auto& ws = conn->ws();
  if constexpr (kTLS) ExpectHost(conn->transport(), u.host);
  ws.read_message_max(static_cast<std::uint64_t>(readLimit));
  ws.auto_fragment(false);
  ws.write_buffer_bytes(wsWriteBuffer);
  ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
    for (const auto& [name, values] : headers) {
      req.erase(name);
      for (const auto& v : values) req.insert(name, v);
    }
  }));
  const wsURL& first = pt ? pt->proxy : u;  // the server the socket connects to
  std::string stage = (pt ? "proxyconnect tcp: dial tcp " : "dial tcp ") + JoinHostPort(first.host, first.port);
  // The handlers use what this thread holds and own none of it: this thread waits
  // for them below and remains the last owner of the connection and of the I/O
  // thread.
  auto* stagep = &stage;
  auto* connp = conn.get();
  auto* resolverp = resolver.get();
  auto* resp = res.get();
  auto* ptp = pt.get();
  ErrorCode ec = RunOp(
      *io,
      [connp, resolverp, resp, u, stagep, ptp, first](auto done) {
        auto upgrade = [=] {
          *stagep = "websocket";
          connp->ws().async_handshake(*resp, u.hostHeader, u.target, [=](ErrorCode e) { done(e); });
        };
        auto secure = [=] {
          if constexpr (kTLS) {
            *stagep = "tls";
            connp->transport().async_handshake(net::ssl::stream_base::client, [=](ErrorCode e) {
              if (e) return done(e);
              upgrade();
            });
          } else {
            upgrade();
          }
        };
        auto tunnel = [=] {
          *stagep = "proxyconnect tcp";
          auto& sock = beast::get_lowest_layer(connp->ws());
          http::async_write(sock, ptp->req, [=, &sock](ErrorCode e, std::size_t) {
            if (e) return done(e);
            http::async_read_header(sock, ptp->buf, ptp->parser, [=](ErrorCode e2, std::size_t) {
              if (e2) return done(e2);
              const auto& answer = ptp->parser.get();
              if (answer.result_int() != 200) {
                ptp->refused = fmt::format("{} {}", answer.result_int(), std::string(answer.reason()));
                return done(http::error::bad_status);
              }
              secure();
            });
          });
        };
        resolverp->async_resolve(first.host, first.port, [=](ErrorCode e, tcp::resolver::results_type results) {
          if (e) return done(e);
          beast::get_lowest_layer(connp->ws()).async_connect(results, [=](ErrorCode e2, const tcp::endpoint& ep) {
            if (e2) return done(e2);
            connp->remote = JoinHostPort(ep.address().to_string(), std::to_string(ep.port()));
            if (ptp) return tunnel();
            secure();
          });
        });
      },
      std::nullopt, &ctx,
      [connp, resolverp] {
        resolverp->cancel();
        ErrorCode ignored;
        beast::get_lowest_layer(connp->ws()).socket().close(ignored);
      },
      nullptr);
  // The operation has ended; its last handlers (and an abort) may still be
  // unwinding on the I/O thread: wait for them before what they use goes away.
  RunOnIO(*io, [] {});
  if (ec && pt && !pt->refused.empty() && !ctx.Err()) {
    return std::unexpected(errors::Errorf("proxyconnect tcp: {}", pt->refused));
  }
  if (ec) {
    std::string status;
    if (res->result_int() != 0) status = fmt::format("{} {}", res->result_int(), std::string(res->reason()));
    std::string why = ctx.Err() ? ctx.Err().Message() : Lowered(ec.message());
    if constexpr (kTLS) {
      long verified = SSL_get_verify_result(conn->transport().native_handle());
      if (stage == "tls" && !ctx.Err() && verified != X509_V_OK) {
        why = fmt::format("failed to verify certificate: {}", X509_verify_cert_error_string(verified));
      }
    }
    Error dialErr = ec == websocket::error::upgrade_declined ? errors::New("websocket: bad handshake")
                                                             : errors::Errorf("{}: {}", stage, why);
    if (status.empty()) return std::unexpected(dialErr);
    return std::unexpected(errors::Wrap(dialErr, fmt::format("{} (HTTP status {})", dialErr.Message(), status)));
  }
  return std::shared_ptr<wsConn>(conn);
}

// The dialer of one client over Next, on the client's own I/O thread.
template <class Next>
class beastDialer final : public wsDialer {
 public:
  explicit beastDialer(std::shared_ptr<net::ssl::context> tls = nullptr) : io_(NewWSIO()), tls_(std::move(tls)) {}
  Result<std::shared_ptr<wsConn>> Dial(const wsURL& u, const Header& headers, std::int64_t readLimit,
                                       const Context& ctx) override {
    if constexpr (std::is_same_v<Next, tlsStream>) {
      return DialWith<Next>(io_, u, headers, readLimit, ctx, *tls_);
    } else {
      return DialWith<Next>(io_, u, headers, readLimit, ctx);
    }
  }

 private:
  std::shared_ptr<wsIO> io_;
  std::shared_ptr<net::ssl::context> tls_;
};

}  // namespace
}  // namespace zelo::rpc
