// The ws transport's dial: resolve, connect and the dialer, instantiated here
// alone.
#include "chainapi/rpc/wsbeast.h"

namespace zelo::rpc {

std::shared_ptr<wsDialer> newTCPDialer() { return std::make_shared<beastDialer<beast::tcp_stream>>(); }

}  // namespace zelo::rpc
