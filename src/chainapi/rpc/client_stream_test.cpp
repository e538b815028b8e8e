#include "chainapi/rpc/client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <thread>

#include "chainapi/rpc/clienttest.h"
#include "chainapi/rpc/stream.h"
#include "chainapi/rpc/unixlistener.h"
#include "log/log.h"

namespace zelo::rpc {
namespace {

using namespace std::chrono_literals;

// ---- streaming clients against hostile peers ----

constexpr auto kBound = 10s;  // every wait below ends by then

using Clock = std::chrono::steady_clock;

// The threads of this process.
int ThreadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Keeps the lines logged for each served call off the test's output while it lives.
class quietLog {
 public:
  quietLog() : was_(log::GlobalLevel()) { log::SetGlobalLevel(log::ErrorLevel); }
  ~quietLog() { log::SetGlobalLevel(was_); }

 private:
  log::Level was_;
};

// Waits for f within the bound. When it has not ended by then the test fails, and
// unstick() runs before the wait goes on, so that the test ends.
template <class T>
std::optional<T> Within(std::future<T>& f, Clock::duration bound, const std::function<void()>& unstick) {
  if (f.wait_for(bound) == std::future_status::ready) return f.get();
  ADD_FAILURE() << "still waiting after the bound";
  unstick();
  f.wait();
  return std::nullopt;
}

// The peer of a streaming client over socket pairs: each dial makes a pair and hands
// the test its end.
class pairPeer {
 public:
  ~pairPeer() {
    for (int fd : ends_) ::close(fd);
  }
  connectFunc connect() {
    return [this](const Context&) -> Result<std::shared_ptr<ServerCodec>> {
      int sv[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return std::unexpected(errors::New("socketpair"));
      ::fcntl(sv[0], F_SETFL, O_NONBLOCK);
      {
        std::lock_guard lock(mu_);
        ends_.push_back(sv[1]);
      }
      cv_.notify_all();
      return NewCodec(newFdConn(sv[0], sv[0], true, std::nullopt));
    };
  }
  // The peer's end of the i-th connection; -1 when it was not dialled within the bound.
  int end(std::size_t i) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, kBound, [&] { return ends_.size() > i; })) return -1;
    return ends_[i];
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<int> ends_;
};

// Writes text to fd, waiting while the other side does not read; false when that
// did not end within the bound.
bool SendAll(int fd, std::string_view text) {
  auto until = Clock::now() + kBound;
  while (!text.empty()) {
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
  return true;
}

// The lines read from fd until n have come, the stream ended or the bound passed.
std::vector<std::string> ReadLines(int fd, std::size_t n) {
  std::vector<std::string> lines;
  std::string buf;
  auto until = Clock::now() + kBound;
  while (lines.size() < n) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) != 1) break;
    char chunk[65536];
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    buf.append(chunk, static_cast<std::size_t>(got));
    for (std::size_t nl; (nl = buf.find('\n')) != std::string::npos;) {
      lines.push_back(buf.substr(0, nl));
      buf.erase(0, nl + 1);
    }
  }
  return lines;
}

// n calls of method, with ids 0 to n-1, one per line.
std::string Calls(int n, const std::string& method) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":")" + method + "\"}\n";
  }
  return out;
}

TEST(StreamClient, APeerFloodingCallsGetsEveryAnswerFromFewThreads) {
  quietLog quiet;
  pairPeer peer;
  auto c = newClient(Context(), peer.connect(), clientConfig{});
  ASSERT_TRUE(c) << c.error().Message();
  int fd = peer.end(0);
  ASSERT_GE(fd, 0);
  // Each answer names the method, so the answers fill the socket while the peer
  // reads none of them.
  constexpr int n = 3000;
  std::string flood = Calls(n, "eth_" + std::string(100, 'x'));
  int before = ThreadCount();
  auto sender = std::async(std::launch::async, [&] { return SendAll(fd, flood); });
  int peak = before;
  for (auto until = Clock::now() + 1s; Clock::now() < until;) {
    peak = std::max(peak, ThreadCount());
    std::this_thread::sleep_for(1ms);
  }
  auto lines = ReadLines(fd, n);
  EXPECT_TRUE(sender.get());
  // The sender and the call threads of the connection, with room for two threads
  // that come and go beside them (a loaded sanitizer run once saw one more);
  // without the bound the flood starts thousands.
  EXPECT_LE(peak - before, 1 + callWorkers + 2);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(n));
  std::set<int> ids;
  for (const auto& line : lines) {
    auto v = nlohmann::json::parse(line);
    EXPECT_EQ(v["error"]["code"], -32601);
    ids.insert(v["id"].get<int>());
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(n));
}

