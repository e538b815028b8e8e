// The websocket transport's codec and connect function. Beast is slow to compile
// and stays out of this file: websocket_tcp.cpp and websocket_tls.cpp instantiate it,
// one stream each, behind wsDialer (wsconn.h).
#include "chainapi/rpc/websocket.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "base/text.h"
#include "chainapi/rpc/json.h"
#include "chainapi/rpc/stream.h"
#include "chainapi/rpc/wsconn.h"

namespace zelo::rpc {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> endedDetached{0};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes percent escapes and copies everything else, '+' included. The error quotes at most three
// bytes, starting at the bad '%'.
Result<std::string> Unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must lie inside s: a trailing "%4" yields -1 here instead of a read past the
    // end.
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
      // c is unsigned, so c >> 4 stays within 0 to 15 for bytes above 0x7F too; '@' (0x40) becomes
      // "%40".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

class websocketCodec : public jsonCodec {
 public:
  websocketCodec(std::shared_ptr<wsConn> conn, PeerInfo info, wsDurations durations)
      : jsonCodec(
            conn,
            [c = conn.get()](std::string_view json, bool) {
              // Text and newline share one buffer, so a single Write carries the whole message.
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
    // The handler only raises a flag; pingLoop changes the read deadline on its own thread.
    ws_->OnPong([this] {
      std::lock_guard lock(pingMu_);
      pongReceived_ = true;
      pingCv_.notify_all();
    });
    // Started last, because pingLoop uses the mutex, the flags and ws_ at once.
    pingTask_ = std::thread([this] { pingLoop(); });
  }
  // The thread must be joined before the members it uses go; destroying a joinable std::thread
  // ends the process.
  ~websocketCodec() override { close(); }

  Error writeJSON(const Context& ctx, std::string_view json, bool isErrorResponse) override {
    Error err = jsonCodec::writeJSON(ctx, json, isErrorResponse);
    // A write puts the next ping off; the ping loop reads the time when it wakes,
    // so writes do not wake it.
    if (!err) lastWrite_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    return err;
  }

  // May be called repeatedly: joinMu_ makes concurrent callers wait, and after the first join
  // joinable() is false. It must not run on the ping thread, which cannot join itself.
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
      pingCv_.wait_until(lock, next, [&] { return stop_ || pongReceived_; });
      if (stop_) return;

      if (pongReceived_) {
        pongReceived_ = false;
        ws_->SetReadDeadline(std::nullopt);
        continue;
      }
      if (Clock::now() < next) continue;
      auto written = Clock::time_point(Clock::duration(lastWrite_.load(std::memory_order_relaxed)));
      if (Clock::now() < written + durations_.pingInterval) {
        next = written + durations_.pingInterval;
        continue;
      }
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
  bool stop_ = false, pongReceived_ = false;
  std::atomic<Clock::rep> lastWrite_{Clock::time_point::min().time_since_epoch().count()};
  std::mutex joinMu_;
  std::thread pingTask_;
};

}  // namespace

// Changes the first character only, and only A to Z: "Bad Host" becomes "bad Host".
std::string Lowered(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

std::string Base64(std::string_view s) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock writes. Five bytes need 4 * 2 + 1 = 9; the call returns 8, and the resize
  // drops the NUL.
  std::string out(4 * ((s.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// A colon marks an IPv6 address: "::1" and "8546" give "[::1]:8546". The host must come without
// brackets, as ParseWSURL leaves it.
std::string JoinHostPort(const std::string& host, const std::string& port) {
  return host.find(':') != std::string::npos ? "[" + host + "]:" + port : host + ":" + port;
}

Result<wsURL> ParseWSURL(std::string_view endpoint) {
  auto bad = [&](std::string_view why) {
    return std::unexpected(errors::Errorf("parse {}: {}", base::Quote(endpoint), why));
  };
  wsURL u;
  auto colon = endpoint.find("://");
  if (colon == std::string_view::npos) return bad("missing authority");
  u.scheme = lowerASCII(endpoint.substr(0, colon));
  std::string_view rest = endpoint.substr(colon + 3);
  // Cutting here first keeps an '@' or ':' in the path or query from being taken for user
  // information or a port.
  std::size_t authEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authEnd);
  std::string_view tail = authEnd == std::string_view::npos ? std::string_view() : rest.substr(authEnd);
  // The last '@' separates, so an unescaped one in the password stays part of it.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view info = authority.substr(0, at);
    authority = authority.substr(at + 1);
    auto sep = info.find(':');
    auto user = Unescape(info.substr(0, sep));
    if (!user) return bad(user.error().Message());
    u.hasUser = true;
    u.user = *user;
    // Escaped anew from the decoded text, so different spellings of the same name yield the same
    // header.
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
  // Every scheme other than "wss" defaults to 80.
  u.port = portPart.empty() ? (u.scheme == "wss" ? "443" : "80") : std::string(portPart);
  std::string_view target = tail.substr(0, tail.find('#'));
  // The request target must begin with a slash: "?a=1" becomes "/?a=1" and an empty one "/".
  u.target = target.empty() || target.front() == '?' ? "/" + std::string(target) : std::string(target);
  // hostHeader was taken after the user information was cut off, so no credentials reach this URL;
  // the fragment stays.
  u.dialURL = u.scheme + "://" + u.hostHeader + std::string(tail);
  return u;
}

void noteIOEndedDetached() { endedDetached.fetch_add(1, std::memory_order_relaxed); }

int wsIOsEndedDetached() { return endedDetached.load(std::memory_order_relaxed); }

Result<std::pair<std::string, Header>> wsClientHeaders(std::string_view endpoint, std::string_view origin) {
  auto u = ParseWSURL(endpoint);
  if (!u) return std::unexpected(u.error());
  Header h;
  if (!origin.empty()) h["Origin"] = {std::string(origin)};
  // Without a password the encoded text is the bare name, since ParseWSURL adds a colon only where
  // the URL has one.
  if (!u->userinfo.empty()) h["Authorization"] = {"Basic " + Base64(u->userinfo)};
  return std::pair{u->dialURL, std::move(h)};
}

// Parsing, header merging and the choice of dialer happen once here; the returned function repeats
// only authentication and dialing.
Result<connectFunc> newClientTransportWS(std::string endpoint, const clientConfig& cfg, std::int64_t readLimit,
                                         wsDurations durations) {
  auto dial = wsClientHeaders(endpoint, "");
  if (!dial) return std::unexpected(dial.error());
  auto u = ParseWSURL(dial->first);
  if (!u) return std::unexpected(u.error());
  Header headers = std::move(dial->second);
  // Configured headers win: an "Authorization" set here replaces the one derived from the URL.
  for (const auto& [name, values] : cfg.httpHeaders) headers[name] = values;
  if (readLimit < 0) readLimit = wsDefaultReadLimit;
  std::shared_ptr<wsDialer> dialer;
  if (u->scheme == "wss") {
    auto made = newTLSDialer();
    if (!made) return std::unexpected(made.error());
    dialer = std::move(*made);
  } else {
    dialer = newTCPDialer();
  }
  return connectFunc([dialer, u = std::move(*u), headers, auth = cfg.httpAuth, readLimit,
                      durations](const Context& ctx) -> Result<std::shared_ptr<ServerCodec>> {
    // A fresh copy for each connect, so what auth adds for one dial does not carry over to the
    // next.
    Header h = headers;
    if (auth) {
      if (Error err = auth(h)) return std::unexpected(err);
    }
    auto conn = dialer->Dial(u, h, readLimit, ctx);
    if (!conn) return std::unexpected(conn.error());
    PeerInfo info;
    info.Transport = "ws";
    info.RemoteAddr = (*conn)->remote;
    info.HTTP.Host = u.dialURL;
    // Read from h after auth has run, so the peer information reflects the headers handed to this
    // dial.
    if (auto it = h.find("Origin"); it != h.end() && !it->second.empty()) info.HTTP.Origin = it->second[0];
    if (auto it = h.find("User-Agent"); it != h.end() && !it->second.empty()) info.HTTP.UserAgent = it->second[0];
    return std::shared_ptr<ServerCodec>(std::make_shared<websocketCodec>(std::move(*conn), std::move(info), durations));
  });
}

}  // namespace zelo::rpc
