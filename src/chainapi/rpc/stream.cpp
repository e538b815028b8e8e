/*
 * Turns file descriptors into JSON message streams. fdConn moves bytes and lets Close wake a
 * waiting read or write, jsonStreamDecoder cuts the incoming bytes into single JSON values, and
 * jsonCodec parses those values and lets one writer at a time onto the connection. NewCodec ties
 * the three together; the IPC dialer and the stdio function differ in who owns the descriptors and
 * whether write deadlines work.
 */
#include "chainapi/rpc/stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "chainapi/rpc/handler.h"
#include "chainapi/rpc/json.h"

namespace zelo::rpc {
namespace {

// Lowers a leading ASCII capital so that the text reads well after a prefix: "Connection refused"
// becomes "connection refused".
std::string ErrnoText(int e) {
  std::string s = std::strerror(e);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

// Close only marks the connection closed and wakes its waiters; owned descriptors are closed in
// the destructor. That way a descriptor number cannot be reused while a read or write that keeps
// the object alive still works with it.
class fdConn : public Conn {
 public:
  fdConn(int rfd, int wfd, bool own, std::optional<std::string> remote, bool deadlines)
      : rfd_(rfd), wfd_(wfd), own_(own), deadlines_(deadlines), remote_(std::move(remote)) {
    // If the pipe cannot be made, both ends are -1, which poll ignores and which Close and the
    // destructor test for.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    int type = 0;
    socklen_t len = sizeof type;
    // The query succeeds only on a socket, and that success is the answer; the type itself is not
    // used. Write needs it to choose between send and write.
    socket_ = ::getsockopt(wfd_, SOL_SOCKET, SO_TYPE, &type, &len) == 0;
    // An owned socket is read with blocking reads, one system call each: Close
    // shuts it down, which ends a read waiting on it. Writes pass MSG_DONTWAIT
    // and stay non-blocking.
    len = sizeof type;
    if (own_ && socket_ && ::getsockopt(rfd_, SOL_SOCKET, SO_TYPE, &type, &len) == 0) {
      int flags = ::fcntl(rfd_, F_GETFL);
      blockingReads_ = flags >= 0 && (!(flags & O_NONBLOCK) || ::fcntl(rfd_, F_SETFL, flags & ~O_NONBLOCK) == 0);
    }
  }
  ~fdConn() override {
    if (own_) {
      ::close(rfd_);
      if (wfd_ != rfd_) ::close(wfd_);
    }
    if (wake_[0] >= 0) {
      ::close(wake_[0]);
      ::close(wake_[1]);
    }
  }

  Result<std::size_t> Read(char* buf, std::size_t n) override {
    if (blockingReads_) return readBlocking(buf, n);
    for (;;) {
      if (closed_.load()) return std::unexpected(ErrClosed);
      // The byte that Close puts into the wake pipe is never read, so the pipe stays readable and
      // wakes each poll on it, reading or writing, from then on.
      pollfd fds[2] = {{rfd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      int rc = ::poll(fds, 2, -1);
      if (rc < 0 && errno != EINTR) return std::unexpected(errors::Errorf("read: {}", ErrnoText(errno)));
      if (closed_.load()) return std::unexpected(ErrClosed);
      // Goes round again after a signal or when only the wake pipe fired. Any event on rfd_, a
      // hang-up or error included, goes on to read, which tells what happened.
      if (rc <= 0 || fds[0].revents == 0) continue;
      ssize_t got = ::read(rfd_, buf, n);
      if (got > 0) return static_cast<std::size_t>(got);
      if (got == 0) return std::unexpected(errors::ErrEOF);
      if (errno == EINTR || errno == EAGAIN) continue;
      // A peer that resets the connection is reported like one that closes it.
      if (errno == ECONNRESET) return std::unexpected(errors::ErrEOF);
      return std::unexpected(errors::Errorf("read: {}", ErrnoText(errno)));
    }
  }

  Error Write(const char* buf, std::size_t n) override {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    {
      std::lock_guard lock(mu_);
      // Copied once, so a deadline set while this write runs does not change it.
      deadline = deadline_;
    }
    while (n > 0) {
      if (closed_.load()) return ErrClosed;
      // MSG_NOSIGNAL turns a vanished peer into an EPIPE error; without it SIGPIPE could end the
      // process.
      ssize_t put = socket_ ? ::send(wfd_, buf, n, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(wfd_, buf, n);
      if (put > 0) {
        buf += put;
        n -= static_cast<std::size_t>(put);
        continue;
      }
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && errno != EAGAIN) return errors::Errorf("write: {}", ErrnoText(errno));
      int timeout = -1;
      if (deadline) {
        // Rounded up: 0.4 ms left gives a wait of 1 ms, where rounding down would give 0 and
        // report a time-out too early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return ErrTimeout;
        timeout = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
      }
      pollfd fds[2] = {{wfd_, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
      // A poll that times out is not an error here; the loop tries once more to write and then
      // finds the deadline passed.
      if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return errors::Errorf("write: {}", ErrnoText(errno));
    }
    return {};
  }

  Error Close() override {
    // The flag is set before anything is woken, so a woken read or write finds it set. Later calls
    // stop here.
    if (closed_.exchange(true)) return {};
    if (own_ && socket_) ::shutdown(rfd_, SHUT_RDWR);
    if (wake_[1] >= 0) {
      char b = 1;
      [[maybe_unused]] ssize_t r = ::write(wake_[1], &b, 1);
    }
    return {};
  }

  Error SetWriteDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) override {
    if (!deadlines_) return errors::New("set stdio: deadline not supported");
    std::lock_guard lock(mu_);
    deadline_ = deadline;
    return {};
  }

  std::optional<std::string> RemoteAddr() const override { return remote_; }

 private:
  // A read after Close, or one that Close's shutdown ended, fails with ErrClosed.
  Result<std::size_t> readBlocking(char* buf, std::size_t n) {
    for (;;) {
      if (closed_.load()) return std::unexpected(ErrClosed);
      ssize_t got = ::read(rfd_, buf, n);
      if (got > 0) return static_cast<std::size_t>(got);
      // Must come before the test for 0: the shutdown in Close also makes read return 0, which
      // would pass for the peer's clean end.
      if (closed_.load()) return std::unexpected(ErrClosed);
      if (got == 0) return std::unexpected(errors::ErrEOF);
      if (errno == EINTR) continue;
      if (errno == ECONNRESET) return std::unexpected(errors::ErrEOF);
      return std::unexpected(errors::Errorf("read: {}", ErrnoText(errno)));
    }
  }

  int rfd_, wfd_;
  bool own_, deadlines_, socket_ = false, blockingReads_ = false;
  std::optional<std::string> remote_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> closed_{false};
  // Guards deadline_ only; closed_ is atomic because reads and writes test it without a lock.
  std::mutex mu_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

}  // namespace

// Gives the next value from the bytes at hand and reads only when they hold no complete one. With
// "[1][2]" in the buffer, the first call returns three bytes and sets start_ to 3, and the second
// returns the rest without a read. Any failure, the clean end included, is kept in err_ and
// repeated by later calls.
Result<std::string> jsonStreamDecoder::Next() {
  if (err_) return std::unexpected(err_);
  auto fail = [this](Error err) -> Result<std::string> {
    err_ = err;
    buf_.clear();
    buf_.shrink_to_fit();
    return std::unexpected(std::move(err));
  };
  auto take = [this]() -> Result<std::string> {
    std::string value = buf_.substr(start_, scanned_);
    start_ += scanned_;
    scan_.reset();
    return value;
  };
  for (;;) {
    if (!scan_) {
      while (start_ < buf_.size() && IsJSONSpace(buf_[start_])) ++start_;
      // A scan starts only at a byte that is not white space, so an empty scan_ means the stream
      // stands between two values.
      if (start_ < buf_.size()) {
        scan_.emplace();
        scanned_ = 0;
      }
    }
    if (scan_) {
      // Only the bytes that arrived since the last look; one past the limit tells
      // a value that is too long.
      std::size_t have = std::min(buf_.size() - start_, maxStreamValueSize + 1);
      scanned_ += scan_->Feed(std::string_view(buf_).substr(start_ + scanned_, have - scanned_));
      if (scan_->err()) return fail(scan_->err());
      // Tested before done, so a value that completes at one byte over the limit is refused too.
      if (scanned_ > maxStreamValueSize) return fail(ErrValueTooLarge);
      if (scan_->done()) return take();
    }
    if (start_ > 0) {  // drop what was handed out before reading on
      // scanned_ counts from start_, so a half-scanned value keeps its place when the buffer moves
      // down.
      buf_.erase(0, start_);
      start_ = 0;
    }
    // Reads land in a scratch block and only the bytes read are appended: growing
    // the buffer itself by a block would clear it on every read.
    if (!chunk_) chunk_ = std::make_unique<char[]>(kReadChunk);
    auto got = conn_->Read(chunk_.get(), kReadChunk);
    if (!got) {
      // Between values the end is passed on as ErrEOF. Inside one, End decides: a number such as
      // 12 may be complete only now, while "[1" is cut short.
      if (got.error() != errors::ErrEOF || !scan_) return fail(got.error());
      if (Error err = scan_->End()) return fail(err);
      return take();
    }
    buf_.append(chunk_.get(), *got);
  }
}

jsonCodec::jsonCodec(std::shared_ptr<Conn> conn, encodeFunc encode, decodeFunc decode, bool writesLines)
    : conn_(std::move(conn)), encode_(std::move(encode)), decode_(std::move(decode)), writesLines_(writesLines) {
  if (auto r = conn_->RemoteAddr()) remote_ = *r;
  std::tie(closeCtx_, closeCancel_) = Context::WithCancel(Context::Background());
}

jsonCodec::~jsonCodec() { closeCancel_(); }

Result<messageBatch> jsonCodec::readBatch(bool* batch) {
  auto raw = decode_();
  if (!raw) return std::unexpected(raw.error());
  std::size_t i = 0;
  while (i < raw->size() && IsJSONSpace((*raw)[i])) ++i;
  *batch = i < raw->size() && (*raw)[i] == '[';
  // The first byte that is not white space tells a batch from a single message. When decoding
  // fails, *batch is left untouched.
  if (*batch) return messageBatch::fromArray(std::move(*raw));
  return messageBatch(parseMessage(*raw, batch));
}

Error jsonCodec::lockForWrite(std::unique_lock<ContextLock>& lock, const Context& ctx) {
  // Another writer may hold the stream up to its own deadline (a peer that reads
  // nothing): wait no longer than this caller may, and not past close.
  if (Error err = encMu_.Lock(ctx, ErrClosed)) return err;
  // encMu_ is already held, so the guard adopts it and releases it when the caller's lock goes out
  // of scope. The deadline is set under the lock and so belongs to this writer.
  lock = std::unique_lock(encMu_, std::adopt_lock);
  auto deadline = ctx.Deadline();
  if (!deadline) deadline = std::chrono::steady_clock::now() + defaultWriteTimeout;
  (void)conn_->SetWriteDeadline(deadline);
  return {};
}

Error jsonCodec::writeJSON(const Context& ctx, std::string_view json, bool isErrorResponse) {
  std::unique_lock<ContextLock> lock;
  if (Error err = lockForWrite(lock, ctx)) return err;
  return encode_(json, isErrorResponse);
}

Error jsonCodec::writeJSONPieces(const Context& ctx, const std::function<Error(const jsonPieceSink&)>& produce,
                                 bool isErrorResponse) {
  if (!writesLines_) return ServerCodec::writeJSONPieces(ctx, produce, isErrorResponse);
  std::unique_lock<ContextLock> lock;
  if (Error err = lockForWrite(lock, ctx)) return err;
  // Pieces go straight to the connection under one lock and one deadline, so no other message can
  // get in between. After an error no newline follows.
  if (Error err = produce([this](std::string_view piece) { return conn_->Write(piece.data(), piece.size()); })) {
    return err;
  }
  return conn_->Write("\n", 1);
}

void jsonCodec::close() {
  std::call_once(closer_, [this] {
    closeCancel_();
    encMu_.Shut();
    (void)conn_->Close();
  });
}

PeerInfo jsonCodec::peerInfo() const {
  PeerInfo info;
  info.Transport = "ipc";
  info.RemoteAddr = remote_;
  return info;
}

// The raw pointer in both closures stays valid because the codec that stores them also holds the
// shared connection.
std::shared_ptr<ServerCodec> NewCodec(std::shared_ptr<Conn> conn) {
  Conn* c = conn.get();
  auto dec = std::make_shared<jsonStreamDecoder>(c);
  encodeFunc encode = [c](std::string_view json, bool) {
    std::string line;
    // Text and newline go out in one Write, which spares a second system call for the newline.
    line.reserve(json.size() + 1);
    line.append(json);
    line += '\n';
    return c->Write(line.data(), line.size());
  };
  return std::make_shared<jsonCodec>(std::move(conn), std::move(encode), [dec] { return dec->Next(); }, true);
}

std::shared_ptr<Conn> newFdConn(int readFd, int writeFd, bool ownFds, std::optional<std::string> remote,
                                bool deadlines) {
  return std::make_shared<fdConn>(readFd, writeFd, ownFds, std::move(remote), deadlines);
}

Result<std::shared_ptr<ServerCodec>> newIPCConnection(const Context& ctx, const std::string& path) {
  auto ended = [&](const Error& err) {
    return std::unexpected(errors::Wrap(err, fmt::format("dial unix {}: {}", path, err.Message())));
  };
  if (Error err = ctx.Err()) return ended(err);
  auto fail = [&](int e) {
    return std::unexpected(errors::Errorf("dial unix {}: connect: {}", path, ErrnoText(e)));
  };
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path as long as sun_path is refused, so at least one zero byte always ends the copied name.
  if (path.size() >= sizeof addr.sun_path) return fail(EINVAL);
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errors::Errorf("dial unix {}: socket: {}", path, ErrnoText(errno)));
  // A listener whose queue is full keeps connect(2) waiting until it accepts; the
  // send time-out bounds a Unix socket's connect, and is set to the context's
  // deadline. The kernel has no other wake-up for that wait (closing or shutting
  // the socket down leaves it asleep), so a cancellation without a deadline is
  // noticed at the end of a 20 ms slice.
  for (;;) {
    std::chrono::microseconds slice = std::chrono::milliseconds(20);
    if (auto d = ctx.Deadline()) {
      // Rounded up, so time left never becomes a zero time-out, which the kernel takes as no
      // limit.
      slice = std::chrono::ceil<std::chrono::microseconds>(*d - std::chrono::steady_clock::now());
    }
    if (slice.count() <= 0) {
      ::close(fd);
      // The clock may pass the deadline before the context reports it, hence the fallback error.
      return ended(ctx.Err() ? ctx.Err() : ErrDeadlineExceeded);
    }
    // Whole seconds and the rest: 2500000 microseconds become 2 s and 500000.
    timeval tv{static_cast<time_t>(slice.count() / 1000000), static_cast<suseconds_t>(slice.count() % 1000000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
    int e = errno;
    // These three mean that the wait ran out or was interrupted, so the loop tries again; any
    // other error, such as a refused connection, is final.
    if (e != EAGAIN && e != EINPROGRESS && e != EINTR) {
      ::close(fd);
      return fail(e);
    }
    if (Error err = ctx.Err()) {
      ::close(fd);
      return ended(err);
    }
  }
  // Zero lifts the time-out, which was meant for connect alone.
  timeval none{0, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
  return NewCodec(newFdConn(fd, fd, true, std::nullopt));
}

// The descriptors stay the caller's: they are neither shut down nor closed here, and Close ends a
// waiting read through the wake pipe. Setting a deadline fails, and jsonCodec ignores that, so
// writes have no time limit.
Result<std::shared_ptr<ServerCodec>> newStdioConnection(int in, int out) {
  return NewCodec(newFdConn(in, out, false, std::string("/dev/stdin"), false));
}

}  // namespace zelo::rpc
