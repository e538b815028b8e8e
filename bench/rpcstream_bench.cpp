// The streaming JSON-RPC client against plain loops of the same bytes, in the same
// run and against the same loopback servers:
//   BM_UnixClient / BM_UnixPlain: sequential eth_blockNumber calls over a Unix socket;
//     the plain loop writes the client's request line and reads the answer line.
//   BM_WSClient / BM_WSPlain: the same over a loopback websocket; the plain loop is a
//     synchronous Beast client writing the same message and reading the answer.
//   BM_Notifications: a peer pushes 100,000 subscription notifications after the
//     subscribe answer; they pass the reader, the handler and
//     the forwarding task to a caller that takes each (order and count checked).
//   BM_Overflow: the same with a caller that takes nothing: the subscription ends
//     with ErrSubscriptionQueueOverflow once 20,000 values wait.
//   BM_DecodeValue/<read size>: the stream decoder cuts one 65,000-byte answer
//     (objects, strings with escapes, numbers) out of a stream that hands it over
//     in reads of that size; the 1-byte reads against the one read (65536) of the
//     same run show what the arrival in pieces costs (target: a few milliseconds
//     at most).
// Each round-trip benchmark also reports cpu_us/call: the process's user and
// system time over the loop (getrusage, every thread: the client's, the I/O
// thread's and the in-process server's) per call, so the plain loop and the
// client are compared on the CPU they cost as well as on time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "chainapi/rpc/client.h"
#include "chainapi/rpc/textconn.h"

namespace zelo::rpc {

// Reaches the client's subscription path, which nothing in the library calls.
struct clientTestAccess {
  static Result<std::shared_ptr<ClientSubscription>> Subscribe(Client& c, const Context& ctx) {
    jsonrpcMessage msg;
    if (Error err = c.newMessage(&msg, "eth_subscribe", std::string("newHeads"))) return std::unexpected(err);
    std::string text;
    if (Error err = appendMessage(text, msg)) return std::unexpected(err);
    auto op = std::make_shared<requestOp>();
    op->ids = {msg.ID};
    op->sub = std::make_shared<ClientSubscription>(&c, "eth", [](std::string_view) { return Error(); });
    if (Error err = c.send(ctx, op, text)) return std::unexpected(err);
    auto answer = op->wait(ctx);
    if (!answer) return std::unexpected(ctx.Err());
    if (!*answer) return std::unexpected(answer->error());
    return op->sub;
  }
};

}  // namespace zelo::rpc

namespace {

using namespace zelo;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

constexpr int kNotifications = 100000;
const std::string kRequest = R"({"jsonrpc":"2.0","id":1,"method":"eth_blockNumber"})";

std::string IDOf(std::string_view line) {
  auto at = line.find("\"id\":");
  if (at == std::string_view::npos) return "null";
  at += 5;
  auto end = line.find_first_of(",}", at);
  return std::string(line.substr(at, end - at));
}

std::string AnswerTo(std::string_view line) {
  return R"({"jsonrpc":"2.0","id":)" + IDOf(line) + R"(,"result":"0x1b4e7f"})";
}

// Answers each request line; a subscribe call gets its id and then the notifications.
class unixServer {
 public:
  unixServer() {
    path_ = (std::filesystem::temp_directory_path() / ("zelo-bench-" + std::to_string(::getpid()) + ".sock")).string();
    ::unlink(path_.c_str());
    lfd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    ::bind(lfd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(lfd_, 16);
    std::thread([this] {
      for (;;) {
        int fd = ::accept(lfd_, nullptr, nullptr);
        if (fd < 0) return;
        std::thread([fd] { serve(fd); }).detach();
      }
    }).detach();
  }
  const std::string& path() const { return path_; }

 private:
  static void serve(int fd) {
    std::string buf;
    char chunk[65536];
    for (;;) {
      ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got <= 0) break;
      buf.append(chunk, static_cast<std::size_t>(got));
      std::string out;
      std::size_t nl;
      while ((nl = buf.find('\n')) != std::string::npos) {
        std::string line = buf.substr(0, nl);
        buf.erase(0, nl + 1);
        if (line.find("eth_subscribe") != std::string::npos) {
          out += R"({"jsonrpc":"2.0","id":)" + IDOf(line) + R"(,"result":"0xcafe"})" "\n";
          for (int i = 0; i < kNotifications; ++i) {
            out += R"({"jsonrpc":"2.0","method":"eth_subscription","params":{"subscription":"0xcafe","result":)" +
                   std::to_string(i) + "}}\n";
          }
        } else {
          out += AnswerTo(line) + "\n";
        }
      }
      if (!out.empty() && ::send(fd, out.data(), out.size(), MSG_NOSIGNAL) < 0) break;
    }
    ::close(fd);
  }
  std::string path_;
  int lfd_ = -1;
};

class wsServer {
 public:
  wsServer() {
    acceptor_.open(tcp::v4());
    acceptor_.bind({net::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    std::thread([this] {
      for (;;) {
        beast::error_code ec;
        tcp::socket sock(ioc_);
        acceptor_.accept(sock, ec);
        if (ec) return;
        std::thread([s = std::move(sock)]() mutable {
          websocket::stream<tcp::socket> ws(std::move(s));
          beast::error_code e;
          ws.accept(e);
          ws.text(true);
          while (!e) {
            beast::flat_buffer msg;
            ws.read(msg, e);
            if (e) break;
            ws.write(net::buffer(AnswerTo(beast::buffers_to_string(msg.data()))), e);
          }
        }).detach();
      }
    }).detach();
  }
  int port() const { return acceptor_.local_endpoint().port(); }

 private:
  net::io_context ioc_;
  tcp::acceptor acceptor_{ioc_};
};

// The process's user and system time so far, in microseconds.
double ProcessCPUMicros() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  auto us = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) * 1e6 + static_cast<double>(tv.tv_usec); };
  return us(ru.ru_utime) + us(ru.ru_stime);
}

