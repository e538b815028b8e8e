// Beast's side of the websocket transport: the I/O thread, the blocking wrappers
// of its asynchronous operations, the websocket over a stream, and the dial (TCP,
// proxy tunnel, TLS, upgrade). Included only by the sources that instantiate it,
// a part of one stream each, so that no source compiles much of Beast at once:
//   websocket_tcp.cpp, websocket_tls.cpp          the dial (resolve, connect, TLS
//                                                 handshake) and the dialer
//   websocket_tcp_conn.cpp, websocket_tls_conn.cpp the connection's reads, writes,
//                                                 pings and close (wsStreamConn,
//                                                 instantiated explicitly)
//   websocket_tcp_upgrade.cpp, websocket_tls_upgrade.cpp  the websocket upgrade
//   websocket_tunnel.cpp                          the proxy tunnel (plain TCP
//                                                 under either stream)
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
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
// Short names for this header's users; the types they name are the libraries'.
namespace {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using beastError = beast::error_code;
}  // namespace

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
beastError RunOp(wsIO& io, Initiate initiate, std::optional<Clock::time_point> deadline, const Context* ctx,
                const std::function<void()>& abort, bool* timedOut) {
  struct opState {
    std::atomic<bool> ready{false};
    beastError ec;
    std::mutex mu;
    std::condition_variable cv;
  };
  auto st = std::make_shared<opState>();
  net::post(io.ioc, [initiate = std::move(initiate), st]() mutable {
    initiate([st](beastError ec) {
      {
        std::lock_guard lock(st->mu);
        st->ec = ec;
        st->ready.store(true, std::memory_order_release);
      }
      // Woken under the lock, the waiter would only wait for it again; st lives
      // as long as this handler.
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
    beastError ignored;
    auto& sock = beast::get_lowest_layer(s.next_).socket();
    sock.shutdown(tcp::socket::shutdown_both, ignored);
    sock.close(ignored);
    net::post(s.get_executor(), beast::bind_front_handler(std::forward<Handler>(handler), beastError{}));
  }

 private:
  Next next_;
};

// A websocket over Next: a TCP stream (ws) or TLS over one (wss). Its members are
// defined below and instantiated once per stream, in websocket_tcp.cpp and
// websocket_tls_conn.cpp; the dial only constructs it and drives its handshakes.
template <class Next>
class wsStreamConn final : public wsConn {
 public:
  wsStreamConn(std::shared_ptr<wsIO> io, Next transport);
  ~wsStreamConn() override;

  websocket::stream<quickTeardown<Next>>& ws() { return ws_; }
  // The transport under the websocket: a TCP stream, or TLS over one.
  Next& transport() { return ws_.next_layer().next_layer(); }

  // Messages are read by a loop on the I/O thread that reads the next one as soon as
  // there is room for it (kReadAhead): a message then waits for its reader instead
  // of the I/O thread waiting to be asked.
  Result<std::string> ReadMessage() override;
  Error Write(const char* data, std::size_t n) override;
  void Ping() override;
  void SetReadDeadline(std::optional<Clock::time_point> at) override;
  void OnPong(std::function<void()> f) override;
  Error Close() override;
  Error SetWriteDeadline(std::optional<Clock::time_point> deadline) override;

 private:
  std::optional<Clock::time_point> deadline();
  // On the I/O thread: reads the next message into the queue.
  void readNext();
  void shutSocket();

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
    beastError err;
  };
  Guarded<readState> reads_;
  std::condition_variable readCv_;
  beast::flat_buffer readBuf_;  // the I/O thread's alone
  std::mutex mu_;
  std::optional<Clock::time_point> deadline_;
};

extern template class wsStreamConn<beast::tcp_stream>;
extern template class wsStreamConn<tlsStream>;

template <class Next>
wsStreamConn<Next>::wsStreamConn(std::shared_ptr<wsIO> io, Next transport)
    : io_(std::move(io)), ws_(std::move(transport)), readTimer_(io_->ioc) {}

template <class Next>
wsStreamConn<Next>::~wsStreamConn() {
  (void)Close();
  // The read loop's last read ends with the closed socket; it uses this object.
  auto r = reads_.Lock();
  r.Wait(readCv_, [](const readState& st) { return !st.inflight; });
}

template <class Next>
Result<std::string> wsStreamConn<Next>::ReadMessage() {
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
  beastError ec = r->err;
  r.Unlock();
  if (readTimedOut_.load()) return std::unexpected(ErrTimeout);
  if (closed_.load()) return std::unexpected(ErrClosed);
  if (ec == websocket::error::closed || ec == net::error::eof) return std::unexpected(errors::ErrEOF);
  return std::unexpected(errors::Errorf("websocket: {}", ec.message()));
}

template <class Next>
Error wsStreamConn<Next>::Write(const char* data, std::size_t n) {
  if (closed_.load()) return ErrClosed;
  bool timedOut = false;
  beastError ec = RunOp(
      *io_,
      [this, data, n](auto done) {
        ws_.text(true);
        ws_.async_write(net::buffer(data, n), [done](beastError e, std::size_t) { done(e); });
      },
      deadline(), nullptr, [this] { shutSocket(); }, &timedOut);
  if (timedOut) return ErrTimeout;
  if (ec) return closed_.load() ? ErrClosed : errors::Errorf("websocket: {}", ec.message());
  return {};
}

template <class Next>
void wsStreamConn<Next>::Ping() {
  if (closed_.load()) return;
  RunOp(
      *io_, [this](auto done) { ws_.async_ping({}, [done](beastError e) { done(e); }); }, deadline(), nullptr,
      [this] { shutSocket(); }, nullptr);
}

template <class Next>
void wsStreamConn<Next>::SetReadDeadline(std::optional<Clock::time_point> at) {
  net::post(io_->ioc, [this, at] {
    readTimer_.cancel();
    if (!at) return;
    readTimer_.expires_at(*at);
    readTimer_.async_wait([this](beastError ec) {
      if (ec) return;
      readTimedOut_ = true;
      shutSocket();
    });
  });
}

template <class Next>
void wsStreamConn<Next>::OnPong(std::function<void()> f) {
  ws_.control_callback([f = std::move(f)](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::pong) f();
  });
}

template <class Next>
Error wsStreamConn<Next>::Close() {
  if (closed_.exchange(true)) return {};
  RunOnIO(*io_, [this] {
    readTimer_.cancel();
    shutSocket();
  });
  return {};
}

template <class Next>
Error wsStreamConn<Next>::SetWriteDeadline(std::optional<Clock::time_point> deadline) {
  std::lock_guard lock(mu_);
  deadline_ = deadline;
  return {};
}

template <class Next>
std::optional<Clock::time_point> wsStreamConn<Next>::deadline() {
  std::lock_guard lock(mu_);
  return deadline_;
}

template <class Next>
void wsStreamConn<Next>::readNext() {
  ws_.async_read(readBuf_, [this](beastError ec, std::size_t) {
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
        // The pending read keeps the destructor waiting, so this object outlives
        // the lock: the reader is woken once it is free to take it.
        r.Unlock();
        readCv_.notify_all();
        return;
      }
      r->inflight = false;
    }
    // No read is pending any more: the destructor may go on as soon as the lock
    // is free, so the reader is woken under it.
    readCv_.notify_all();
  });
}

