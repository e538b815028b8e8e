// The HTTP transport: each call is one HTTP/1.1 POST over libcurl whose body is the
// request and whose response body is the answer. Sequential calls reuse one curl
// handle, so its connection to the endpoint is kept alive between them; concurrent
// calls each take a handle of their own from the connection's pool.
//
// Proxies come from the environment: HTTP_PROXY or http_proxy for http URLs,
// HTTPS_PROXY or https_proxy for https ones (upper case first), NO_PROXY or no_proxy
// for exceptions, and never for localhost or a loopback address. Curl's own
// environment rules are switched off.
//
// Answers are read whole into memory, up to maxResponseBodySize; a larger one fails
// the call (an answer whose status is not 2xx still fails with its HTTPError, the
// body dropped). A caller's context ends the transfer: its deadline through curl's
// time-out, its cancellation through curl's progress callback (noticed within about
// a second).
//
// A request is sent once. Its body goes out again only to follow a redirect (at
// most 10); when a connection closes after the body went out and before an answer
// came, the call fails rather than post it again on a fresh connection, since the
// peer may have acted on it. Redirect loops, redirects to other schemes and header
// lines longer than curl's 100 KiB buffer fail as transport errors that say so.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chainapi/rpc/codec.h"
#include "chainapi/rpc/context.h"
#include "errors/error.h"

namespace zelo::rpc {

// The largest answer read: 32 MiB, the websocket transport's read limit.
inline constexpr std::size_t maxResponseBodySize = 32 * 1024 * 1024;

// An answer larger than maxResponseBodySize; the call's error wraps it.
inline const Error ErrResponseTooLarge = errors::New("response body too large");

// The payload of a call's error for an answer whose status is not 2xx.
struct HTTPError : errors::Payload {
  int StatusCode = 0;
  std::string Status;  // the status line's text after the version: "404 Not Found"
  std::string Body;

  // Status alone for an empty body, else "<status>: <body>" with the body's
  // control characters and invalid UTF-8 escaped (\n, \t, \r, \xNN).
  std::string Error() const;
};

// The answer's HTTPError when err is one; null otherwise.
inline const HTTPError* AsHTTPError(const zelo::Error& err) { return dynamic_cast<const HTTPError*>(err.Payload()); }

// The proxy settings of the environment, read once per connection.
struct proxyConfig {
  std::string httpProxy;   // HTTP_PROXY, else http_proxy
  std::string httpsProxy;  // HTTPS_PROXY, else https_proxy
  std::string noProxy;     // NO_PROXY, else no_proxy
  bool cgi = false;        // REQUEST_METHOD is set: HTTP_PROXY may be an attacker's header

  static proxyConfig FromEnvironment();
  // The proxy URL for a request to scheme://host:port (port empty: the scheme's
  // default), or empty for a direct connection. An http proxy in a CGI
  // environment is refused with an error.
  Result<std::string> ProxyFor(std::string_view scheme, std::string_view host, std::string_view port) const;
};

// The URL with its password (when it has one) written as "xxxxx".
std::string redactURL(std::string_view url);

class httpConn : public ServerCodec {
 public:
  // url is the endpoint exactly as dialled (its scheme http or https, already
  // checked by the URL parser); headers the configured ones.
  httpConn(std::string url, const clientConfig& cfg);
  ~httpConn() override;
  httpConn(const httpConn&) = delete;
  httpConn& operator=(const httpConn&) = delete;

  // Posts one encoded request; returns the body of a 2xx answer. A status outside
  // 200-299 fails with an HTTPError payload; a transport failure with
  // 'Post "<url>": <reason>' (password redacted), wrapping the context's error
  // when the context ended and ErrResponseTooLarge for an oversized answer.
  Result<std::string> doRequest(const Context& ctx, std::string_view body);

  // ServerCodec: only the streaming machinery would use these; nothing calls them
  // over HTTP. readBatch waits until the connection is closed and reports the end
  // of the stream; writing and peer information are not supported.
  Result<messageBatch> readBatch(bool* batch) override;
  zelo::Error writeJSON(const Context& ctx, std::string_view json, bool isErrorResponse) override;
  void close() override;
  Context closed() const override { return closed_; }
  std::string remoteAddr() const override { return url_; }
  PeerInfo peerInfo() const override;

 private:
  struct Handle;
  std::unique_ptr<Handle> acquire();
  void release(std::unique_ptr<Handle> h);

  std::string url_;
  std::string redacted_;
  Result<std::string> proxy_;
  std::mutex mu_;  // guards headers_
  Header headers_;
  HTTPAuth auth_;
  std::shared_ptr<void> headerList_;  // curl_slist of headers_, built once (no auth hook)
  std::mutex poolMu_;
  std::vector<std::unique_ptr<Handle>> idle_;
  Context closed_;
  Context::CancelFunc close_;
};

// The connect function of an http or https endpoint.
connectFunc newClientTransportHTTP(std::string endpoint, const clientConfig& cfg);

}  // namespace zelo::rpc
