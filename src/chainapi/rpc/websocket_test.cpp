#include "chainapi/rpc/websocket.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "chainapi/rpc/client.h"
#include "chainapi/rpc/stream.h"

namespace zelo::rpc {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using json = nlohmann::json;
using namespace std::chrono_literals;

// A listener on a loopback port whose thread serves one connection at a time with
// the given handler. Destruction stops accepting, ends every tracked socket (each
// accepted one, and those the handler tracks) and joins the thread; declare it
// after the members its handler uses, so that it goes first.
class loopbackListener {
 public:
  explicit loopbackListener(std::function<void(tcp::socket&)> handle) : handle_(std::move(handle)) {
    acceptor_.open(tcp::v4());
    acceptor_.bind({net::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    thread_ = std::thread([this] { serve(); });
  }
  ~loopbackListener() {
    stop_ = true;
    beast::error_code ec;
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    acceptor_.close(ec);
    {
      std::lock_guard lock(mu_);
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }
  net::io_context& ioc() { return ioc_; }
  bool stopping() const { return stop_; }
  // Adds s to the sockets that destruction ends, or takes it away.
  void track(tcp::socket& s, bool open) {
    std::lock_guard lock(mu_);
    if (open) {
      open_.push_back(s.native_handle());
      if (stop_) ::shutdown(s.native_handle(), SHUT_RDWR);
    } else {
      std::erase(open_, s.native_handle());
    }
  }

 private:
  void serve() {
    while (!stop_) {
      beast::error_code ec;
      tcp::socket sock(ioc_);
      acceptor_.accept(sock, ec);
      if (ec) return;
      track(sock, true);
      handle_(sock);
      track(sock, false);
    }
  }

  std::function<void(tcp::socket&)> handle_;
  net::io_context ioc_;
  tcp::acceptor acceptor_{ioc_};
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<int> open_;
  std::thread thread_;
};

// A websocket peer on a loopback port, serving one connection at a time; over TLS
// when given a server context.
class wsPeer {
 public:
  enum Mode { echo, refuse, silent };

  explicit wsPeer(Mode mode, std::size_t answerPad = 0, net::ssl::context* tls = nullptr)
      : mode_(mode), pad_(answerPad), tls_(tls) {}
  std::string url(std::string_view userinfo = "", std::string_view host = "127.0.0.1") const {
    return std::string(tls_ ? "wss://" : "ws://") + std::string(userinfo) + std::string(host) + ":" +
           std::to_string(port()) + "/rpc";
  }
  http::request<http::string_body> request() {
    std::lock_guard lock(mu_);
    return req_;
  }
  // The server name the last TLS client sent.
  std::string serverName() {
    std::lock_guard lock(mu_);
    return sni_;
  }
  int pings() const { return pings_; }
  int port() const { return listener_.port(); }

 private:
  void serve(tcp::socket& sock) {
    if (!tls_) return handle(sock);
    beast::error_code ec;
    net::ssl::stream<tcp::socket&> tls(sock, *tls_);
    tls.handshake(net::ssl::stream_base::server, ec);
    {
      std::lock_guard lock(mu_);
      const char* name = SSL_get_servername(tls.native_handle(), TLSEXT_NAMETYPE_host_name);
      sni_ = name ? name : "";
    }
    if (!ec) handle(tls);
  }

  template <class Stream>
  void handle(Stream& stream) {
    beast::error_code ec;
    beast::flat_buffer buf;
    http::request<http::string_body> req;
    http::read(stream, buf, req, ec);
    if (ec) return;
    {
      std::lock_guard lock(mu_);
      req_ = req;
    }
    if (mode_ == refuse) {
      http::response<http::string_body> res{http::status::not_found, req.version()};
      res.body() = "404 page not found\n";
      res.prepare_payload();
      http::write(stream, res, ec);
      return;
    }
    websocket::stream<Stream&> ws(stream);
    ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::ping) ++pings_;
    });
    ws.accept(req, ec);
    if (ec) return;
    if (mode_ == silent) {
      while (!listener_.stopping()) std::this_thread::sleep_for(10ms);
      return;
    }
    for (;;) {
      beast::flat_buffer msg;
      ws.read(msg, ec);
      if (ec) return;
      json m = json::parse(beast::buffers_to_string(msg.data()));
      json answer = {{"jsonrpc", "2.0"}, {"id", m["id"]}, {"result", std::string(pad_, 'x')}};
      ws.text(true);
      ws.write(net::buffer(answer.dump()), ec);
      if (ec) return;
    }
  }

