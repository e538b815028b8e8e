/*
 * Drives the stream codec, the decoder and the client, with the test playing the remote end. In
 * the socket tests a client call runs on its own thread while the test thread reads the request
 * line, takes the id from it and sends back a hand-written answer. Reading a request before the
 * next step is what fixes the order of events, and waits are bounded so that a lost answer ends as
 * a failure. The decoder tests feed fixed texts in reads of several sizes, since the cut points
 * must not change the result. The memory test forks, so that its peak is measured in a process of
 * its own.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "chainapi/rpc/client.h"
#include "chainapi/rpc/handler.h"
#include "chainapi/rpc/stream.h"
#include "chainapi/rpc/textconn.h"
#include "chainapi/rpc/unixlistener.h"

namespace zelo::rpc {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

constexpr auto kWait = 10s;  // bound of every wait in these tests

// A Unix-socket peer driven line by line by the test.
class unixPeer : public unixListener {
 public:
  unixPeer() : unixListener(8) {}

  // The next line the client wrote (without its newline); empty on time-out or end.
  std::string readLine(int fd) {
    // Bytes read past a newline stay here for the next call, so two lines that arrive in one read
    // are both returned. Nothing locks the map, so one thread at a time may read through a peer.
    std::string& buf = bufs_[fd];
    // One deadline covers the whole line, so a client that sends it byte by byte cannot stretch
    // the wait.
    auto deadline = std::chrono::steady_clock::now() + kWait;
    for (;;) {
      if (auto nl = buf.find('\n'); nl != std::string::npos) {
        std::string line = buf.substr(0, nl);
        buf.erase(0, nl + 1);
        return line;
      }
      // The cast drops fractions, so less than a millisecond left counts as time-out. The check
      // for zero or less also matters because poll takes a negative time-out as no limit.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return "";
      char chunk[4096];
      ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got <= 0) return "";
      buf.append(chunk, static_cast<std::size_t>(got));
    }
  }
  json readJSON(int fd) {
    std::string line = readLine(fd);
    // An EXPECT, because an ASSERT may only stand in a function returning void. The caller then
    // gets a null value, whose members read as null, and fails at its own checks.
    EXPECT_FALSE(line.empty()) << "no line from the client";
    return line.empty() ? json() : json::parse(line);
  }
  // True when the client wrote nothing more within a short while.
  bool quiet(int fd) {
    // Bytes that readLine has already taken off the socket are output too, and poll would not
    // report them.
    if (!bufs_[fd].empty()) return false;
    pollfd p{fd, POLLIN, 0};
    // Zero means the 200 ms passed without an event. A connection closed by the client makes poll
    // return 1, so it does not count as quiet.
    return ::poll(&p, 1, 200) == 0;
  }
  void send(int fd, std::string_view text) {
    // MSG_NOSIGNAL turns a write to a closed client into a failed check instead of a SIGPIPE that
    // ends the test program. A failed ASSERT leaves only this method, and the test goes on.
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
  }

 private:
  std::map<int, std::string> bufs_;
};

// The id is written back as JSON, so numbers, strings and null return in the form they came. The
// result is pasted in as it stands and must itself be JSON text: a string needs its quotes, as in
// "\"A\"".
std::string Answer(const json& id, std::string_view result) {
  return R"({"jsonrpc":"2.0","id":)" + id.dump() + R"(,"result":)" + std::string(result) + "}";
}

// A call on its own thread, so the test can play the peer meanwhile.
std::future<Result<std::string>> CallAsync(Client& c, std::string method, Context ctx = Context()) {
  // The client is captured by reference and must outlive the future; method and ctx are copied.
  return std::async(std::launch::async, [&c, method, ctx]() -> Result<std::string> {
    std::string out;
    if (Error err = c.CallContext(ctx, &out, method)) return std::unexpected(err);
    return out;
  });
}

// Declared ahead of its definition because Answered already calls it.
template <class T>
T Get(std::future<T>& f);

// A call the peer answers with result; the call's outcome.
Result<std::string> Answered(unixPeer& peer, int fd, Client& c, std::string method, std::string_view result) {
  auto f = CallAsync(c, std::move(method));
  // The call cannot end before its answer is sent, and the answer needs the id from this line;
  // hence the call on another thread.
  json req = peer.readJSON(fd);
  peer.send(fd, Answer(req["id"], result) + "\n");
  return Get(f);
}

template <class T>
T Get(std::future<T>& f) {
  // A future from std::async blocks in its destructor until its thread ends, so merely returning
  // after a time-out could hang the run.
  if (f.wait_for(kWait) != std::future_status::ready) {
    ADD_FAILURE() << "call did not end";
    std::abort();  // a call left running would outlive the test's client
  }
  return f.get();
}

// Dials the peer: the client and the peer's end of the connection.
std::pair<std::shared_ptr<Client>, int> Connect(unixPeer& peer) {
  auto c = Dial(peer.path());
  if (!c) {
    ADD_FAILURE() << c.error().Message();
    std::abort();
  }
  // One thread can dial and then accept, because a Unix-domain connect completes once the listener
  // has queued it.
  return {*c, peer.accept()};
}

TEST(IPC, AnswersOutOfOrderUnsolicitedAndBatch) {
  unixPeer peer;
  auto [c, fd] = Connect(peer);
  auto a = CallAsync(*c, "a_first");
  // Reading this request before the second call starts settles which call gets id 1 and which gets
  // id 2.
  json ra = peer.readJSON(fd);
  auto b = CallAsync(*c, "b_second");
  json rb = peer.readJSON(fd);
  EXPECT_EQ(ra["method"], "a_first");
  EXPECT_EQ(ra["id"], 1);
  EXPECT_EQ(rb["id"], 2);
  EXPECT_FALSE(ra.contains("params"));
  peer.send(fd, Answer(99, R"("nobody")") + "\n");  // unsolicited: dropped
  // Both answers go out in one send, the later call's first, so matching has to go by id and not
  // by order of arrival.
  peer.send(fd, Answer(rb["id"], R"("B")") + "\n" + Answer(ra["id"], R"("A")") + "\n");
  auto resA = Get(a), resB = Get(b);
  ASSERT_TRUE(resA) << resA.error().Message();
  ASSERT_TRUE(resB) << resB.error().Message();
  EXPECT_EQ(*resA, "A");
  EXPECT_EQ(*resB, "B");

  // A batch answering two calls resolves both, each with its own answer.
  auto x = CallAsync(*c, "x_one");
  json rx = peer.readJSON(fd);
  auto y = CallAsync(*c, "y_two");
  json ry = peer.readJSON(fd);
  // The batch holds the answers in reverse order too, so y is resolved before x from a single
  // message.
  peer.send(fd, "[" + Answer(ry["id"], "\"Y\"") + "," + Answer(rx["id"], "\"X\"") + "]\n");
  auto resX = Get(x), resY = Get(y);
  ASSERT_TRUE(resX && resY);
  EXPECT_EQ(*resX, "X");
  EXPECT_EQ(*resY, "Y");

  // Error answers and answers without a result.
  auto e = CallAsync(*c, "e_fail");
  json re = peer.readJSON(fd);
  peer.send(fd, R"({"jsonrpc":"2.0","id":)" + re["id"].dump() + R"(,"error":{"code":-32005,"message":"limit"}})" "\n");
  auto resE = Get(e);
  ASSERT_FALSE(resE);
  EXPECT_EQ(resE.error().Message(), "limit");
  EXPECT_EQ(ErrorCode(resE.error()), -32005);
  // A null result is a success, not a missing answer, and the caller's string ends up empty.
  auto resN = Answered(peer, fd, *c, "n_null", "null");
  ASSERT_TRUE(resN);
  EXPECT_EQ(*resN, "");
}

// Callers on several threads at once: every answer, read on the reader thread or
// queued behind other events, reaches the call it answers, also between answers
// that answer nobody and notifications of no subscription.
TEST(IPC, ConcurrentCallersEachGetTheirAnswer) {
  // 8 threads with 50 calls each make 400 requests, which is the number the answering thread
  // serves before it ends.
  constexpr int kThreads = 8, kCalls = 50;
  unixPeer peer;
  auto [c, fd] = Connect(peer);
  std::thread answering([&peer, fd = fd] {
    for (int i = 0; i < kThreads * kCalls; ++i) {
      std::string line = peer.readLine(fd);
      if (line.empty()) return;
      json req = json::parse(line);
      // Ids from 1000000 up lie far above those of the 400 calls, which count from 1, so this
      // answer matches no call.
      std::string noise = Answer(1000000 + i, "0") + "\n" +
                          R"({"jsonrpc":"2.0","method":"eth_subscription","params":{"subscription":"0x1","result":1}})"
                          "\n";
      // Odd rounds put the noise before the real answer and even rounds after it. The result is
      // the request's own method name, so a caller can tell its answer from another thread's.
      peer.send(fd, (i % 2 ? noise : "") + Answer(req["id"], json(req["method"]).dump()) + "\n" + (i % 2 ? "" : noise));
    }
  });
  std::vector<std::future<int>> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.push_back(std::async(std::launch::async, [&c = *c, t] {
      int right = 0;
      for (int k = 0; k < kCalls; ++k) {
        std::string method = "t" + std::to_string(t) + "_" + std::to_string(k);
        auto [ctx, cancel] = Context::WithTimeout(Context(), kWait);
        std::string out;
        // An answer delivered to the wrong call succeeds too but carries another name, so only the
        // comparison with method exposes it.
        if (!c.CallContext(ctx, &out, method) && out == method) ++right;
        cancel();
      }
      return right;
    }));
  }
  for (auto& f : callers) EXPECT_EQ(Get(f), kCalls);
  answering.join();
}

TEST(IPC, MalformedJSONBreaksTheConnectionAndTheNextCallRedials) {
  unixPeer peer;
  auto [c, fd] = Connect(peer);
  auto a = CallAsync(*c, "a_call");
  // The call must be on the wire before the bad text is sent, so that it is pending when the
  // connection breaks.
  peer.readJSON(fd);
  peer.send(fd, "{\"jsonrpc\":x}\n");
  // Before the connection is given up the peer is told why, in an error answer with a null id, as
  // no request can be named.
  json answer = peer.readJSON(fd);
  EXPECT_EQ(answer["id"], nullptr);
  EXPECT_EQ(answer["error"]["code"], -32700);
  EXPECT_EQ(answer["error"]["message"], "invalid character 'x' looking for beginning of value");
  auto res = Get(a);
  ASSERT_FALSE(res);
  EXPECT_TRUE(errors::Is(res.error(), ErrJSONSyntax)) << res.error().Message();

  auto b = CallAsync(*c, "b_again");
  // The failed connection is not used again: the next call dials anew and arrives on a second
  // descriptor, which has its own line buffer.
  int fd2 = peer.accept();
  ASSERT_GE(fd2, 0);
  json rb = peer.readJSON(fd2);
  EXPECT_EQ(rb["method"], "b_again");
  peer.send(fd2, Answer(rb["id"], "\"ok\"") + "\n");
  auto resB = Get(b);
  ASSERT_TRUE(resB) << resB.error().Message();
  EXPECT_EQ(*resB, "ok");
}

TEST(IPC, PeerClosingAndDialFailing) {
  auto bad = Dial("/nonexistent-dir/zelo.sock");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "dial unix /nonexistent-dir/zelo.sock: connect: no such file or directory");

  unixPeer peer;
  auto [c, fd] = Connect(peer);
  auto a = CallAsync(*c, "a_call");
  // Taking the request first makes sure that the shutdown meets a call waiting for its answer,
  // which then ends with the reader's end of stream.
  peer.readJSON(fd);
  ::shutdown(fd, SHUT_RDWR);
  auto res = Get(a);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error(), errors::ErrEOF);

  // The endpoint is gone: the next call reports the dial error.
  peer.stop();
  auto b = CallAsync(*c, "b_call");
  auto resB = Get(b);
  ASSERT_FALSE(resB);
  // The message shows that the socket's path is gone after stop; a path left behind without a
  // listener would give a refused connection instead.
  EXPECT_EQ(resB.error().Message(), "dial unix " + peer.path() + ": connect: no such file or directory");
}

TEST(IPC, CancelledContext) {
  unixPeer peer;
  auto [c, fd] = Connect(peer);
  auto [ctx, cancel] = Context::WithCancel(Context());
  auto a = CallAsync(*c, "a_slow", ctx);
  // With the request already read, the cancel hits a call that was sent, and its id is kept for
  // the late answer below.
  json ra = peer.readJSON(fd);
  cancel();
  auto res = Get(a);
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error(), ErrCanceled);
  // Its late answer is dropped; the connection keeps serving.
  peer.send(fd, Answer(ra["id"], "\"late\"") + "\n");
  auto resB = Answered(peer, fd, *c, "b_next", "\"fine\"");
  ASSERT_TRUE(resB);
  EXPECT_EQ(*resB, "fine");

  // A context that already ended sends nothing.
  auto [done, cancel2] = Context::WithCancel(Context());
  cancel2();
  EXPECT_EQ(c->CallContext(done, nullptr, "c_never"), ErrCanceled);
  EXPECT_TRUE(peer.quiet(fd));
}

TEST(IPC, HandlerAnswersThePeersCalls) {
  unixPeer peer;
  auto [c, fd] = Connect(peer);
  // One character over the limit of 2048 that the expected error names.
  const std::string longName(2049, 'm');
  // The cases share one connection and run in order. In the seven-element batch five answers come
  // back: the notification c_d and the response with id 99 get none, while the element whose id is
  // an array is answered under a null id.
  struct Case {
    std::string send;
    std::string want;  // the answer, "" for none
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":5,"method":"eth_foo"})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"the method eth_foo does not exist/is not available"}})"},
      {R"({"jsonrpc":"2.0","method":"eth_foo"})", ""},
      {R"({"jsonrpc":"2.0","id":6,"method":"x_unsubscribe","params":["0x1"]})",
       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32000,"message":"subscription not found"}})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"eth_subscribe","params":{}})",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"non-array args"}})"},
      {R"({"jsonrpc":"2.0","id":8,"method":"eth_subscribe","params":["newHeads"]})",
       R"({"jsonrpc":"2.0","id":8,"error":{"code":-32601,"message":"no \"newHeads\" subscription in eth namespace"}})"},
      {R"({"jsonrpc":"2.0","id":9,"method":"x_unsubscribe","params":[]})",
       R"({"jsonrpc":"2.0","id":9,"error":{"code":-32602,"message":"missing value for required argument 0"}})"},
      {R"({"jsonrpc":"2.0","id":10,"method":"x_unsubscribe","params":["a","b"]})",
       R"({"jsonrpc":"2.0","id":10,"error":{"code":-32602,"message":"too many arguments, want at most 1"}})"},
      {R"({"jsonrpc":"2.0","id":11,"method":")" + longName + "\"}",
       R"({"jsonrpc":"2.0","id":11,"error":{"code":-32600,"message":"method name too long: 2049 \u003e 2048"}})"},
      {R"({"id":12})", R"({"jsonrpc":"2.0","id":12,"error":{"code":-32600,"message":"invalid request"}})"},
      {R"(null)", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid request"}})"},
      {R"([])", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"empty batch"}})"},
      {R"([{"jsonrpc":"2.0","method":"a_b"},{"jsonrpc":"2.0","method":"c_d"}])", ""},
      {R"([{"jsonrpc":"2.0","id":"q","method":"a_b"},{"jsonrpc":"2.0","method":"c_d"},{"jsonrpc":"2.0","id":13,"method":"x_unsubscribe","params":["z"]}])",
       R"([{"jsonrpc":"2.0","id":"q","error":{"code":-32601,"message":"the method a_b does not exist/is not available"}},{"jsonrpc":"2.0","id":13,"error":{"code":-32000,"message":"subscription not found"}}])"},
      {R"([1,{"id":"r"},{"jsonrpc":"2.0","id":14,"method":"a_b"},{"jsonrpc":"2.0","method":"c_d"},null,{"jsonrpc":"2.0","id":99,"result":1},{"id":[1]}])",
       R"([{"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid request"}},{"jsonrpc":"2.0","id":"r","error":{"code":-32600,"message":"invalid request"}},{"jsonrpc":"2.0","id":14,"error":{"code":-32601,"message":"the method a_b does not exist/is not available"}},{"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid request"}},{"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid request"}}])"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.send.substr(0, 100));
    peer.send(fd, tc.send + "\n");
    if (tc.want.empty()) {
      // Costs the full 200 ms when it passes; an answer to a notification, or to a batch of
      // notifications alone, would arrive in that time.
      EXPECT_TRUE(peer.quiet(fd));
    } else {
      // Compares the raw line, so key order, spacing and the escaped form of '>' in the long-name
      // case are all part of the check.
      EXPECT_EQ(peer.readLine(fd), tc.want);
    }
  }
}

TEST(Stdio, ChildProcessAnswers) {
  int sv[2];
  // The descriptors made by dup2 do not carry the close-on-exec flag, so the child keeps its ends
  // at 0 and 1 across exec while sv[0] and sv[1] close there.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(sv[1], 0);
    ::dup2(sv[1], 1);
    ::execlp("python3", "python3", "-c",
             "import sys, json\n"
             "for line in sys.stdin:\n"
             "    m = json.loads(line)\n"
             "    print(json.dumps({'jsonrpc': '2.0', 'id': m['id'], 'result': [m['method'], m.get('params')]}),"
             " flush=True)\n",
             nullptr);
    ::_exit(127);
  }
  ::close(sv[1]);
  // With the parent's copy of sv[1] closed only the child holds that end, so the child's exit
  // shows up here as the end of the stream.
  int fd = sv[0];
  auto peerInfo = std::make_shared<PeerInfo>();
  // Each run makes a new codec over the same socket, which works because closing such a codec
  // leaves the descriptors open.
  connectFunc connect = [fd, peerInfo](const Context&) -> Result<std::shared_ptr<ServerCodec>> {
    auto conn = newStdioConnection(fd, fd);
    if (conn) *peerInfo = (*conn)->peerInfo();
    return conn;
  };
  {
    // The client lives in this inner block so that it is gone before fd is closed; its codec does
    // not own the descriptor.
    auto c = newClient(Context(), connect, clientConfig{});
    ASSERT_TRUE(c);
    EXPECT_EQ(peerInfo->RemoteAddr, "/dev/stdin");
    for (int i = 0; i < 2; ++i) {
      RawMessage out;
      ASSERT_FALSE((*c)->CallContext(Context(), &out, "eth_echo", std::string("0xab"), i)) << i;
      // RawMessage keeps the child's text as sent, with the blanks Python's json.dumps puts after
      // commas: for i = 0 it is ["eth_echo", ["0xab", 0]].
      EXPECT_EQ(out.text, R"(["eth_echo", ["0xab", )" + std::to_string(i) + "]]");
    }
    // The child ends: the connection breaks, and later calls fail instead of
    // writing into nothing.
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child has been reaped by now, so its end of the socket is closed before the first of
    // these calls starts.
    for (int i = 0; i < 2; ++i) {
      auto f = CallAsync(**c, "eth_after");
      auto res = Get(f);
      EXPECT_FALSE(res);
    }
  }
  ::close(fd);
}

TEST(Stdio, WritesFailAfterClose) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  // Input and output are the two ends of one pipe, so what the codec writes comes round to its own
  // reading side.
  auto conn = newStdioConnection(p[0], p[1]);
  ASSERT_TRUE(conn);
  EXPECT_FALSE((*conn)->writeJSON(Context(), "1", false));
  (*conn)->close();
  EXPECT_EQ((*conn)->writeJSON(Context(), "2", false), ErrClosed);
  bool batch = false;
  // The text of the first write still lies unread in the pipe, so this failure comes from the
  // close and not from a lack of data.
  EXPECT_FALSE((*conn)->readBatch(&batch));
  ::close(p[0]);
  ::close(p[1]);
}

// An owned socket is read with blocking reads: what the peer sent arrives, a read
// waiting for more ends with ErrClosed as soon as Close is called, and writes
// still end at their deadline when the peer reads nothing.
TEST(Stream, CloseEndsAReadWaitingOnAnOwnedSocket) {
  int sv[2];
  // SOCK_NONBLOCK applies to both ends, so the connection has to bring about the waiting itself
  // even though its descriptor starts out non-blocking.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sv), 0);
  auto conn = newFdConn(sv[0], sv[0], true, std::nullopt);
  ASSERT_EQ(::write(sv[1], "ab", 2), 2);
  char buf[16];
  auto got = conn->Read(buf, sizeof buf);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(buf, *got), "ab");

  std::promise<Result<std::size_t>> ended;
  auto result = ended.get_future();
  std::thread reader([&] { ended.set_value(conn->Read(buf, sizeof buf)); });
  // The read waits: nothing more was sent.
  EXPECT_EQ(result.wait_for(100ms), std::future_status::timeout);

  ASSERT_FALSE(conn->SetWriteDeadline(std::chrono::steady_clock::now() + 200ms));
  // At 1 MiB this is more than the socket's default buffers hold, and sv[1] is not read from here
  // on, so the write must stall until its deadline.
  std::string big(1 << 20, 'x');
  auto start = std::chrono::steady_clock::now();
  // Runs while the other thread is still inside Read, so a waiting read must not hold up a write
  // or its deadline.
  EXPECT_EQ(conn->Write(big.data(), big.size()), ErrTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kWait);

  EXPECT_FALSE(conn->Close());
  bool done = result.wait_for(kWait) == std::future_status::ready;
  EXPECT_TRUE(done);
  if (!done) ::shutdown(sv[1], SHUT_RDWR);  // lets the reader end, so it can be joined
  reader.join();
  auto r = result.get();
  ASSERT_FALSE(r);
  // The end has to be told apart from the peer hanging up, which would be ErrEOF.
  EXPECT_EQ(r.error(), ErrClosed);
  EXPECT_EQ(conn->Read(buf, sizeof buf).error(), ErrClosed);
  ::close(sv[1]);
}

TEST(Stream, DecoderFramesValues) {
  // The string in the first value holds a brace, an escaped quote and a bracket, none of which may
  // end the object. The last two values touch: true ends at the brace that opens the next one.
  const std::string text = " {\"a\":\"}\\\"]\"} [1,[2]] \"s\" null 12 true{}";
  const std::vector<std::string> want = {R"({"a":"}\"]"})", "[1,[2]]", R"("s")", "null", "12", "true", "{}"};
  // One byte per read cuts inside every longer value; 1000 is more than the whole text, so
  // everything arrives at once.
  for (std::size_t piece : {1, 3, 1000}) {
    textConn conn(text, piece);
    jsonStreamDecoder dec(&conn);
    for (const auto& w : want) {
      auto v = dec.Next();
      ASSERT_TRUE(v) << piece << " " << v.error().Message();
      EXPECT_EQ(*v, w);
    }
    auto end = dec.Next();
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error(), errors::ErrEOF);
  }
  // The stream ends inside an object, which is ErrUnexpectedEOF; the plain ErrEOF above is for an
  // end between values.
  textConn cut("{\"a\":", 2);
  jsonStreamDecoder dec(&cut);
  auto v = dec.Next();
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), ErrUnexpectedEOF);
}

// Each value is handed out, then the next one or the error at the first byte
// that cannot follow it; nothing is skipped, whatever the size of the reads.
TEST(Stream, DecoderHandsOutWhatFollowsAValue) {
  const std::string eof;  // the clean end of the stream
  // In "01-2" a leading zero takes no further digit, so 0 ends there, 1 ends at the minus sign and
  // -2 follows. "7 tru" fails only when the stream ends, whereas "7 trUe" fails at the U.
  struct Case {
    std::string text;
    std::vector<std::string> values;
    std::string err;  // the error after the values
  } cases[] = {
      {"1a 2", {"1"}, "invalid character 'a' looking for beginning of value"},
      {"nullx", {"null"}, "invalid character 'x' looking for beginning of value"},
      {"1.5.5", {"1.5"}, "invalid character '.' looking for beginning of value"},
      {"truefalse", {"true", "false"}, eof},
      {"[1]x", {"[1]"}, "invalid character 'x' looking for beginning of value"},
      {"01-2\"s\"{}", {"0", "1", "-2", "\"s\"", "{}"}, eof},
      {"1e5e", {"1e5"}, "invalid character 'e' looking for beginning of value"},
      {"12 1.", {"12"}, ErrUnexpectedEOF.Message()},
      {"7 tru", {"7"}, ErrUnexpectedEOF.Message()},
      {"7 trUe", {"7"}, "invalid character 'U' in literal true (expecting 'u')"},
      {"-", {}, ErrUnexpectedEOF.Message()},
      {"-x", {}, "invalid character 'x' in numeric literal"},
      {"1.e", {}, "invalid character 'e' after decimal point in numeric literal"},
      {"[1,]", {}, "invalid character ']' looking for beginning of value"},
      {"{\"a\" 1}", {}, "invalid character '1' after object key"},
      {"\"\\q\"", {}, "invalid character 'q' in string escape code"},
  };
  for (const auto& tc : cases) {
    for (std::size_t piece : {1, 2, 3, 1000}) {
      SCOPED_TRACE(tc.text + " in reads of " + std::to_string(piece));
      textConn conn(tc.text, piece);
      jsonStreamDecoder dec(&conn);
      std::vector<std::string> got;
      // Lives outside the loop because the failed result that ends the loop is checked afterwards.
      Result<std::string> v;
      while ((v = dec.Next())) got.push_back(*v);
      EXPECT_EQ(got, tc.values);
      EXPECT_EQ(v.error() == errors::ErrEOF ? "" : v.error().Message(), tc.err);
    }
  }
}

TEST(Stream, ValuesAreCappedAt32MiB) {
  // The quotes count towards the length, so the value is 33554434 bytes, two over the limit.
  std::string big = "\"" + std::string(maxStreamValueSize, 'a') + "\"";
  textConn conn(big, 1 << 20);
  jsonStreamDecoder dec(&conn);
  auto v = dec.Next();
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), ErrValueTooLarge);
  EXPECT_EQ(dec.Next().error(), ErrValueTooLarge);  // and stays failed
}

TEST(Stream, NullAloneIsOneEmptyMessageAndArraysAreBatches) {
  auto codec = NewCodec(std::make_shared<textConn>(
      "null [{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"a_b\"},{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"a_c\"}]", 5));
  // Starts as the opposite of what is expected, so readBatch has to write it for a single message
  // as well.
  bool batch = true;
  auto one = codec->readBatch(&batch);
  ASSERT_TRUE(one);
  EXPECT_FALSE(batch);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_TRUE(one->front().Method.empty());
  auto two = codec->readBatch(&batch);
  ASSERT_TRUE(two);
  EXPECT_TRUE(batch);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ(two->messages()[1].Method, "a_c");
  EXPECT_EQ(codec->peerInfo().Transport, "ipc");
}

// The process's resident set size and its peak since the last reset, in bytes.
std::pair<std::size_t, std::size_t> ResidentAndPeak() {
  // The kernel gives these figures in kB. substr(6) cuts off the six-character label, and stoull
  // skips the blanks and stops at the unit. A line that is absent leaves its figure at 0.
  std::ifstream status("/proc/self/status");
  std::size_t rss = 0, hwm = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) rss = std::stoull(line.substr(6)) * 1024;
    if (line.starts_with("VmHWM:")) hwm = std::stoull(line.substr(6)) * 1024;
  }
  return {rss, hwm};
}

// A batch of a million elements that are no messages (2 MB) is read from a stream,
// served and answered: the answer is a million error answers, and memory grows with
// the text, not by a record per element. The work runs in a child process, whose
// peak resident size is reset before the batch is read.
TEST(Stream, AHugeBatchCostsMemoryInProportionToItsText) {
#ifdef ZELO_SANITIZED_BUILD
  constexpr std::size_t kElements = 20000;
#else
  constexpr std::size_t kElements = 1000000;
#endif
  // The full answer is about 76 MiB of text, so the limit leaves some 24 MiB for everything else;
  // even 100 extra bytes per element would nearly use it up alone.
  constexpr std::size_t kLimit = 100u << 20;
  const std::string answer = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid request"}})";
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child leaves by _exit on every path, with 2 when the socket pair fails and 3 when the
  // batch is not read, so it never runs the rest of the test program.
  if (pid == 0) {
    std::string batch = "[1";
    for (std::size_t i = 1; i < kElements; ++i) batch += ",1";
    batch += "]\n";
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) ::_exit(2);
    auto codec = NewCodec(newFdConn(sv[0], sv[0], true, std::nullopt));
    std::size_t got = 0;
    std::string head, tail;
    // The batch and its answer are both larger than the socket's buffers, so the peer needs its
    // own thread: the codec's blocking reads and writes would otherwise wait for themselves.
    std::thread peer([&] {
      for (std::size_t off = 0; off < batch.size();) {
        ssize_t n = ::send(sv[1], batch.data() + off, batch.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += static_cast<std::size_t>(n);
      }
      char chunk[65536];
      // The answer's JSON text holds no newline, so the first one marks its end.
      while (tail.empty() || tail.back() != '\n') {
        pollfd p{sv[1], POLLIN, 0};
        if (::poll(&p, 1, 30000) != 1) return;
        ssize_t n = ::read(sv[1], chunk, sizeof chunk);
        if (n <= 0) return;
        got += static_cast<std::size_t>(n);
        if (head.size() < answer.size() + 2) head.append(chunk, std::min<std::size_t>(n, answer.size() + 2));
        tail.append(chunk, static_cast<std::size_t>(n));
        // The peer shares the process being measured, so it must not keep the answer. Two answers'
        // length, 158 bytes, covers the 82 bytes at the end that are compared.
        if (tail.size() > 2 * answer.size()) tail.erase(0, tail.size() - 2 * answer.size());
      }
    });
    { std::ofstream("/proc/self/clear_refs") << "5"; }  // the peak is the present size from here
    // Taken after the batch text was built, so that text is in the baseline and not in the growth.
    auto [before, ignored] = ResidentAndPeak();
    bool isBatch = false;
    auto msgs = codec->readBatch(&isBatch);
    if (!msgs || !isBatch) ::_exit(3);
    {
      auto h = std::make_shared<handler>(Context(), codec, randomIDGenerator(), std::make_shared<serviceRegistry>(),
                                         0, 0);
      h->handleBatch(std::move(*msgs));
      h->close(errors::New("done"), nullptr);  // waits for the call task
    }
    // After the join the peer's variables can be read without a lock, and the peak covers the
    // sending of the whole answer.
    peer.join();
    auto [after, peak] = ResidentAndPeak();
    // Three numbers parted by blanks: bytes of growth, bytes received, and 1 or 0 for whether both
    // ends of the answer matched.
    std::string out = std::to_string(peak - before) + " " + std::to_string(got) + " " +
                      std::to_string(head == "[" + answer + "," && tail.ends_with("," + answer + "]\n"));
    [[maybe_unused]] ssize_t w = ::write(report[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(report[1]);
  // The parent has closed its own write end, so read returns 0 once the child is gone, also when
  // it reported nothing.
  std::string out;
  char buf[256];
  for (;;) {
    pollfd p{report[0], POLLIN, 0};
    // Two minutes of silence end the wait. The kill lets the waitpid below return, and the status
    // check then fails as well.
    if (::poll(&p, 1, 120000) != 1) {
      ::kill(pid, SIGKILL);
      ADD_FAILURE() << "the child did not answer";
      break;
    }
    ssize_t n = ::read(report[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(report[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::size_t growth = 0, got = 0, right = 0;
  std::istringstream(out) >> growth >> got >> right;
  std::cout << "peak growth " << (growth >> 20) << " MiB for " << kElements << " elements\n";
  // n answers, n - 1 commas, two brackets and a newline make n * (79 + 1) + 2 bytes, which is
  // 80000002 for a million elements.
  EXPECT_EQ(got, kElements * (answer.size() + 1) + 2);
  EXPECT_TRUE(right);
#ifndef ZELO_SANITIZED_BUILD
  EXPECT_LT(growth, kLimit) << (growth >> 20) << " MiB";
#else
  (void)kLimit;
#endif
}

// A connection whose write of a call ends only after its reader has failed and
// the client has closed it.
class lateWriteCodec : public ServerCodec {
 public:
  // Holds the reader back until a write has begun, so the read error always falls in the middle of
  // a call's write.
  Result<messageBatch> readBatch(bool*) override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return writing_; });
    return std::unexpected(errors::ErrEOF);
  }
  Error writeJSON(const Context&, std::string_view, bool) override {
    std::unique_lock lock(mu_);
    writing_ = true;
    cv_.notify_all();
    // Releases the lock while waiting, so close can set its flag. The time limit keeps the writer
    // from hanging when the client never closes.
    cv_.wait_for(lock, kWait, [&] { return closed_; });
    // Success is returned although the connection is already closed, so the caller learns nothing
    // of the break from its write.
    return {};
  }
  Context closed() const override { return Context(); }
  std::string remoteAddr() const override { return ""; }
  void close() override {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }
  PeerInfo peerInfo() const override { return {}; }

 private:
  // Guards both flags, which the reader, the writer and the closing thread share.
  std::mutex mu_;
  std::condition_variable cv_;
  bool writing_ = false, closed_ = false;
};

TEST(Client, ACallSentAfterItsConnectionBrokeFailsWithTheReadError) {
  auto codec = std::make_shared<lateWriteCodec>();
  auto c = newClient(Context(), [codec](const Context&) -> Result<std::shared_ptr<ServerCodec>> { return codec; },
                     clientConfig{});
  ASSERT_TRUE(c);
  // Were the read error lost, the call would wait for an answer that cannot come; this limit ends
  // it with a different error, and the check below fails.
  auto [ctx, cancel] = Context::WithTimeout(Context(), kWait);
  Error err = (*c)->CallContext(ctx, nullptr, "eth_late");
  cancel();
  EXPECT_EQ(err, errors::ErrEOF);
}

}  // namespace
}  // namespace zelo::rpc
