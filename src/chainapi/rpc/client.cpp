/*
 * Turns an endpoint string into a connected RPC client and carries single calls over it.
 * DialOptions takes the scheme from urlScheme, applies the options and picks a connect function;
 * newClient runs that function once and keeps it in the client for later reconnects. The type of
 * the connection then decides the path of a call: HTTP sends each message as its own request,
 * while other transports need startDispatch to have run first.
 */
#include "chainapi/rpc/client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include "base/text.h"
#include "chainapi/rpc/stream.h"
#include "chainapi/rpc/websocket.h"

namespace zelo::rpc {
namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

Error ParseError(std::string_view rawurl, std::string_view reason) {
  return errors::Errorf("parse {}: {}", base::Quote(redactURL(rawurl)), reason);
}

}  // namespace

Result<std::string> urlScheme(std::string_view rawurl) {
  // Unsigned, since bytes from 0x80 up could be negative as plain char and be refused as control
  // characters.
  for (unsigned char c : rawurl) {
    if (c < 0x20 || c == 0x7f) return std::unexpected(ParseError(rawurl, "net/url: invalid control character in URL"));
  }
  for (std::size_t i = 0; i < rawurl.size(); ++i) {
    char c = rawurl[i];
    if (IsLetter(c)) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return std::string();
      continue;
    }
    if (c == ':') {
      if (i == 0) return std::unexpected(ParseError(rawurl, "missing protocol scheme"));
      return lowerASCII(rawurl.substr(0, i));
    }
    return std::string();
  }
  return std::string();
}

Result<std::shared_ptr<Client>> DialOptions(const Context& ctx, std::string_view rawurl,
                                            const std::vector<ClientOption>& options) {
  auto scheme = urlScheme(rawurl);
  if (!scheme) return std::unexpected(scheme.error());
  clientConfig cfg;
  for (const auto& option : options) option(cfg);
  connectFunc connect;
  if (*scheme == "http" || *scheme == "https") {
    // The handle only checks the syntax; the transport gets the URL as it was given.
    CURLU* u = curl_url();
    CURLUcode rc = curl_url_set(u, CURLUPART_URL, std::string(rawurl).c_str(), 0);
    curl_url_cleanup(u);
    if (rc != CURLUE_OK) return std::unexpected(ParseError(rawurl, curl_url_strerror(rc)));
    connect = newClientTransportHTTP(std::string(rawurl), cfg);
  } else if (*scheme == "ws" || *scheme == "wss") {
    auto ws = newClientTransportWS(std::string(rawurl), cfg);
    if (!ws) return std::unexpected(ws.error());
    connect = std::move(*ws);
  } else if (*scheme == "stdio") {
    connect = [](const Context&) { return newStdioConnection(); };
  } else if (scheme->empty()) {
    // Copies the path, because the client keeps this function after the caller's view may be gone.
    connect = [path = std::string(rawurl)](const Context& c) { return newIPCConnection(c, path); };
  } else {
    return std::unexpected(errors::Errorf("no known transport for URL scheme {}", base::Quote(*scheme)));
  }
  return newClient(ctx, connect, cfg);
}

Result<std::shared_ptr<Client>> newClient(const Context& ctx, const connectFunc& connect, const clientConfig& cfg) {
  auto conn = connect(ctx);
  if (!conn) return std::unexpected(conn.error());
  std::shared_ptr<Client> c(new Client());
  c->http_ = std::dynamic_pointer_cast<httpConn>(*conn);
  c->isHTTP_ = c->http_ != nullptr;
  c->reconnectFunc_ = connect;
  c->config_ = cfg;
  // HTTP has no standing connection to write to or read from, so it skips both steps.
  if (!c->isHTTP_) {
    {
      // Nobody else can hold the send lock yet.
      auto w = c->writeConn_.Lock(ctx, ErrClientQuit);
      if (!w) return std::unexpected(w.error());
      **w = *conn;
    }
    if (Error err = c->startDispatch(*conn)) return std::unexpected(err);
  }
  return c;
}

Result<std::string> Client::call(const Context& ctx, const jsonrpcMessage& msg) {
  auto answer = isHTTP_ ? sendHTTP(ctx, msg) : sendStream(ctx, msg);
  if (!answer) return std::unexpected(answer.error());
  // An error in the answer wins over a missing result.
  if (answer->Error) return std::unexpected(std::move(*answer->Error).AsError());
  if (answer->Result.empty()) return std::unexpected(ErrNoResult);
  return std::move(answer->Result);
}

Result<jsonrpcMessage> Client::sendHTTP(const Context& ctx, const jsonrpcMessage& msg) {
  std::string body;
  if (Error err = appendMessage(body, msg)) return std::unexpected(err);
  auto answer = http_->doRequest(ctx, body);
  if (!answer) return std::unexpected(answer.error());
  return readMessage(*answer);
}

}  // namespace zelo::rpc
