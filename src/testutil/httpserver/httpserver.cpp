/*
 * Runs a small HTTP/1.1 server for tests on one background thread, with one coroutine that accepts
 * connections and another for each connection. A session reads a head, then its body, records the
 * request, calls the handler and writes the answer, looping while the connection stays open. The
 * test's threads read the shared results through a mutex or an atomic counter. Stopping halts the
 * event loop and joins the thread before the sockets are destroyed.
 */
#include "testutil/httpserver/httpserver.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <boost/asio.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "testutil/httpserver/wire.h"

namespace zelo::httpserver {

namespace asio = boost::asio;
using asio::ip::tcp;

struct Server::Impl {
  Handler handler;
  // Held by pointer so that Stop can destroy them (acceptor first): destroying the
  // io_context destroys the suspended sessions and so closes their sockets.
  std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>();
  std::unique_ptr<tcp::acceptor> acceptor = std::make_unique<tcp::acceptor>(*io);
  std::thread thread;
  mutable std::mutex mu;
  std::vector<Request> requests;
  std::atomic<std::size_t> connections{0};
  bool stopped = false;

  asio::awaitable<void> Accept() {
    for (;;) {
      boost::system::error_code ec;
      tcp::socket sock = co_await acceptor->async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      std::size_t n = ++connections;
      asio::co_spawn(*io, Session(std::move(sock), n), asio::detached);
    }
  }

  asio::awaitable<void> Session(tcp::socket sock, std::size_t connection) {
    std::string buf;
    boost::system::error_code ec;
    auto token = asio::redirect_error(asio::use_awaitable, ec);
    for (;;) {
      std::size_t n = co_await asio::async_read_until(sock, asio::dynamic_buffer(buf), "\r\n\r\n", token);
      if (ec) co_return;
      Request req;
      req.connection = connection;
      req.head = buf.substr(0, n);
      // The read may run past the blank line, so only the head's n bytes leave buf: of 85 bytes
      // with an 80-byte head, the 5 left begin the body or the next request.
      buf.erase(0, n);

      std::size_t length = 0;
      if (!detail::ParseHead(req, &length)) co_return;
      while (buf.size() < length) {
        std::size_t have = buf.size();
        buf.resize(have + 65536);
        std::size_t got = co_await sock.async_read_some(asio::buffer(buf.data() + have, 65536), token);
        // Shrinks to what arrived before ec is tested, so the unused part of the growth does not
        // pass for body bytes.
        buf.resize(have + got);
        if (ec) co_return;
      }
      req.body = buf.substr(0, length);
      buf.erase(0, length);
      bool client_close = detail::EqualFold(req.Header("Connection"), "close");
      {
        std::lock_guard lock(mu);
        requests.push_back(req);
      }

      // Runs on the server thread with mu released, so a handler may call Requests() and finds its
      // own request there; while it blocks, no other connection advances.
      Response res = handler(req);
      if (res.delay.count() > 0) {
        asio::steady_timer timer(*io, res.delay);
        co_await timer.async_wait(token);
        if (ec) co_return;
      }
      if (res.raw) {
        co_await asio::async_write(sock, asio::buffer(*res.raw), token);
        if (ec || res.close || client_close) co_return;
        continue;
      }
      auto [bytes, body_start] = detail::Serialize(res);
      // Unless chunked, the head still announces the full body, so the client sees it end early:
      // with an 84-byte head, a cut at 10 sends 94 bytes.
      if (res.cutBodyAt) bytes.resize(std::min(bytes.size(), body_start + *res.cutBodyAt));
      co_await asio::async_write(sock, asio::buffer(bytes), token);
      if (ec || res.cutBodyAt || res.close || client_close) {
        sock.shutdown(tcp::socket::shutdown_both, ec);
        co_return;
      }
    }
  }
};

Server::Server(Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  boost::system::error_code ec;
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor->open(ep.protocol(), ec);
  if (!ec) impl_->acceptor->bind(ep, ec);
  if (!ec) impl_->acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::fprintf(stderr, "httpserver: cannot listen on 127.0.0.1: %s\n", ec.message().c_str());
    std::abort();
  }
  port_ = impl_->acceptor->local_endpoint().port();
  // Queued before the thread starts, because run() returns at once when the io_context has no
  // work.
  asio::co_spawn(*impl_->io, impl_->Accept(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io->run(); });
}

Server::~Server() { Stop(); }

void Server::Stop() {
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->stopped) return;
    impl_->stopped = true;
  }
  // mu is released by now, since a session may need it before the thread can be joined; the
  // acceptor then goes before the io_context it refers to.
  impl_->io->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->acceptor.reset();
  impl_->io.reset();
}

std::string Server::URL(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<Request> Server::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

std::size_t Server::Connections() const { return impl_->connections; }

}  // namespace zelo::httpserver