// Reports the calls per second and the process CPU per call since cpuStart.
void ReportCalls(benchmark::State& state, double cpuStart) {
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  if (state.iterations() > 0) {
    state.counters["cpu_us/call"] = (ProcessCPUMicros() - cpuStart) / static_cast<double>(state.iterations());
  }
}

unixServer& TheUnixServer() {
  static unixServer s;
  return s;
}
wsServer& TheWSServer() {
  static wsServer s;
  return s;
}

void RunClient(benchmark::State& state, const std::string& url) {
  auto client = rpc::Dial(url);
  if (!client) {
    state.SkipWithError(client.error().Message().c_str());
    return;
  }
  std::string out;
  double cpu = ProcessCPUMicros();
  for (auto _ : state) {
    if (Error err = (*client)->CallContext(rpc::Context(), &out, "eth_blockNumber")) {
      state.SkipWithError(err.Message().c_str());
      return;
    }
  }
  ReportCalls(state, cpu);
}

void BM_UnixClient(benchmark::State& state) { RunClient(state, TheUnixServer().path()); }

void BM_UnixPlain(benchmark::State& state) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, TheUnixServer().path().c_str(), TheUnixServer().path().size() + 1);
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  const std::string line = kRequest + "\n";
  std::string buf;
  char chunk[4096];
  double cpu = ProcessCPUMicros();
  for (auto _ : state) {
    ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    while (buf.find('\n') == std::string::npos) {
      ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got <= 0) {
        state.SkipWithError("server closed");
        return;
      }
      buf.append(chunk, static_cast<std::size_t>(got));
    }
    buf.erase(0, buf.find('\n') + 1);
  }
  ReportCalls(state, cpu);
  ::close(fd);
}

void BM_WSClient(benchmark::State& state) {
  RunClient(state, "ws://127.0.0.1:" + std::to_string(TheWSServer().port()) + "/");
}

void BM_WSPlain(benchmark::State& state) {
  net::io_context ioc;
  websocket::stream<tcp::socket> ws(ioc);
  ws.next_layer().connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(TheWSServer().port())});
  ws.handshake("127.0.0.1", "/");
  ws.text(true);
  const std::string msg = kRequest + "\n";
  double cpu = ProcessCPUMicros();
  for (auto _ : state) {
    ws.write(net::buffer(msg));
    beast::flat_buffer answer;
    ws.read(answer);
    benchmark::DoNotOptimize(answer.size());
  }
  ReportCalls(state, cpu);
}

void BM_Notifications(benchmark::State& state) {
  for (auto _ : state) {
    auto client = rpc::Dial(TheUnixServer().path());
    if (!client) {
      state.SkipWithError(client.error().Message().c_str());
      return;
    }
    auto [ctx, cancel] = rpc::Context::WithTimeout(rpc::Context(), std::chrono::seconds(30));
    auto sub = rpc::clientTestAccess::Subscribe(**client, ctx);
    if (!sub) {
      state.SkipWithError(sub.error().Message().c_str());
      return;
    }
    for (int i = 0; i < kNotifications; ++i) {
      auto v = (*sub)->Recv(ctx);
      if (!v || !*v || **v != std::to_string(i)) {
        state.SkipWithError("notification lost or out of order");
        return;
      }
    }
    cancel();
  }
  state.counters["notifications/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kNotifications, benchmark::Counter::kIsRate);
}

void BM_Overflow(benchmark::State& state) {
  for (auto _ : state) {
    auto client = rpc::Dial(TheUnixServer().path());
    auto [ctx, cancel] = rpc::Context::WithTimeout(rpc::Context(), std::chrono::seconds(30));
    auto sub = rpc::clientTestAccess::Subscribe(**client, ctx);
    if (!sub) {
      state.SkipWithError(sub.error().Message().c_str());
      return;
    }
    while (!(*sub)->Err() && !ctx.Done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cancel();
    if (!(*sub)->Err() || *(*sub)->Err() != rpc::ErrSubscriptionQueueOverflow) {
      state.SkipWithError("no overflow");
      return;
    }
  }
}

// An answer of exactly 65,000 bytes.
std::string DecodeBenchValue() {
  std::string v = R"({"jsonrpc":"2.0","id":1,"result":[)";
  for (int i = 0; v.size() < 64000; ++i) {
    if (i) v += ',';
    v += R"({"n":)" + std::to_string(i * 7919) + R"(,"x":-1.5e-3,"s":"a\"b\\c\u00e9 d","ok":true,"z":null})";
  }
  v += R"(],"pad":")";
  v += std::string(65000 - v.size() - 2, 'p');
  v += "\"}";
  return v;
}

void BM_DecodeValue(benchmark::State& state) {
  static const std::string value = DecodeBenchValue();
  for (auto _ : state) {
    rpc::textConn conn(value, static_cast<std::size_t>(state.range(0)));
    rpc::jsonStreamDecoder dec(&conn);
    auto v = dec.Next();
    if (!v || v->size() != value.size()) {
      state.SkipWithError("value not decoded");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * value.size()));
}

BENCHMARK(BM_UnixPlain)->UseRealTime();
BENCHMARK(BM_UnixClient)->UseRealTime();
BENCHMARK(BM_WSPlain)->UseRealTime();
BENCHMARK(BM_WSClient)->UseRealTime();
BENCHMARK(BM_Notifications)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Overflow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DecodeValue)->Arg(65536)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
