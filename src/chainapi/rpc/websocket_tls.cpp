// The wss transport's dial: TCP, the proxy tunnel, the TLS and websocket
// handshakes, instantiated here alone (the connection's operations are in
// websocket_tls_conn.cpp).
#include "chainapi/rpc/wsbeast.h"

namespace zelo::rpc {
namespace {

// The TLS settings of a client's wss connections: TLS 1.2 or later, and a peer
// certificate that chains to the system's trust store (the SSL_CERT_FILE and
// SSL_CERT_DIR environment variables replace its file and directory).
Result<std::shared_ptr<net::ssl::context>> NewTLSContext() {
  auto tls = std::make_shared<net::ssl::context>(net::ssl::context::tls_client);
  beastError ec;
  tls->set_default_verify_paths(ec);
  if (!ec) tls->set_verify_mode(net::ssl::verify_peer, ec);
  if (ec) return std::unexpected(errors::Errorf("tls: {}", Lowered(ec.message())));
  SSL_CTX_set_min_proto_version(tls->native_handle(), TLS1_2_VERSION);
  return tls;
}

}  // namespace

Result<std::shared_ptr<wsDialer>> newTLSDialer() {
  auto tls = NewTLSContext();
  if (!tls) return std::unexpected(tls.error());
  return std::make_shared<beastDialer<tlsStream>>(std::move(*tls));
}

}  // namespace zelo::rpc
