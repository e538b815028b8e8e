// A test HTTP/1.1 server on 127.0.0.1, on a port the system picks, running on its
// own thread inside the test's process. Each request is recorded exactly as it came
// (request line and headers byte for byte, then the body) and answered by the
// test's handler, whose Response can also misbehave on purpose: wait before
// answering, announce a body and drop the connection part-way, send a chunked
// body, send raw bytes, or close after answering. Keep-alive holds unless the
// answer says close. Requests must carry their body with Content-Length.
//
// Stopping (Stop or the destructor) closes the listener and every connection,
// including ones whose answer is still waiting, and joins the thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelo::httpserver {

struct Request {
  std::string head;  // request line and header lines as received, up to and including the blank line
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;
  std::size_t connection = 0;  // 1 for the first connection accepted, 2 for the next ...

  // The first value of a header, names compared without case; empty when absent.
  std::string Header(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::string reason;  // empty: the standard phrase of the status
  std::vector<std::pair<std::string, std::string>> headers;  // beside Content-Type
  std::string contentType = "application/json";
  std::string body;
  bool chunked = false;                       // chunked transfer coding instead of Content-Length
  std::chrono::milliseconds delay{0};         // wait before writing anything
  std::optional<std::size_t> cutBodyAt;       // write this many body bytes, then close
  std::optional<std::string> raw;             // written as it stands instead of a formed answer
  bool close = false;                         // close the connection after this answer

  static Response JSON(std::string body) {
    Response r;
    r.body = std::move(body);
    return r;
  }
};

using Handler = std::function<Response(const Request&)>;

class Server {
 public:
  // Listens on 127.0.0.1 at a port of the system's choosing. A failure to listen
  // ends the test binary (a fault of the machine, not of the code under test).
  explicit Server(Handler handler);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by path.
  std::string URL(std::string_view path = "/") const;

  // The requests so far, in arrival order.
  std::vector<Request> Requests() const;
  // Connections accepted so far.
  std::size_t Connections() const;

  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace zelo::httpserver
