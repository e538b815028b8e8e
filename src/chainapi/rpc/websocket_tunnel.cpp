// The CONNECT request of a websocket dial through an HTTP proxy, over the plain TCP
// stream that carries ws and wss alike.
#include "chainapi/rpc/wsbeast.h"

namespace zelo::rpc {

void AsyncTunnel(beast::tcp_stream& sock, proxyTunnel& pt, stepDone done) {
  http::async_write(sock, pt.req, [&sock, &pt, done = std::move(done)](beastError e, std::size_t) mutable {
    if (e) return done(e);
    http::async_read_header(sock, pt.buf, pt.parser, [&pt, done = std::move(done)](beastError e2, std::size_t) {
      if (e2) return done(e2);
      const auto& answer = pt.parser.get();
      if (answer.result_int() != 200) {
        pt.refused = fmt::format("{} {}", answer.result_int(), std::string(answer.reason()));
        return done(http::error::bad_status);
      }
      done({});
    });
  });
}

}  // namespace zelo::rpc
