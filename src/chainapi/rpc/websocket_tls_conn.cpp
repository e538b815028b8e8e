// The wss transport's connection: Beast's websocket reads, writes, pings and
// close over TLS over a TCP stream, instantiated here alone.
#include "chainapi/rpc/wsbeast.h"

namespace zelo::rpc {

template class wsStreamConn<tlsStream>;

}  // namespace zelo::rpc
