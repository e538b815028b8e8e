/*
 * Opens TCP sockets for dialling and listening, and runs a reader thread for each dialled
 * connection that sorts incoming frames by id into one-slot queues. Both directions share
 * OpenSocket, which resolves the address and leaves the connect or bind step to a callback. A
 * caller asks a connection for the queue of an id, then takes responses from it while the reader
 * posts them. Closing sets a flag, wakes blocked posters and shuts the socket down, which ends the
 * reader.
 */
#include "harnelrpc/harnelrpc.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

namespace zelo::harnelrpc {
namespace {

// "host:port" or "[v6]:port"; the host may be empty.
Result<std::pair<std::string, std::string>> SplitHostPort(std::string_view address) {
  // The last colon splits, since an IPv6 host has colons of its own: "[::1]:80" gives host "::1"
  // and port "80", and ":0" gives an empty host and port "0".
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos) {
    return std::unexpected(errors::Errorf("address {}: missing port in address", address));
  }
  std::string_view host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return std::pair{std::string(host), std::string(address.substr(colon + 1))};
}

Error SysError(std::string_view op, std::string_view net, std::string_view address, int err) {
  return errors::Errorf("{} {} {}: {}", op, net, address, std::strerror(err));
}

// Resolves address and tries each of its addresses with a fresh TCP socket until
// use(fd, address) returns 0, keeping that socket; use returns an errno value
// otherwise and the socket is closed. Errors read "<op> tcp <address>: <reason>".
Result<int> OpenSocket(std::string_view op, std::string_view address, bool passive, int none,
                       const std::function<int(int, const addrinfo*)>& use) {
  auto hp = SplitHostPort(address);
  if (!hp) return std::unexpected(hp.error());
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV accepts only numeric ports. With an empty host, AI_PASSIVE yields the wildcard
  // address for listening; without it the result is loopback.
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  addrinfo* res = nullptr;
  const int rc = getaddrinfo(hp->first.empty() ? nullptr : hp->first.c_str(), hp->second.c_str(), &hints, &res);
  if (rc != 0) return std::unexpected(errors::Errorf("{} tcp {}: {}", op, address, gai_strerror(rc)));
  int last = none;
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      last = errno;
      continue;
    }
    last = use(fd, ai);
    if (last == 0) {
      freeaddrinfo(res);
      return fd;
    }
    ::close(fd);
  }
  freeaddrinfo(res);
  return std::unexpected(SysError(op, "tcp", address, last));
}

// Connects fd to ai before deadline.
int ConnectBefore(int fd, const addrinfo* ai, Clock::time_point deadline) {
  // Non-blocking mode makes connect return at once so that poll can enforce the deadline. The
  // deadline is a point in time, so all addresses tried by OpenSocket share it.
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int err = 0;
  if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
    err = errno;
    if (err == EINPROGRESS) {
      for (;;) {
        int wait = -1;
        if (deadline != Clock::time_point::max()) {
          const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
          // Leaving here keeps the socket non-blocking, which does not matter because OpenSocket
          // closes it on a non-zero result.
          if (left <= 0) return ETIMEDOUT;
          wait = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        pollfd p{fd, POLLOUT, 0};
        const int n = poll(&p, 1, wait);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return ETIMEDOUT;
        // Writable means only that the attempt has ended; SO_ERROR tells how, and replaces
        // EINPROGRESS in err with 0 on success.
        socklen_t len = sizeof err;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        break;
      }
    }
  }
  // SocketSource counts on blocking reads: on a non-blocking socket an idle moment would give
  // EAGAIN and end the reader.
  fcntl(fd, F_SETFL, flags);
  return err;
}

// Reads from a connected socket.
class SocketSource : public ByteSource {
 public:
  explicit SocketSource(int fd) : fd_(fd) {}
  // recv may return fewer bytes than asked, so the loop goes on until out is full. A peer that
  // closes midway gives ErrEOF even if some bytes were read.
  Error ReadFull(std::span<std::uint8_t> out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::recv(fd_, out.data() + done, out.size() - done, 0);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n == 0) {
        return errors::ErrEOF;
      } else if (errno != EINTR) {
        return errors::Errorf("read: {}", std::strerror(errno));
      }
    }
    return {};
  }

 private:
  int fd_;
};

