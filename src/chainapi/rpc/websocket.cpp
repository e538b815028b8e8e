// Boost.Beast lives in this file alone: it is slow to compile.
#include "chainapi/rpc/websocket.h"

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
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "base/text.h"
#include "chainapi/rpc/handler.h"
#include "chainapi/rpc/http.h"
#include "chainapi/rpc/json.h"
#include "chainapi/rpc/stream.h"

namespace zelo::rpc {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using ErrorCode = beast::error_code;

// One I/O thread, shared by a client's websocket connections. After running a
// handler it keeps looking for more work for a short while before it sleeps: the
// operations of one call follow each other closely, and waking the thread costs
// more than the look.
struct wsIO {
  net::io_context ioc{1};
  net::executor_work_guard<net::io_context::executor_type> work{ioc.get_executor()};
  std::thread thread;
  wsIO() : thread([this] { run(); }) {}
  void run() {
    for (;;) {
      spinUntil([&] { return ioc.poll() != 0 || ioc.stopped(); });
      if (ioc.stopped() || (ioc.run_one() == 0 && ioc.stopped())) return;
    }
  }
  ~wsIO() {
    work.reset();
    ioc.stop();
    thread.join();
  }
};

// A new wsIO. Dials drain the I/O thread before they return, so its last owner
// lets go on another thread, which joins it. Should a handler on the I/O thread
// ever be the last owner, the context must not be destroyed under its own run
// loop: another thread then waits for the loop to end and destroys it.
std::atomic<int> endedDetached{0};

std::shared_ptr<wsIO> NewWSIO() {
  return std::shared_ptr<wsIO>(new wsIO, [](wsIO* io) {
    if (io->thread.get_id() == std::this_thread::get_id()) {
      endedDetached.fetch_add(1, std::memory_order_relaxed);
      std::thread([io] { delete io; }).detach();
    } else {
      delete io;
    }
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
  // A write ends within microseconds: look for its end before sleeping.
  spinUntil([&] { return st->ready.load(std::memory_order_acquire); });
  bool aborted = false;
  std::unique_lock lock(st->mu);
  for (;;) {
    auto until = Clock::now() + std::chrono::milliseconds(ctx ? 10 : 60000);
    if (deadline && *deadline < until) until = *deadline;
    if (st->cv.wait_until(lock, until, [&] { return st->ready.load(std::memory_order_relaxed); })) return st->ec;
    if (aborted) continue;
    bool late = deadline && Clock::now() >= *deadline;
    if (late || (ctx && ctx->Done())) {
      if (late && timedOut) *timedOut = true;
      aborted = true;
      net::post(io.ioc, abort);
    }
  }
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

std::string Lowered(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<std::string> Unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    int hi = i + 2 < s.size() ? HexValue(s[i + 1]) : -1;
    int lo = i + 2 < s.size() ? HexValue(s[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      return std::unexpected(errors::Errorf("invalid URL escape {}", base::Quote(s.substr(i, std::min<std::size_t>(3, s.size() - i)))));
    }
    out += static_cast<char>(hi << 4 | lo);
    i += 2;
  }
  return out;
}

// Escapes user information as URLs write it: everything but letters, digits,
// "-_.~" and "$&+,;=" is percent-encoded.
std::string EscapeUserInfo(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view("-_.~$&+,;=").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string Base64(std::string_view s) {
  std::string out(4 * ((s.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

struct wsURL {
  std::string scheme, userinfo, host, port, hostHeader, target, dialURL;
  bool hasUser = false;
  std::string user, password;  // the user information unescaped
};

Result<wsURL> ParseWSURL(std::string_view endpoint) {
  auto bad = [&](std::string_view why) {
    return std::unexpected(errors::Errorf("parse {}: {}", base::Quote(endpoint), why));
  };
  wsURL u;
  auto colon = endpoint.find("://");
  if (colon == std::string_view::npos) return bad("missing authority");
  u.scheme = lowerASCII(endpoint.substr(0, colon));
  std::string_view rest = endpoint.substr(colon + 3);
  std::size_t authEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authEnd);
  std::string_view tail = authEnd == std::string_view::npos ? std::string_view() : rest.substr(authEnd);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view info = authority.substr(0, at);
    authority = authority.substr(at + 1);
    auto sep = info.find(':');
    auto user = Unescape(info.substr(0, sep));
    if (!user) return bad(user.error().Message());
    u.hasUser = true;
    u.user = *user;
    u.userinfo = EscapeUserInfo(*user);
    if (sep != std::string_view::npos) {
      auto pass = Unescape(info.substr(sep + 1));
      if (!pass) return bad(pass.error().Message());
      u.password = *pass;
      u.userinfo += ':' + EscapeUserInfo(*pass);
    }
  }
  u.hostHeader.assign(authority);
  std::string_view hostPart = authority;
  std::string_view portPart;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return bad("missing ']' in host");
    hostPart = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') portPart = authority.substr(close + 2);
  } else if (auto c = authority.rfind(':'); c != std::string_view::npos) {
    hostPart = authority.substr(0, c);
    portPart = authority.substr(c + 1);
  }
  for (char c : portPart) {
    if (c < '0' || c > '9') return bad(fmt::format("invalid port {} after host", base::Quote(std::string(":") += portPart)));
  }
  u.host.assign(hostPart);
  u.port = portPart.empty() ? (u.scheme == "wss" ? "443" : "80") : std::string(portPart);
  std::string_view target = tail.substr(0, tail.find('#'));
  u.target = target.empty() || target.front() == '?' ? "/" + std::string(target) : std::string(target);
  u.dialURL = u.scheme + "://" + u.hostHeader + std::string(tail);
  return u;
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

// A websocket connection as a stream of messages, whatever carries it.
class wsConn : public Conn {
 public:
  Result<std::size_t> Read(char*, std::size_t) override { return std::unexpected(errors::New("websocket: use ReadMessage")); }
  virtual Result<std::string> ReadMessage() = 0;
  virtual void Ping() = 0;
  // Reads fail once the deadline passes (none: no deadline).
  virtual void SetReadDeadline(std::optional<Clock::time_point> at) = 0;
  // f runs on the I/O thread for each pong that arrives.
  virtual void OnPong(std::function<void()> f) = 0;

  std::string remote;
};

// A websocket over Next: a TCP stream (ws) or TLS over one (wss).
template <class Next>
class wsStreamConn final : public wsConn {
 public:
  template <class... Args>
  explicit wsStreamConn(std::shared_ptr<wsIO> io, Args&&... args)
      : io_(std::move(io)), ws_(io_->ioc, std::forward<Args>(args)...), readTimer_(io_->ioc) {}
  ~wsStreamConn() override { (void)Close(); }

  websocket::stream<quickTeardown<Next>>& ws() { return ws_; }
  // The transport under the websocket: a TCP stream, or TLS over one.
  Next& transport() { return ws_.next_layer().next_layer(); }

  Result<std::string> ReadMessage() override {
    if (closed_.load()) return std::unexpected(ErrClosed);
    beast::flat_buffer buf;
    ErrorCode ec = RunOp(
        *io_, [this, &buf](auto done) { ws_.async_read(buf, [done](ErrorCode e, std::size_t) { done(e); }); },
        std::nullopt, nullptr, [] {}, nullptr);
    if (ec) {
      if (readTimedOut_.load()) return std::unexpected(ErrTimeout);
      if (closed_.load()) return std::unexpected(ErrClosed);
      if (ec == websocket::error::closed || ec == net::error::eof) return std::unexpected(errors::ErrEOF);
      return std::unexpected(errors::Errorf("websocket: {}", ec.message()));
    }
    return beast::buffers_to_string(buf.data());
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
  std::mutex mu_;
  std::optional<Clock::time_point> deadline_;
};

using tlsStream = beast::ssl_stream<beast::tcp_stream>;

class websocketCodec : public jsonCodec {
 public:
  websocketCodec(std::shared_ptr<wsConn> conn, PeerInfo info, wsDurations durations)
      : jsonCodec(
            conn,
            [c = conn.get()](std::string_view json, bool) {
              std::string text(json);
              text += '\n';
              return c->Write(text.data(), text.size());
            },
            [c = conn.get()]() -> Result<std::string> {
              auto msg = c->ReadMessage();
              if (!msg) return std::unexpected(msg.error());
              auto v = ScanValue(*msg);
              if (!v) return std::unexpected(v.error());
              return std::string(*v);
            }),
        ws_(std::move(conn)),
        info_(std::move(info)),
        durations_(durations) {
    ws_->OnPong([this] {
      std::lock_guard lock(pingMu_);
      pongReceived_ = true;
      pingCv_.notify_all();
    });
    pingTask_ = std::thread([this] { pingLoop(); });
  }
  ~websocketCodec() override { close(); }

  Error writeJSON(const Context& ctx, std::string_view json, bool isErrorResponse) override {
    Error err = jsonCodec::writeJSON(ctx, json, isErrorResponse);
    if (!err) {
      std::lock_guard lock(pingMu_);
      pingReset_ = true;
      pingCv_.notify_all();
    }
    return err;
  }

  void close() override {
    jsonCodec::close();
    {
      std::lock_guard lock(pingMu_);
      stop_ = true;
      pingCv_.notify_all();
    }
    std::lock_guard lock(joinMu_);
    if (pingTask_.joinable()) pingTask_.join();
  }

  PeerInfo peerInfo() const override { return info_; }

 private:
  void pingLoop() {
    std::unique_lock lock(pingMu_);
    auto next = Clock::now() + durations_.pingInterval;
    for (;;) {
      pingCv_.wait_until(lock, next, [&] { return stop_ || pingReset_ || pongReceived_; });
      if (stop_) return;
      if (pingReset_) {
        pingReset_ = false;
        next = Clock::now() + durations_.pingInterval;
        continue;
      }
      if (pongReceived_) {
        pongReceived_ = false;
        ws_->SetReadDeadline(std::nullopt);
        continue;
      }
      if (Clock::now() < next) continue;
      lock.unlock();
      {
        std::lock_guard enc(encMu_);
        (void)ws_->SetWriteDeadline(Clock::now() + durations_.pingWriteTimeout);
        ws_->Ping();
        ws_->SetReadDeadline(Clock::now() + durations_.pongTimeout);
      }
      lock.lock();
      next = Clock::now() + durations_.pingInterval;
    }
  }

  std::shared_ptr<wsConn> ws_;
  PeerInfo info_;
  wsDurations durations_;
  std::mutex pingMu_;
  std::condition_variable pingCv_;
  bool stop_ = false, pingReset_ = false, pongReceived_ = false;
  std::mutex joinMu_;
  std::thread pingTask_;
};

// The TLS settings of a client's wss connections: TLS 1.2 or later, and a peer
// certificate that chains to the system's trust store (the SSL_CERT_FILE and
// SSL_CERT_DIR environment variables replace its file and directory).
Result<std::shared_ptr<net::ssl::context>> NewTLSContext() {
  auto tls = std::make_shared<net::ssl::context>(net::ssl::context::tls_client);
  ErrorCode ec;
  tls->set_default_verify_paths(ec);
  if (!ec) tls->set_verify_mode(net::ssl::verify_peer, ec);
  if (ec) return std::unexpected(errors::Errorf("tls: {}", Lowered(ec.message())));
  SSL_CTX_set_min_proto_version(tls->native_handle(), TLS1_2_VERSION);
  return tls;
}

// Names the host to the server (SNI, not for an address) and makes the
// certificate check require that the certificate is the host's.
void ExpectHost(tlsStream& tls, const std::string& host) {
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

// host:port, with an IPv6 address in brackets.
std::string JoinHostPort(const std::string& host, const std::string& port) {
  return host.find(':') != std::string::npos ? "[" + host + "]:" + port : host + ":" + port;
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
Result<std::shared_ptr<proxyTunnel>> ProxyFor(const wsURL& u) {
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
Result<std::shared_ptr<ServerCodec>> Dial(const std::shared_ptr<wsIO>& io, const wsURL& u, const Header& headers,
                                          std::int64_t readLimit, wsDurations durations, const Context& ctx,
                                          StreamArgs&&... streamArgs) {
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
  auto* stagep = &stage;
  ErrorCode ec = RunOp(
      *io,
      [conn, resolver, res, u, stagep, pt, first](auto done) {
        auto upgrade = [=] {
          *stagep = "websocket";
          conn->ws().async_handshake(*res, u.hostHeader, u.target, [=](ErrorCode e) { done(e); });
        };
        auto secure = [=] {
          if constexpr (kTLS) {
            *stagep = "tls";
            conn->transport().async_handshake(net::ssl::stream_base::client, [=](ErrorCode e) {
              if (e) return done(e);
              upgrade();
            });
          } else {
            upgrade();
          }
        };
        auto tunnel = [=] {
          *stagep = "proxyconnect tcp";
          auto& sock = beast::get_lowest_layer(conn->ws());
          http::async_write(sock, pt->req, [=, &sock](ErrorCode e, std::size_t) {
            if (e) return done(e);
            http::async_read_header(sock, pt->buf, pt->parser, [=](ErrorCode e2, std::size_t) {
              if (e2) return done(e2);
              const auto& answer = pt->parser.get();
              if (answer.result_int() != 200) {
                pt->refused = fmt::format("{} {}", answer.result_int(), std::string(answer.reason()));
                return done(http::error::bad_status);
              }
              secure();
            });
          });
        };
        resolver->async_resolve(first.host, first.port, [=](ErrorCode e, tcp::resolver::results_type results) {
          if (e) return done(e);
          beast::get_lowest_layer(conn->ws()).async_connect(results, [=](ErrorCode e2, const tcp::endpoint& ep) {
            if (e2) return done(e2);
            conn->remote = JoinHostPort(ep.address().to_string(), std::to_string(ep.port()));
            if (pt) return tunnel();
            secure();
          });
        });
      },
      std::nullopt, &ctx,
      [conn, resolver] {
        resolver->cancel();
        ErrorCode ignored;
        beast::get_lowest_layer(conn->ws()).socket().close(ignored);
      },
      nullptr);
  // The dial's handlers share the connection. Were the I/O thread to drop the last
  // of them after the caller let go, the connection and then the I/O thread itself
  // would end on that thread, which cannot join itself: wait for them to finish.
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
  PeerInfo info;
  info.Transport = "ws";
  info.RemoteAddr = conn->remote;
  info.HTTP.Host = u.dialURL;
  if (auto it = headers.find("Origin"); it != headers.end() && !it->second.empty()) info.HTTP.Origin = it->second[0];
  if (auto it = headers.find("User-Agent"); it != headers.end() && !it->second.empty()) {
    info.HTTP.UserAgent = it->second[0];
  }
  return std::shared_ptr<ServerCodec>(std::make_shared<websocketCodec>(conn, std::move(info), durations));
}

}  // namespace

int wsIOsEndedDetached() { return endedDetached.load(std::memory_order_relaxed); }

Result<std::pair<std::string, Header>> wsClientHeaders(std::string_view endpoint, std::string_view origin) {
  auto u = ParseWSURL(endpoint);
  if (!u) return std::unexpected(u.error());
  Header h;
  if (!origin.empty()) h["Origin"] = {std::string(origin)};
  if (!u->userinfo.empty()) h["Authorization"] = {"Basic " + Base64(u->userinfo)};
  return std::pair{u->dialURL, std::move(h)};
}

Result<connectFunc> newClientTransportWS(std::string endpoint, const clientConfig& cfg, std::int64_t readLimit,
                                         wsDurations durations) {
  auto dial = wsClientHeaders(endpoint, "");
  if (!dial) return std::unexpected(dial.error());
  auto u = ParseWSURL(dial->first);
  if (!u) return std::unexpected(u.error());
  Header headers = std::move(dial->second);
  for (const auto& [name, values] : cfg.httpHeaders) headers[name] = values;
  if (readLimit < 0) readLimit = wsDefaultReadLimit;
  std::shared_ptr<net::ssl::context> tls;
  if (u->scheme == "wss") {
    auto made = NewTLSContext();
    if (!made) return std::unexpected(made.error());
    tls = std::move(*made);
  }
  auto io = NewWSIO();
  return connectFunc([io, tls, u = std::move(*u), headers, auth = cfg.httpAuth, readLimit,
                      durations](const Context& ctx) -> Result<std::shared_ptr<ServerCodec>> {
    Header h = headers;
    if (auth) {
      if (Error err = auth(h)) return std::unexpected(err);
    }
    if (tls) return Dial<tlsStream>(io, u, h, readLimit, durations, ctx, *tls);
    return Dial<beast::tcp_stream>(io, u, h, readLimit, durations, ctx);
  });
}

}  // namespace zelo::rpc
