// The websocket transport's parts that do not depend on Beast, shared by the codec
// (websocket.cpp) and the two transports that instantiate Beast's templates
// (websocket_tcp.cpp for ws, websocket_tls.cpp for wss). Beast is slow to compile:
// each of those instantiates it for one kind of stream only, behind wsDialer and
// wsConn.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "chainapi/rpc/codec.h"
#include "chainapi/rpc/context.h"
#include "chainapi/rpc/stream.h"
#include "errors/error.h"

namespace zelo::rpc {

// A websocket endpoint's parts.
struct wsURL {
  std::string scheme, userinfo, host, port, hostHeader, target, dialURL;
  bool hasUser = false;
  std::string user, password;  // the user information unescaped
};

Result<wsURL> ParseWSURL(std::string_view endpoint);

// host:port, with an IPv6 address in brackets.
std::string JoinHostPort(const std::string& host, const std::string& port);
// The standard Base64 encoding, with padding.
std::string Base64(std::string_view s);
// s with its first letter in lower case (error texts of libraries).
std::string Lowered(std::string s);

// A websocket connection as a stream of messages, whatever carries it.
class wsConn : public Conn {
 public:
  Result<std::size_t> Read(char*, std::size_t) override { return std::unexpected(errors::New("websocket: use ReadMessage")); }
  virtual Result<std::string> ReadMessage() = 0;
  virtual void Ping() = 0;
  // Reads fail once the deadline passes (none: no deadline).
  virtual void SetReadDeadline(std::optional<std::chrono::steady_clock::time_point> at) = 0;
  // f runs on the I/O thread for each pong that arrives.
  virtual void OnPong(std::function<void()> f) = 0;

  std::string remote;
};

// Dials the websocket connections of one client over its one I/O thread: plain
// (ws) or TLS (wss, with the client's TLS settings), through the environment's
// proxy when it names one. The read limit bounds each incoming message.
class wsDialer {
 public:
  virtual ~wsDialer() = default;
  virtual Result<std::shared_ptr<wsConn>> Dial(const wsURL& u, const Header& headers, std::int64_t readLimit,
                                               const Context& ctx) = 0;
};
std::shared_ptr<wsDialer> newTCPDialer();
// Loads the system's trust store for the client's connections.
Result<std::shared_ptr<wsDialer>> newTLSDialer();

// Counts an I/O thread released last by one of its own handlers (wsIOsEndedDetached).
void noteIOEndedDetached();

}  // namespace zelo::rpc