template <class Next>
void wsStreamConn<Next>::shutSocket() {
  beastError ignored;
  auto& sock = beast::get_lowest_layer(ws_).socket();
  sock.shutdown(tcp::socket::shutdown_both, ignored);
  sock.close(ignored);
}

// Names the host to the server (SNI, not for an address) and makes the
// certificate check require that the certificate is the host's.
inline void ExpectHost(tlsStream& tls, const std::string& host) {
  SSL* ssl = tls.native_handle();
  beastError notAddress;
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

// The steps of a dial that instantiate most of Beast, each compiled in a source of
// its own and called with the step's end.
using stepDone = std::function<void(beastError)>;
// The CONNECT request to the proxy and its answer, over the TCP stream under the
// websocket; a status other than 200 ends it with http::error::bad_status and the
// status in pt.refused (websocket_tunnel.cpp).
void AsyncTunnel(beast::tcp_stream& sock, proxyTunnel& pt, stepDone done);
// The websocket upgrade on a connected (and, for wss, secured) transport; res gets
// the server's answer (websocket_tcp_upgrade.cpp, websocket_tls_upgrade.cpp).
void AsyncUpgrade(wsStreamConn<beast::tcp_stream>& conn, websocket::response_type& res, const wsURL& u,
                  stepDone done);
void AsyncUpgrade(wsStreamConn<tlsStream>& conn, websocket::response_type& res, const wsURL& u, stepDone done);

template <class Next>
Result<std::shared_ptr<wsConn>> DialWith(const std::shared_ptr<wsIO>& io, const wsURL& u, const Header& headers,
                                         std::int64_t readLimit, const Context& ctx, Next transport) {
  auto proxied = ProxyFor(u);
  if (!proxied) return std::unexpected(proxied.error());
  std::shared_ptr<proxyTunnel> pt = std::move(*proxied);
  constexpr bool kTLS = std::is_same_v<Next, tlsStream>;
  auto conn = std::make_shared<wsStreamConn<Next>>(io, std::move(transport));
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
  beastError ec = RunOp(
      *io,
      [connp, resolverp, resp, u, stagep, ptp, first](auto done) {
        auto upgrade = [=] {
          *stagep = "websocket";
          AsyncUpgrade(*connp, *resp, u, done);
        };
        auto secure = [=] {
          if constexpr (kTLS) {
            *stagep = "tls";
            connp->transport().async_handshake(net::ssl::stream_base::client, [=](beastError e) {
              if (e) return done(e);
              upgrade();
            });
          } else {
            upgrade();
          }
        };
        auto tunnel = [=] {
          *stagep = "proxyconnect tcp";
          AsyncTunnel(beast::get_lowest_layer(connp->ws()), *ptp, [=](beastError e) {
            if (e) return done(e);
            secure();
          });
        };
        resolverp->async_resolve(first.host, first.port, [=](beastError e, tcp::resolver::results_type results) {
          if (e) return done(e);
          beast::get_lowest_layer(connp->ws()).async_connect(results, [=](beastError e2, const tcp::endpoint& ep) {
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
        beastError ignored;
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
      return DialWith<Next>(io_, u, headers, readLimit, ctx, tlsStream(io_->ioc, *tls_));
    } else {
      return DialWith<Next>(io_, u, headers, readLimit, ctx, beast::tcp_stream(io_->ioc));
    }
  }

 private:
  std::shared_ptr<wsIO> io_;
  std::shared_ptr<net::ssl::context> tls_;
};

}  // namespace zelo::rpc