class harnelClient : public Client {
 public:
  harnelClient(std::shared_ptr<HARNELConn> conn, std::shared_ptr<Codec> codec)
      : conn_(std::move(conn)), codec_(std::move(codec)) {}
  Error Call(std::string_view, const void*, void*) override { return ErrNotSupported; }
  Result<Bytes> CallRaw(std::string_view, ByteView) override { return std::unexpected(ErrNotSupported); }
  Error Close() override { return conn_->Close(); }
  Error Notify(std::string_view, const void*) override { return ErrNotSupported; }

 private:
  std::shared_ptr<HARNELConn> conn_;
  std::shared_ptr<Codec> codec_;
};

class harnelServer : public Server {
 public:
  harnelServer(std::unique_ptr<Listener> l, std::shared_ptr<Codec> codec)
      : listener_(std::move(l)), codec_(std::move(codec)) {}
  std::string Addr() override { return listener_->Addr(); }
  Error Close() override { return server_ ? server_->Close() : listener_->Close(); }
  Error Register(std::string_view, std::shared_ptr<void>) override { return ErrRegisterNotImplemented; }
  Error RegisterRaw(std::string_view, RawHandler) override { return ErrNotSupported; }
  Error Serve() override { return ErrNotSupported; }

 private:
  std::unique_ptr<Listener> listener_;
  std::map<std::string, RawHandler> handlers_;
  std::unique_ptr<HARNELServer> server_;
  std::shared_ptr<Codec> codec_;
};

Result<std::unique_ptr<Client>> dialHARNEL(std::string_view address, const dialOptions& options) {
  auto conn = HARNELDial(address);
  if (!conn) return std::unexpected(conn.error());
  return std::make_unique<harnelClient>(std::move(*conn), options.codec);
}

Result<std::unique_ptr<Server>> listenHARNEL(std::string_view address, const serverOptions& options) {
  auto l = Listen(address);
  if (!l) return std::unexpected(l.error());
  return std::make_unique<harnelServer>(std::move(*l), options.codec);
}

std::map<std::string, Transport> transportTable;

}  // namespace

// The first wait keeps an earlier response from being overwritten; the second holds the poster
// until Take has emptied the slot. Closing ends both, so a full slot at the end means that nobody
// took the response.
bool ResponseQueue::Post(HARNELResponse r, const std::atomic<bool>& closed) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !slot_ || closed.load(); });
  if (closed.load()) return false;
  slot_ = std::move(r);
  cv_.notify_all();
  cv_.wait(lock, [&] { return !slot_ || closed.load(); });
  return !slot_;
}

// Waits on the slot alone, so a closed connection shows up here only as a timeout.
std::optional<HARNELResponse> ResponseQueue::Take(Clock::duration timeout) {
  std::unique_lock lock(mu_);
  if (!cv_.wait_for(lock, timeout, [&] { return slot_.has_value(); })) return std::nullopt;
  auto r = std::move(slot_);
  // A moved-from optional still holds a value, so without the reset the poster would go on waiting
  // and the next Take would return a hollow response.
  slot_.reset();
  cv_.notify_all();
  return r;
}

void ResponseQueue::Wake() {
  // Under the lock, a poster is either already waiting or has yet to test the closed flag, so the
  // wake-up cannot slip between its test and its wait.
  std::lock_guard lock(mu_);
  cv_.notify_all();
}

// The thread starts in this initialiser. reader_ is declared last, so the mutexes, map and flags
// that readLoop uses are already built.
HARNELConn::HARNELConn(int fd) : fd_(fd), reader_([this] { readLoop(); }) {}

HARNELConn::~HARNELConn() {
  (void)Close();
  // The descriptor is closed only after the reader has stopped; otherwise its number could be
  // reused while recv still names it.
  reader_.join();
  ::close(fd_);
}