  Mode mode_;
  std::size_t pad_;
  net::ssl::context* tls_;
  std::atomic<int> pings_{0};
  std::mutex mu_;
  http::request<http::string_body> req_;
  std::string sni_;
  loopbackListener listener_{[this](tcp::socket& sock) { serve(sock); }};  // last: stops first
};

// A self-signed certificate for the given subject alternative names
// ("DNS:localhost,IP:127.0.0.1"), made with a fresh P-256 key.
struct selfSigned {
  std::string certPEM, keyPEM;

  explicit selfSigned(const char* names) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("zelo test peer"), -1,
                               -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, names}, {NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    X509_sign(cert, key, EVP_sha256());
    certPEM = ToPEM([&](BIO* b) { return PEM_write_bio_X509(b, cert); });
    keyPEM = ToPEM([&](BIO* b) { return PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
    X509_free(cert);
    EVP_PKEY_free(key);
  }

  // A server context that presents this certificate.
  std::unique_ptr<net::ssl::context> Server() const {
    auto ctx = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
    ctx->use_certificate(net::buffer(certPEM), net::ssl::context::pem);
    ctx->use_private_key(net::buffer(keyPEM), net::ssl::context::pem);
    return ctx;
  }

 private:
  template <class Write>
  static std::string ToPEM(Write write) {
    BIO* b = BIO_new(BIO_s_mem());
    EXPECT_EQ(write(b), 1);
    char* data = nullptr;
    long n = BIO_get_mem_data(b, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(b);
    return out;
  }
};

// Points the system trust store at one file (and an empty directory) while it lives.
class trustStore {
 public:
  explicit trustStore(const std::string& pem) {
    char tmpl[] = "/tmp/zelo-wss-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    file_ = dir_ + "/trusted.pem";
    std::ofstream(file_) << pem;
    ::setenv("SSL_CERT_FILE", file_.c_str(), 1);
    ::setenv("SSL_CERT_DIR", dir_.c_str(), 1);
  }
  ~trustStore() {
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");
    std::remove(file_.c_str());
    ::rmdir(dir_.c_str());
  }

 private:
  std::string dir_, file_;
};

Result<std::shared_ptr<Client>> DialWS(const std::string& url, std::int64_t readLimit = -1, wsDurations d = {}) {
  auto connect = newClientTransportWS(url, clientConfig{}, readLimit, d);
  if (!connect) return std::unexpected(connect.error());
  return newClient(Context(), *connect, clientConfig{});
}

// A call bounded by a deadline, so a fault fails instead of hanging.
Error BoundedCall(Client& c, std::string* out, std::string_view method) {
  auto [ctx, cancel] = Context::WithTimeout(Context(), 10s);
  Error err = c.CallContext(ctx, out, method);
  cancel();
  return err;
}

TEST(Websocket, HandshakeHeadersAndBasicAuthorisation) {
  wsPeer peer(wsPeer::echo);
  {
    auto c = DialWS(peer.url("user:p@ss@"));
    ASSERT_TRUE(c) << c.error().Message();
    std::string out;
    ASSERT_FALSE(BoundedCall(**c, &out, "eth_chainId"));
    auto req = peer.request();
    EXPECT_EQ(req[http::field::authorization], "Basic dXNlcjpwJTQwc3M=");  // user:p%40ss
    EXPECT_EQ(req.count(http::field::origin), 0u);
    EXPECT_EQ(req.target(), "/rpc");
    EXPECT_EQ(req[http::field::host], "127.0.0.1:" + std::to_string(peer.port()));
  }
  auto plain = DialWS(peer.url());
  ASSERT_TRUE(plain);
  std::string out;
  ASSERT_FALSE(BoundedCall(**plain, &out, "eth_chainId"));
  EXPECT_EQ(peer.request().count(http::field::authorization), 0u);

  auto h = wsClientHeaders("ws://a%3Ab:c@host:1/x?y=1", "");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->first, "ws://host:1/x?y=1");
  EXPECT_EQ(h->second["Authorization"][0], "Basic YSUzQWI6Yw==");  // a%3Ab:c
}

TEST(Websocket, UpgradeRefusedWith404) {
  wsPeer peer(wsPeer::refuse);
  auto c = DialWS(peer.url());
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().Message(), "websocket: bad handshake (HTTP status 404 Not Found)");
}

TEST(Websocket, NoStatusWithoutAnAnswer) {
  net::io_context ioc;
  tcp::acceptor closed(ioc, {net::ip::make_address("127.0.0.1"), 0});
  std::string port = std::to_string(closed.local_endpoint().port());
  closed.close();
  auto c = DialWS("ws://127.0.0.1:" + port + "/");
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().Message(), "dial tcp 127.0.0.1:" + port + ": connection refused");
}

