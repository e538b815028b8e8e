// The wss transport's websocket upgrade, instantiated here alone.
#include "chainapi/rpc/wsbeast.h"

namespace zelo::rpc {

void AsyncUpgrade(wsStreamConn<tlsStream>& conn, websocket::response_type& res, const wsURL& u, stepDone done) {
  conn.ws().async_handshake(res, u.hostHeader, u.target, std::move(done));
}

}  // namespace zelo::rpc
