// Beast's and Asio's compiled parts (TLS included), built once for the whole
// program (the package compiles both separately), with one part of our own: the
// nonces of the websocket client.
// The handshake's Sec-WebSocket-Key and every frame's mask come from the secure
// random source, so the server and anyone on the path cannot predict them; Beast's
// own generator repeats itself after a few values.
#include "base/bytes.h"

#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#define BOOST_BEAST_WEBSOCKET_DETAIL_PRNG_IPP  // its generator: replaced below
#include <boost/beast/src.hpp>

namespace boost::beast::websocket::detail {
namespace {

std::uint32_t SecureWord() {
  std::uint32_t w = 0;
  zelo::base::RandomBytes({reinterpret_cast<std::uint8_t*>(&w), sizeof w});
  return w;
}

}  // namespace

// Seeds nothing: the words come straight from the secure random source.
std::uint32_t const* prng_seed(std::seed_seq*) {
  static constexpr std::uint32_t unused[8] = {};
  return unused;
}

generator make_prng(bool) { return &SecureWord; }

}  // namespace boost::beast::websocket::detail
