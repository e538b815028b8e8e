// The websocket transport (schemes ws and wss): one JSON text per text message,
// the read limit, and a ping after each idle interval whose pong must come back in
// time. Each client's websocket connections run their asynchronous operations on
// one I/O thread of their own behind the blocking ServerCodec interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "chainapi/rpc/codec.h"
#include "errors/error.h"

namespace zelo::rpc {

inline constexpr std::size_t wsReadBuffer = 1024;
inline constexpr std::size_t wsWriteBuffer = 1024;
inline constexpr std::int64_t wsDefaultReadLimit = 32 * 1024 * 1024;

// The ping and pong timing of a websocket connection.
struct wsDurations {
  std::chrono::steady_clock::duration pingInterval = std::chrono::seconds(30);
  std::chrono::steady_clock::duration pingWriteTimeout = std::chrono::seconds(5);
  std::chrono::steady_clock::duration pongTimeout = std::chrono::seconds(30);
};

// The dial URL and headers for endpoint: user information becomes an
// "Authorization: Basic ..." header (of its escaped text) and leaves the URL; a
// non-empty origin becomes the "Origin" header.
Result<std::pair<std::string, Header>> wsClientHeaders(std::string_view endpoint, std::string_view origin);

// The connect function for a websocket endpoint; an unparsable URL fails here.
// readLimit < 0 takes wsDefaultReadLimit. A wss endpoint speaks TLS 1.2 or later
// and accepts only a certificate that chains to the system's trust store (read
// here, once per client; SSL_CERT_FILE and SSL_CERT_DIR replace its file and
// directory) and names the URL's host (a name, also sent as SNI, or an address);
// a refused certificate fails the dial with "tls: failed to verify certificate:
// <reason>". Each dial takes its proxy from the environment (proxyConfig; ws as
// http, wss as https): an http:// proxy is asked to CONNECT to the endpoint's
// host:port and the handshakes run through its tunnel; another proxy scheme, or an
// answer other than 200 ("proxyconnect tcp: <status>"), fails the dial.
Result<connectFunc> newClientTransportWS(std::string endpoint, const clientConfig& cfg,
                                         std::int64_t readLimit = -1, wsDurations durations = {});

// How many I/O threads so far were released last by one of their own handlers.
// None can be: no handler owns the I/O thread or a connection on it, and one that
// did would stop the process, as it cannot join its own thread.
int wsIOsEndedDetached();

}  // namespace zelo::rpc