TEST(StreamClient, ACallAndCloseDoNotWaitBehindAnswersThePeerDoesNotRead) {
  quietLog quiet;
  pairPeer peer;
  auto made = newClient(Context(), peer.connect(), clientConfig{});
  ASSERT_TRUE(made) << made.error().Message();
  std::shared_ptr<Client> c = *made;
  int fd = peer.end(0);
  ASSERT_GE(fd, 0);
  std::string flood = Calls(600, "eth_" + std::string(2000, 'x'));
  // Sent as far as the client reads; the send ends when the test unblocks the socket.
  auto sender = std::async(std::launch::async, [&] { (void)SendAll(fd, flood); });
  std::this_thread::sleep_for(300ms);  // the answers fill the socket meanwhile
  auto unstick = [&] { ::shutdown(fd, SHUT_RDWR); };

  auto call = std::async(std::launch::async, [&] {
    auto [ctx, cancel] = Context::WithTimeout(Context(), 300ms);
    Error err = c->CallContext(ctx, nullptr, "eth_late");
    cancel();
    return err;
  });
  auto err = Within(call, 5s, unstick);
  if (err) {
    EXPECT_EQ(*err, ErrDeadlineExceeded) << err->Message();
  }

  // Closing the client closes the connection before it waits for the writers.
  auto closed = std::async(std::launch::async, [&] {
    c.reset();
    return true;
  });
  EXPECT_TRUE(Within(closed, 5s, unstick));
  unstick();
  sender.get();
}

// A Unix-socket listener that accepts only when asked: its queue holds one
// connection, and a dial waits while it is full.
class slowListener : public unixListener {
 public:
  slowListener() : unixListener(0) {}
  // Connects on its own until the queue is full.
  void fill() {
    sockaddr_un addr = address();
    for (int i = 0; i < 16; ++i) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return;
      }
      keep(fd);
    }
  }
};

TEST(StreamClient, UnixSocketDialsEndWithTheirContext) {
  struct Case {
    const char* name;
    bool redial;          // dial again from a call on a connection the peer closed
    bool callDeadline;    // the call has its own deadline; else the redial's limit applies
  } cases[] = {
      {"first dial", false, true},
      {"redial within the call's deadline", true, true},
      {"redial within the redial's limit", true, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    slowListener l;
    std::shared_ptr<Client> c;
    if (tc.redial) {
      auto made = Dial(l.path());
      ASSERT_TRUE(made) << made.error().Message();
      c = *made;
      clientTestAccess::SetDialTimeout(*c, 300ms);
      int fd = l.accept();
      ASSERT_GE(fd, 0);
      ::shutdown(fd, SHUT_RDWR);
    }
    l.fill();
    auto dial = std::async(std::launch::async, [&]() -> Error {
      auto [ctx, cancel] = tc.callDeadline ? Context::WithTimeout(Context(), 300ms) : Context::WithCancel(Context());
      Error err;
      if (!tc.redial) {
        auto made = DialOptions(ctx, l.path());
        err = made ? Error() : made.error();
      } else {
        err = c->CallContext(ctx, nullptr, "eth_chainId");
        // A call sent before the client saw the end of its connection fails with
        // that end: the next call dials.
        if (!errors::Is(err, ErrDeadlineExceeded) && !ctx.Err()) err = c->CallContext(ctx, nullptr, "eth_chainId");
      }
      cancel();
      return err;
    });
    auto err = Within(dial, 5s, [&] { l.stop(); });
    if (!err) continue;
    EXPECT_TRUE(errors::Is(*err, ErrDeadlineExceeded)) << err->Message();
    EXPECT_EQ(err->Message(), "dial unix " + l.path() + ": context deadline exceeded");
  }
}

}  // namespace
}  // namespace zelo::rpc