Error HARNELConn::Close() {
  // The flag must be set before the queues are woken, since a poster that finds it clear goes back
  // to waiting.
  if (closed_.exchange(true)) return {};
  {
    std::lock_guard lock(pendingMu_);
    for (auto& [id, q] : pending_) q->Wake();
  }
  // Shutdown makes the reader's blocked recv return. ENOTCONN means the connection is already
  // gone, which counts as closed.
  if (::shutdown(fd_, SHUT_RDWR) != 0 && errno != ENOTCONN) {
    return errors::Errorf("close: {}", std::strerror(errno));
  }
  return {};
}

// Must be called before the response can arrive, because the reader drops frames whose id has no
// queue. Repeated calls with one id share a queue.
std::shared_ptr<ResponseQueue> HARNELConn::Pending(std::uint32_t id) {
  std::lock_guard lock(pendingMu_);
  auto& q = pending_[id];
  if (!q) q = std::make_shared<ResponseQueue>();
  return q;
}

bool HARNELConn::WaitReadDone(Clock::duration timeout) {
  std::unique_lock lock(doneMu_);
  return doneCv_.wait_for(lock, timeout, [&] { return readDone_; });
}

void HARNELConn::readLoop() {
  SocketSource src(fd_);
  for (;;) {
    auto body = ReadFrameBody(src);
    if (!body) break;
    auto frame = ParseFrame(std::move(*body));
    // The body has already been consumed, so a frame that does not parse is skipped and reading
    // goes on, whereas a failed read ends the loop.
    if (!frame) continue;
    std::shared_ptr<ResponseQueue> q;
    {
      // The lock is dropped before Post, which can block until a taker comes; holding it would
      // stall Pending and Close.
      std::lock_guard lock(pendingMu_);
      auto it = pending_.find(frame->id);
      if (it != pending_.end()) q = it->second;
    }
    if (!q) continue;
    if (frame->type == MsgResponse) {
      q->Post({std::move(frame->payload), {}}, closed_);
    } else if (frame->type == MsgError) {
      q->Post({{}, errors::New(std::string(frame->payload.begin(), frame->payload.end()))}, closed_);
    }
  }
  std::lock_guard lock(doneMu_);
  readDone_ = true;
  doneCv_.notify_all();
}

Result<std::shared_ptr<HARNELConn>> HARNELDial(std::string_view address, Clock::time_point deadline) {
  auto fd = OpenSocket("dial", address, false, ECONNREFUSED,
                       [&](int fd, const addrinfo* ai) { return ConnectBefore(fd, ai, deadline); });
  if (!fd) return std::unexpected(errors::Context("harnel dial", fd.error()));
  return std::make_shared<HARNELConn>(*fd);
}

Listener::~Listener() { (void)Close(); }

// Asks the socket itself, so a listener opened on port 0 reports the port the system picked.
std::string Listener::Addr() const {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "";
  char host[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    return fmt::format("[{}]:{}", host, ntohs(a->sin6_port));
  }
  const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
  inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
  return fmt::format("{}:{}", host, ntohs(a->sin_port));
}

Error Listener::Close() {
  // A second close could hit an unrelated descriptor that has got the same number, so only the
  // first call goes on.
  if (closed_.exchange(true)) return {};
  if (::close(fd_) != 0) return errors::Errorf("close: {}", std::strerror(errno));
  return {};
}

Result<std::unique_ptr<Listener>> Listen(std::string_view address) {
  auto fd = OpenSocket("listen", address, true, EADDRNOTAVAIL, [](int fd, const addrinfo* ai) {
    const int one = 1;
    // Lets a restarted listener bind while old connections on the port are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) return 0;
    return errno;
  });
  if (!fd) return std::unexpected(fd.error());
  return std::make_unique<Listener>(*fd);
}

void HARNELServer::AddConn(std::shared_ptr<HARNELConn> c) {
  std::lock_guard lock(mu_);
  conns_.insert(std::move(c));
}

Error HARNELServer::Close() {
  closed_.store(true);
  {
    std::lock_guard lock(mu_);
    for (const auto& c : conns_) (void)c->Close();
  }
  return listener_->Close();
}

const std::map<std::string, Transport>& transports() { return transportTable; }

void Init() {
  static std::once_flag once;
  std::call_once(once, [] { transportTable = {{"harnel", {dialHARNEL, listenHARNEL}}}; });
}

}  // namespace zelo::harnelrpc
