// The ws transport's connection: Beast's websocket reads, writes, pings and close
// over a TCP stream, instantiated here alone.
#include "chainapi/rpc/wsbeast.h"

namespace zelo::rpc {

template class wsStreamConn<beast::tcp_stream>;

}  // namespace zelo::rpc
