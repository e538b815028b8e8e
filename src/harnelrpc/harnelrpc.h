// A second RPC transport over TCP with binary frames (frame.h). This build has
// the dialling side with its frame reader, the listening side's refusal to
// register typed handlers, and the close operations; sending requests and serving
// them are not part of it (Call, CallRaw, Notify and Serve return ErrNotSupported).
//
// Start-up (Init) files the dial and listen functions under the transport name
// "harnel"; nothing reads the table afterwards.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "base/bytes.h"
#include "errors/error.h"
#include "harnelrpc/frame.h"

namespace zelo::harnelrpc {

using Clock = std::chrono::steady_clock;

inline constexpr int maxRetries = 3;
inline constexpr std::chrono::milliseconds retryBaseWait{500};

// "Register not yet implemented - use RegisterRaw"
inline const Error ErrRegisterNotImplemented = errors::New("Register not yet implemented - use RegisterRaw");
// "harnel: not supported in this build"
inline const Error ErrNotSupported = errors::New("harnel: not supported in this build");

class Codec {
 public:
  virtual ~Codec() = default;
  virtual Error Decode(ByteView data, void* target) = 0;
  virtual Result<Bytes> Encode(const void* value) = 0;
};

struct Options {
  std::shared_ptr<Codec> codec;
  std::string transport;
};
using dialOptions = Options;
using serverOptions = Options;

struct HARNELResponse {
  Bytes Data;
  Error Err;
};

// A one-slot hand-over: Post waits until the response is taken (or the
// connection closes).
class ResponseQueue {
 public:
  // False when the connection closed before a taker came.
  bool Post(HARNELResponse r, const std::atomic<bool>& closed);
  // The next response, or none after timeout.
  std::optional<HARNELResponse> Take(Clock::duration timeout);
  void Wake();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<HARNELResponse> slot_;
};

// One dialled TCP connection with its reader task.
class HARNELConn {
 public:
  HARNELConn(int fd);
  ~HARNELConn();
  HARNELConn(const HARNELConn&) = delete;
  HARNELConn& operator=(const HARNELConn&) = delete;

  // The first call marks the connection closed and shuts the socket down,
  // returning that step's error; later calls do nothing and succeed.
  Error Close();
  bool Closed() const { return closed_.load(); }

  // The queue on which responses for id will be posted (made when missing).
  std::shared_ptr<ResponseQueue> Pending(std::uint32_t id);
  // Waits up to timeout for the reader task to stop; true when it has.
  bool WaitReadDone(Clock::duration timeout);

 private:
  void readLoop();

  int fd_;
  std::mutex writeMu_;
  std::mutex pendingMu_;
  std::map<std::uint32_t, std::shared_ptr<ResponseQueue>> pending_;
  std::atomic<std::uint32_t> nextID_{0};
  std::atomic<bool> closed_{false};
  std::mutex doneMu_;
  std::condition_variable doneCv_;
  bool readDone_ = false;
  std::thread reader_;
};

// Dials TCP at "host:port" (waiting until deadline at most) and starts the
// connection's reader. A dial error comes back as "harnel dial: <error>".
Result<std::shared_ptr<HARNELConn>> HARNELDial(std::string_view address, Clock::time_point deadline = Clock::time_point::max());

using RawHandler = std::function<Result<Bytes>(ByteView)>;

class HARNELHandler {
 public:
  virtual ~HARNELHandler() = default;
  virtual Result<Bytes> HandleHARNEL(std::string_view method, ByteView data) = 0;
};

// A listening socket.
class Listener {
 public:
  explicit Listener(int fd) : fd_(fd) {}
  ~Listener();
  std::string Addr() const;  // "host:port"
  Error Close();

 private:
  int fd_;
  std::atomic<bool> closed_{false};
};

Result<std::unique_ptr<Listener>> Listen(std::string_view address);

class HARNELServer {
 public:
  HARNELServer(std::unique_ptr<Listener> l, std::shared_ptr<HARNELHandler> h)
      : listener_(std::move(l)), handler_(std::move(h)) {}
  void AddConn(std::shared_ptr<HARNELConn> c);
  // Marks the server closed, closes every connection, then the listener.
  Error Close();

 private:
  std::unique_ptr<Listener> listener_;
  std::shared_ptr<HARNELHandler> handler_;
  std::mutex mu_;
  std::set<std::shared_ptr<HARNELConn>> conns_;
  std::atomic<bool> closed_{false};
};

class Client {
 public:
  virtual ~Client() = default;
  virtual Error Call(std::string_view method, const void* arg, void* result) = 0;
  virtual Result<Bytes> CallRaw(std::string_view method, ByteView data) = 0;
  virtual Error Close() = 0;
  virtual Error Notify(std::string_view method, const void* arg) = 0;
};

class Server {
 public:
  virtual ~Server() = default;
  virtual std::string Addr() = 0;
  virtual Error Close() = 0;
  virtual Error Register(std::string_view name, std::shared_ptr<void> handler) = 0;
  virtual Error RegisterRaw(std::string_view name, RawHandler handler) = 0;
  virtual Error Serve() = 0;
};

using dialFunc = std::function<Result<std::unique_ptr<Client>>(std::string_view, const dialOptions&)>;
using listenFunc = std::function<Result<std::unique_ptr<Server>>(std::string_view, const serverOptions&)>;
struct Transport {
  dialFunc dial;
  listenFunc listen;
};

// The transport table filled by Init.
const std::map<std::string, Transport>& transports();

// Start-up: files "harnel". Idempotent.
void Init();

}  // namespace zelo::harnelrpc