TEST(Websocket, ReadLimit) {
  wsPeer peer(wsPeer::echo, 200);
  auto c = DialWS(peer.url(), 100);
  ASSERT_TRUE(c);
  std::string out;
  Error err = BoundedCall(**c, &out, "eth_big");
  ASSERT_TRUE(err);
  EXPECT_NE(err, ErrDeadlineExceeded);
  auto ok = DialWS(peer.url(), 1000);
  ASSERT_TRUE(ok);
  ASSERT_FALSE(BoundedCall(**ok, &out, "eth_big"));
  EXPECT_EQ(out.size(), 200u);
}

TEST(Websocket, PingAfterIdleThatWritesPostpone) {
  wsPeer peer(wsPeer::echo);
  wsDurations d;
  d.pingInterval = 400ms;
  auto c = DialWS(peer.url(), -1, d);
  ASSERT_TRUE(c);
  std::string out;
  for (int i = 0; i < 8; ++i) {  // a write every 100 ms keeps the connection from pinging
    ASSERT_FALSE(BoundedCall(**c, &out, "eth_busy"));
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(peer.pings(), 0);
  auto until = std::chrono::steady_clock::now() + 10s;
  while (peer.pings() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_GE(peer.pings(), 1);
  ASSERT_FALSE(BoundedCall(**c, &out, "eth_stillThere"));  // the pong kept it alive
}

TEST(Websocket, MissingPongBreaksTheConnection) {
  wsPeer peer(wsPeer::silent);
  wsDurations d;
  d.pingInterval = 300ms;
  d.pongTimeout = 100ms;
  auto c = DialWS(peer.url(), -1, d);
  ASSERT_TRUE(c);
  std::string out;
  Error err = BoundedCall(**c, &out, "eth_never");
  EXPECT_EQ(err, ErrTimeout);
}

TEST(Websocket, SecureWebsocketWithATrustedCertificate) {
  selfSigned cert("DNS:localhost,IP:127.0.0.1");
  auto server = cert.Server();
  wsPeer peer(wsPeer::echo, 3, server.get());
  trustStore trusted(cert.certPEM);
  struct {
    std::string_view host, sni;
  } cases[] = {{"127.0.0.1", ""}, {"localhost", "localhost"}};  // no server name for an address
  for (const auto& tc : cases) {
    auto c = DialWS(peer.url("user:pw@", tc.host));
    ASSERT_TRUE(c) << tc.host << ": " << c.error().Message();
    std::string out;
    ASSERT_FALSE(BoundedCall(**c, &out, "eth_chainId")) << tc.host;
    EXPECT_EQ(out, "xxx");
    EXPECT_EQ(peer.serverName(), tc.sni);
    auto req = peer.request();
    EXPECT_EQ(req[http::field::authorization], "Basic dXNlcjpwdw==");  // user:pw
    EXPECT_EQ(req[http::field::host], std::string(tc.host) + ":" + std::to_string(peer.port()));
  }
  wsDurations d;  // pings and pongs cross the TLS layer beside the pending read
  d.pingInterval = 100ms;
  auto c = DialWS(peer.url(), -1, d);
  ASSERT_TRUE(c);
  auto until = std::chrono::steady_clock::now() + 10s;
  while (peer.pings() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_GE(peer.pings(), 2);
  std::string out;
  ASSERT_FALSE(BoundedCall(**c, &out, "eth_stillThere"));
}

TEST(Websocket, SecureWebsocketRefusesWhatItCannotVerify) {
  selfSigned local("DNS:localhost");
  selfSigned address("IP:127.0.0.1");
  selfSigned other("DNS:localhost,IP:127.0.0.1");
  struct {
    const selfSigned& presented;
    const selfSigned& trusted;
    std::string_view host;
    std::string want;
  } cases[] = {
      {address, other, "127.0.0.1", "tls: failed to verify certificate: self-signed certificate"},
      {local, local, "127.0.0.1", "tls: failed to verify certificate: IP address mismatch"},
      {address, address, "localhost", "tls: failed to verify certificate: hostname mismatch"},
  };
  for (const auto& tc : cases) {
    auto server = tc.presented.Server();
    wsPeer peer(wsPeer::echo, 0, server.get());
    trustStore trusted(tc.trusted.certPEM);
    auto c = DialWS(peer.url("", tc.host));
    ASSERT_FALSE(c) << tc.want;
    EXPECT_EQ(c.error().Message(), tc.want);
  }
  // Without the test's store only the system's own authorities are trusted.
  selfSigned cert("IP:127.0.0.1");
  auto server = cert.Server();
  wsPeer peer(wsPeer::echo, 0, server.get());
  auto c = DialWS(peer.url());
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().Message(), "tls: failed to verify certificate: self-signed certificate");
}

// An HTTP CONNECT proxy on a loopback port, serving one tunnel at a time. It knows
// the name peer.zelo.invalid as the loopback address; it records each request and
// answers as its mode says: a tunnel, a 407 refusal, or nothing at all.
class connectProxy {
 public:
  enum Mode { tunnel, refuse, silent };

  explicit connectProxy(Mode mode = tunnel) : mode_(mode) {}
  std::string url(std::string_view userinfo = "") const {
    return "http://" + std::string(userinfo) + "127.0.0.1:" + std::to_string(listener_.port());
  }
  // The requests received so far.
  std::vector<http::request<http::empty_body>> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  void handle(tcp::socket& client) {
    beast::error_code ec;
    beast::flat_buffer buf;
    http::request_parser<http::empty_body> parser;
    http::read(client, buf, parser, ec);
    if (ec) return;
    auto req = parser.release();
    {
      std::lock_guard lock(mu_);
      requests_.push_back(req);
    }
    if (mode_ == silent) {
      char c;
      client.read_some(net::buffer(&c, 1), ec);  // until the client gives up
      return;
    }
    std::string target(req.target());
    auto colon = target.rfind(':');
    if (mode_ == refuse || req.method() != http::verb::connect || colon == std::string::npos ||
        target.substr(0, colon) != "peer.zelo.invalid") {
      net::write(client, net::buffer(std::string_view(
                             "HTTP/1.1 407 Proxy Authentication Required\r\n"
                             "Proxy-Authenticate: Basic realm=\"zelo\"\r\nContent-Length: 0\r\n\r\n")),
                 ec);
      return;
    }
    tcp::socket upstream(listener_.ioc());
    upstream.connect({net::ip::make_address("127.0.0.1"),
                      static_cast<unsigned short>(std::stoi(target.substr(colon + 1)))},
                     ec);
    if (ec) return;
    listener_.track(upstream, true);
    net::write(client, net::buffer(std::string_view("HTTP/1.1 200 Connection established\r\n\r\n")), ec);
    if (!ec && buf.size() != 0) net::write(upstream, buf.data(), ec);
    if (!ec) {
      std::thread up([&] { pipe(client, upstream); });
      pipe(upstream, client);
      up.join();
    }
    listener_.track(upstream, false);
  }

  // Copies from one socket to the other until either ends, then ends both.
  static void pipe(tcp::socket& from, tcp::socket& to) {
    char chunk[4096];
    for (;;) {
      beast::error_code ec;
      std::size_t n = from.read_some(net::buffer(chunk), ec);
      if (ec || (net::write(to, net::buffer(chunk, n), ec), ec)) break;
    }
    ::shutdown(from.native_handle(), SHUT_RDWR);
    ::shutdown(to.native_handle(), SHUT_RDWR);
  }

  Mode mode_;
  std::mutex mu_;
  std::vector<http::request<http::empty_body>> requests_;
  loopbackListener listener_{[this](tcp::socket& client) { handle(client); }};  // last: stops first
};

// Sets the proxy environment variables while it lives (an empty value unsets one)
// and restores what was there before.
class proxyEnvironment {
 public:
  proxyEnvironment(std::string httpProxy, std::string httpsProxy, std::string noProxy = "") {
    for (const char* name : kNames) {
      const char* v = ::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
    for (auto [name, value] :
         {std::pair{"HTTP_PROXY", &httpProxy}, {"HTTPS_PROXY", &httpsProxy}, {"NO_PROXY", &noProxy}}) {
      if (!value->empty()) ::setenv(name, value->c_str(), 1);
    }
  }
  ~proxyEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }

 private:
  static constexpr const char* kNames[] = {"HTTP_PROXY", "http_proxy",   "HTTPS_PROXY",
                                           "https_proxy", "NO_PROXY", "no_proxy", "REQUEST_METHOD"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// A dial bounded by a deadline.
Result<std::shared_ptr<Client>> DialWSWithin(const std::string& url, std::chrono::milliseconds within) {
  auto connect = newClientTransportWS(url, clientConfig{}, -1, {});
  if (!connect) return std::unexpected(connect.error());
  auto [ctx, cancel] = Context::WithTimeout(Context(), within);
  auto c = newClient(ctx, *connect, clientConfig{});
  cancel();
  return c;
}

std::string PeerURL(const wsPeer& peer, std::string_view scheme = "ws") {
  return std::string(scheme) + "://peer.zelo.invalid:" + std::to_string(peer.port()) + "/rpc";
}

TEST(WebsocketProxy, CallsGoThroughTheTunnel) {
  wsPeer peer(wsPeer::echo, 2);
  connectProxy proxy;
  std::string authority = "peer.zelo.invalid:" + std::to_string(peer.port());
  struct {
    std::string httpProxy;
    std::string wantAuth;  // empty: no Proxy-Authorization
  } cases[] = {
      {proxy.url("us%3Aer:p%40ss@"), "Basic dXM6ZXI6cEBzcw=="},  // us:er:p@ss, unescaped
      {proxy.url().substr(7), ""},                                  // no scheme: http
  };
  // ws takes the http proxy; the https one would refuse the dial.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    proxyEnvironment env(cases[i].httpProxy, "socks5://127.0.0.1:1");
    auto c = DialWSWithin(PeerURL(peer), 10s);
    ASSERT_TRUE(c) << cases[i].httpProxy << ": " << c.error().Message();
    std::string out;
    ASSERT_FALSE(BoundedCall(**c, &out, "eth_chainId"));
    EXPECT_EQ(out, "xx");
    auto reqs = proxy.requests();
    ASSERT_EQ(reqs.size(), i + 1);
    const auto& req = reqs.back();
    EXPECT_EQ(req.method(), http::verb::connect);
    EXPECT_EQ(req.target(), authority);
    EXPECT_EQ(req.version(), 11u);
    EXPECT_EQ(req[http::field::host], authority);
    EXPECT_EQ(req.count(http::field::proxy_authorization), cases[i].wantAuth.empty() ? 0u : 1u);
    if (!cases[i].wantAuth.empty()) {
      EXPECT_EQ(req[http::field::proxy_authorization], cases[i].wantAuth);
    }
    EXPECT_EQ(peer.request()[http::field::host], authority);
    EXPECT_EQ(peer.request().target(), "/rpc");
  }
}

TEST(WebsocketProxy, DialErrors) {
  wsPeer peer(wsPeer::echo);
  std::string port = std::to_string(peer.port());
  connectProxy refusing(connectProxy::refuse);
  connectProxy silent(connectProxy::silent);
  struct {
    std::string name, httpProxy, httpsProxy, noProxy, url;
    std::string want;     // the whole message, or
    std::string prefix;   // its start
    std::size_t proxied;  // requests the proxy saw
    connectProxy* proxy;
  } cases[] = {
      {"refused", refusing.url(), "", "", PeerURL(peer), "proxyconnect tcp: 407 Proxy Authentication Required", "",
       1, &refusing},
      {"no proxy for the name", refusing.url(), "", "peer.zelo.invalid", PeerURL(peer), "",
       "dial tcp peer.zelo.invalid:" + port + ": ", 0, &refusing},
      {"silent proxy", silent.url(), "", "", PeerURL(peer), "proxyconnect tcp: context deadline exceeded", "", 1,
       &silent},
      {"socks", "", "socks5://127.0.0.1:1", "", PeerURL(peer, "wss"), "proxy: unsupported proxy scheme \"socks5\"",
       "", 0, &refusing},
  };
  int detached = wsIOsEndedDetached();
  for (const auto& tc : cases) {
    proxyEnvironment env(tc.httpProxy, tc.httpsProxy, tc.noProxy);
    std::size_t before = tc.proxy->requests().size();
    auto c = DialWSWithin(tc.url, tc.name == "silent proxy" ? 300ms : 10s);
    ASSERT_FALSE(c) << tc.name;
    // The caller, not the I/O thread, lets go of the failed dial's thread last.
    EXPECT_EQ(wsIOsEndedDetached(), detached) << tc.name;
    if (!tc.want.empty()) {
      EXPECT_EQ(c.error().Message(), tc.want) << tc.name;
    } else {
      EXPECT_TRUE(c.error().Message().starts_with(tc.prefix)) << tc.name << ": " << c.error().Message();
    }
    EXPECT_EQ(tc.proxy->requests().size() - before, tc.proxied) << tc.name;
  }
}

TEST(WebsocketProxy, SecureWebsocketThroughTheTunnel) {
  selfSigned cert("DNS:peer.zelo.invalid");
  auto server = cert.Server();
  wsPeer peer(wsPeer::echo, 3, server.get());
  trustStore trusted(cert.certPEM);
  connectProxy proxy;
  proxyEnvironment env("", proxy.url("user:pw@"));
  auto c = DialWSWithin(PeerURL(peer, "wss"), 10s);
  ASSERT_TRUE(c) << c.error().Message();
  std::string out;
  ASSERT_FALSE(BoundedCall(**c, &out, "eth_chainId"));
  EXPECT_EQ(out, "xxx");
  EXPECT_EQ(peer.serverName(), "peer.zelo.invalid");
  std::string authority = "peer.zelo.invalid:" + std::to_string(peer.port());
  EXPECT_EQ(peer.request()[http::field::host], authority);
  auto reqs = proxy.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target(), authority);
  EXPECT_EQ(reqs[0][http::field::proxy_authorization], "Basic dXNlcjpwdw==");  // user:pw
}

// The ws package of Node.js as the peer.
class nodePeer {
 public:
  nodePeer() {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      std::string dir = std::string(ZELO_SOURCE_DIR) + "/tools/oracle";
      if (::chdir(dir.c_str()) != 0) ::_exit(127);
      ::execlp("node", "node", "ws_peer.mjs", nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = ::fdopen(out[0], "r");
    char line[64] = {0};
    if (std::fgets(line, sizeof line, stdout_) != nullptr) port_ = std::atoi(line);
  }
  ~nodePeer() {
    ::close(stdin_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    std::fclose(stdout_);
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  FILE* stdout_ = nullptr;
  int port_ = 0;
};

TEST(Websocket, AgainstTheWsPackage) {
  nodePeer peer;
  ASSERT_GT(peer.port(), 0);
  std::string url = "ws://alice:s3cr%2Ft@127.0.0.1:" + std::to_string(peer.port()) + "/path?q=1";
  auto c = DialWS(url);
  ASSERT_TRUE(c) << c.error().Message();
  auto [ctx, cancel] = Context::WithTimeout(Context(), 10s);
  RawMessage out;
  ASSERT_FALSE((*c)->CallContext(ctx, &out, "eth_getBalance", std::string("0xab"), std::string("latest")));
  cancel();
  json r = json::parse(out.text);
  EXPECT_EQ(r["method"], "eth_getBalance");
  EXPECT_EQ(r["params"], json::parse(R"(["0xab","latest"])"));
  EXPECT_EQ(r["text"], "text");
  EXPECT_EQ(r["newline"], true);
  EXPECT_EQ(r["authorization"], "Basic YWxpY2U6czNjciUyRnQ=");  // alice:s3cr%2Ft
  EXPECT_EQ(r["origin"], nullptr);
  EXPECT_EQ(r["path"], "/path?q=1");
}

// A websocket server spelt out byte by byte on a loopback port, for what a library
// server hides: it records each handshake's Sec-WebSocket-Key and each frame's
// mask, answers `answers` calls per connection and then, as its mode says, ends
// the connection, or reads one more call and breaks the protocol instead of
// answering it, and stays silent.
class rawPeer {
 public:
  enum Mode { end, badOpcode, reservedBits, closeFrame };

  rawPeer(Mode mode, int answers) : mode_(mode), answers_(answers) {}
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(listener_.port()) + "/"; }
  std::vector<std::string> keys() {
    std::lock_guard lock(mu_);
    return keys_;
  }
  std::vector<std::uint32_t> masks() {
    std::lock_guard lock(mu_);
    return masks_;
  }

 private:
  static std::string Accept(const std::string& key) {
    std::string in = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(in.data(), in.size(), digest, &n, EVP_sha1(), nullptr);
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    out.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest,
                                                        static_cast<int>(n))));
    return out;
  }

  void handle(tcp::socket& s) {
    beast::error_code ec;
    beast::flat_buffer buf;
    http::request<http::string_body> req;
    http::read(s, buf, req, ec);
    if (ec) return;
    std::string key(req[http::field::sec_websocket_key]);
    {
      std::lock_guard lock(mu_);
      keys_.push_back(key);
    }
    net::write(s,
               net::buffer("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Accept: " + Accept(key) + "\r\n\r\n"),
               ec);
    auto take = [&](std::size_t n) -> std::optional<std::string> {
      while (buf.size() < n) {
        std::size_t got = s.read_some(buf.prepare(4096), ec);
        if (ec) return std::nullopt;
        buf.commit(got);
      }
      std::string out(static_cast<const char*>(buf.data().data()), n);
      buf.consume(n);
      return out;
    };
    // The next text frame's payload, unmasked; none at the end.
    auto frame = [&]() -> std::optional<std::string> {
      for (;;) {
        auto head = take(2);
        if (!head) return std::nullopt;
        auto b0 = static_cast<std::uint8_t>((*head)[0]), b1 = static_cast<std::uint8_t>((*head)[1]);
        std::uint64_t len = b1 & 0x7f;
        if (len >= 126) {
          auto ext = take(len == 126 ? 2 : 8);
          if (!ext) return std::nullopt;
          len = 0;
          for (char c : *ext) len = len << 8 | static_cast<std::uint8_t>(c);
        }
        std::uint32_t mask = 0;
        auto key = take(4);
        if (!key || !(b1 & 0x80)) return std::nullopt;  // a client masks every frame
        std::memcpy(&mask, key->data(), 4);
        auto payload = take(len);
        if (!payload) return std::nullopt;
        for (std::size_t i = 0; i < payload->size(); ++i) (*payload)[i] ^= (*key)[i % 4];
        {
          std::lock_guard lock(mu_);
          masks_.push_back(mask);
        }
        if ((b0 & 0x0f) == 1) return payload;
        if ((b0 & 0x0f) == 8) return std::nullopt;
      }
    };
    for (int i = 0; i < answers_; ++i) {
      auto call = frame();
      if (!call) return;
      std::string answer = json{{"jsonrpc", "2.0"}, {"id", json::parse(*call)["id"]}, {"result", "0x1"}}.dump();
      std::string out{'\x81', static_cast<char>(answer.size())};  // answers stay under 126 bytes
      net::write(s, net::buffer(out + answer), ec);
    }
    if (mode_ == end || !frame()) return;
    std::string violation = mode_ == badOpcode       ? std::string("\x83\x00", 2)   // reserved data opcode
                            : mode_ == reservedBits ? std::string("\xc1\x00", 2)   // RSV1, nothing negotiated
                                                     : std::string("\x88\x02\x03\xe8", 4);  // close, 1000
    net::write(s, net::buffer(violation), ec);
    while (!listener_.stopping()) std::this_thread::sleep_for(10ms);
  }

  Mode mode_;
  int answers_;
  std::mutex mu_;
  std::vector<std::string> keys_;
  std::vector<std::uint32_t> masks_;
  loopbackListener listener_{[this](tcp::socket& s) { handle(s); }};  // last: stops first
};

TEST(Websocket, HandshakeKeysAndFrameMasksDoNotRepeat) {
  // One call per connection: each call after the first dials again.
  rawPeer redials(rawPeer::end, 1);
  auto c = DialWS(redials.url());
  ASSERT_TRUE(c) << c.error().Message();
  constexpr int dials = 24;
  for (int i = 0; i < dials; ++i) {
    std::string out;
    // A call written before the client saw the server's end fails with it.
    for (int attempt = 0; attempt < 3 && BoundedCall(**c, &out, "eth_chainId"); ++attempt) {
    }
  }
  auto keys = redials.keys();
  EXPECT_GE(keys.size(), static_cast<std::size_t>(dials));
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());

  rawPeer frames(rawPeer::end, 64);
  auto d = DialWS(frames.url());
  ASSERT_TRUE(d) << d.error().Message();
  for (int i = 0; i < 64; ++i) {
    std::string out;
    ASSERT_FALSE(BoundedCall(**d, &out, "eth_chainId")) << i;
  }
  auto masks = frames.masks();
  EXPECT_EQ(masks.size(), 64u);
  EXPECT_EQ(std::set<std::uint32_t>(masks.begin(), masks.end()).size(), masks.size());
}

TEST(Websocket, AProtocolViolationEndsTheReadAtOnce) {
  struct {
    rawPeer::Mode mode;
    std::string want;
  } cases[] = {
      {rawPeer::badOpcode, "websocket: The WebSocket frame contained an illegal opcode"},
      {rawPeer::reservedBits, "websocket: The WebSocket frame contained illegal reserved bits"},
      {rawPeer::closeFrame, "EOF"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.want);
    rawPeer peer(tc.mode, 1);
    auto c = DialWS(peer.url());  // pings only after 30 s
    ASSERT_TRUE(c) << c.error().Message();
    std::string out;
    ASSERT_FALSE(BoundedCall(**c, &out, "eth_chainId"));
    auto [ctx, cancel] = Context::WithTimeout(Context(), 5s);
    Error err = (*c)->CallContext(ctx, nullptr, "eth_broken");
    cancel();
    EXPECT_EQ(err.Message(), tc.want);
  }
}

}  // namespace
}  // namespace zelo::rpc
