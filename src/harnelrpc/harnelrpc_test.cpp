/*
 * Runs the reader, dialling and the transport table against real loopback sockets. Peer plays the
 * remote side: it listens, accepts one connection and writes raw bytes, so a test can send
 * malformed frames. The tests that expect responses ask for the pending queue before anything is
 * written, then check what Take yields. An Error that tests false means success throughout.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "harnelrpc/harnelrpc.h"

namespace zelo::harnelrpc {
namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 10s;

// The length is given separately from the payload so that tests can make them disagree. On the
// wire come four length bytes, one type byte, four id bytes and the payload, with numbers in
// big-endian order.
Bytes FrameBytes(std::uint32_t length, std::uint8_t type, std::uint32_t id, std::string_view payload) {
  Bytes b;
  base::AppendUint32BE(b, length);
  b.push_back(type);
  base::AppendUint32BE(b, id);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
Bytes Frame(std::uint8_t type, std::uint32_t id, std::string_view payload) {
  // The length counts the type byte and the four id bytes but not itself: "payload" has 7 bytes,
  // so the field holds 12.
  return FrameBytes(static_cast<std::uint32_t>(5 + payload.size()), type, id, payload);
}

// A loopback peer on port 0 that accepts one connection and writes raw bytes.
class Peer {
 public:
  Peer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(listen_, 1), 0);
    socklen_t len = sizeof a;
    // Port 0 lets the system choose, so the real port must be read back.
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Peer() {
    if (conn_ >= 0) ::close(conn_);
    ::close(listen_);
  }
  std::string Address() const { return fmt::format("127.0.0.1:{}", port_); }
  // Dials the peer and accepts the connection on its side.
  std::shared_ptr<HARNELConn> Connect() {
    auto c = HARNELDial(Address(), Clock::now() + kWait);
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().Message());
    // Polling first keeps a failed dial from blocking the test in accept.
    pollfd p{listen_, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 10000), 1);
    conn_ = ::accept(listen_, nullptr, nullptr);
    return c ? *c : nullptr;
  }
  void Write(ByteView b) {
    std::size_t done = 0;
    while (done < b.size()) {
      const ssize_t n = ::send(conn_, b.data() + done, b.size() - done, MSG_NOSIGNAL);
      // The connection may end mid-write; MSG_NOSIGNAL turns that into an error return instead of
      // a SIGPIPE that would kill the test.
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  int listen_ = -1, conn_ = -1;
  std::uint16_t port_ = 0;
};

TEST(Reader, ShortFrameIsSkippedAndErrorsAndResponsesArrive) {
  Peer peer;
  auto conn = peer.Connect();
  ASSERT_TRUE(conn);
  auto q = conn->Pending(7);
  Bytes wire = FrameBytes(4, 0xff, 0, "");  // L = 4: no header, skipped
  // FrameBytes made 9 bytes, but a length of 4 covers only the first 8; the ninth would be taken
  // as the start of the next frame.
  wire.resize(8);
  for (auto b : Frame(MsgResponse, 99, "not pending")) wire.push_back(b);
  for (auto b : Frame(MsgNotify, 7, "ignored type")) wire.push_back(b);
  for (auto b : Frame(MsgError, 7, "boom: bad thing")) wire.push_back(b);
  for (auto b : Frame(MsgResponse, 7, "payload")) wire.push_back(b);
  for (auto b : Frame(MsgResponse, 7, "")) wire.push_back(b);
  peer.Write(wire);

  auto r = q->Take(kWait);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->Err);
  EXPECT_EQ(r->Err.Message(), "boom: bad thing");
  // The reader is held in Post until each Take, so the responses come in wire order with none
  // overwritten.
  r = q->Take(kWait);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->Err);
  EXPECT_EQ(std::string(r->Data.begin(), r->Data.end()), "payload");
  r = q->Take(kWait);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->Data.empty());
  EXPECT_FALSE(r->Err);
  EXPECT_FALSE(conn->WaitReadDone(0s));  // still reading
  EXPECT_FALSE(conn->Close());
  EXPECT_FALSE(conn->Close());  // later calls succeed
  EXPECT_TRUE(conn->WaitReadDone(kWait));
}

TEST(Reader, LengthLimits) {
  struct Case {
    const char* name;
    std::uint32_t length;
  };
  for (const Case c : {Case{"zero", 0}, Case{"one past the limit", MaxFrameLength + 1}, Case{"max", 0xffffffff}}) {
    Peer peer;
    auto conn = peer.Connect();
    ASSERT_TRUE(conn);
    auto q = conn->Pending(1);
    Bytes wire = FrameBytes(c.length, MsgResponse, 1, "");
    for (auto b : Frame(MsgResponse, 1, "after")) wire.push_back(b);
    peer.Write(wire);
    // The peer stays open, so the reader stops because of the length and not at end of input. Once
    // it has stopped, an empty queue proves that the frame behind the bad length was not
    // delivered.
    EXPECT_TRUE(conn->WaitReadDone(kWait)) << c.name;
    EXPECT_FALSE(q->Take(0s)) << c.name;
  }
}

TEST(Reader, FrameAtTheSizeLimitIsRead) {
  Peer peer;
  auto conn = peer.Connect();
  ASSERT_TRUE(conn);
  auto q = conn->Pending(3);
  // Five bytes of type and id bring the length field to exactly MaxFrameLength.
  std::string payload(MaxFrameLength - 5, 'z');
  payload.front() = 'a';
  payload.back() = 'b';
  std::thread writer([&] {
    peer.Write(Frame(MsgResponse, 3, payload));
    peer.Write(Frame(MsgResponse, 3, "next"));
  });
  auto r = q->Take(60s);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->Data.size(), payload.size());
  EXPECT_EQ(r->Data.front(), 'a');
  EXPECT_EQ(r->Data.back(), 'b');
  r = q->Take(kWait);
  ASSERT_TRUE(r);
  EXPECT_EQ(std::string(r->Data.begin(), r->Data.end()), "next");
  writer.join();
}

TEST(Reader, PeerClosingEndsTheTask) {
  auto peer = std::make_unique<Peer>();
  auto conn = peer->Connect();
  ASSERT_TRUE(conn);
  peer->Write(Bytes{0, 0, 0});  // part of a length field
  peer.reset();
  EXPECT_TRUE(conn->WaitReadDone(kWait));
  EXPECT_FALSE(conn->Closed());  // the reader does not close the connection
}

TEST(Dial, ClosedPortFailsWithTheDialErrorInside) {
  std::string address;
  {
    Peer peer;  // a port that was just free, now closed
    address = peer.Address();
  }
  auto c = HARNELDial(address, Clock::now() + kWait);
  ASSERT_FALSE(c);
  const std::string text = c.error().Message();
  EXPECT_TRUE(text.starts_with("harnel dial: dial tcp " + address + ": ")) << text;
  const Error inner = c.error().Unwrap();
  ASSERT_TRUE(inner);
  EXPECT_TRUE(errors::Is(c.error(), inner));
  EXPECT_EQ(text, "harnel dial: " + inner.Message());
}

TEST(Transports, HarnelIsFiledAndServerRefusesTypedHandlers) {
  Init();
  // A second Init must leave the table as it is.
  Init();
  ASSERT_EQ(transports().size(), 1u);
  const Transport& t = transports().at("harnel");
  auto server = t.listen("127.0.0.1:0", {});
  ASSERT_TRUE(server) << server.error().Message();
  const std::string addr = (*server)->Addr();
  EXPECT_TRUE(addr.starts_with("127.0.0.1:")) << addr;
  const Error err = (*server)->Register("svc", nullptr);
  EXPECT_EQ(err.Message(), "Register not yet implemented - use RegisterRaw");
  EXPECT_TRUE(errors::Is(err, ErrRegisterNotImplemented));

  auto client = t.dial(addr, {});
  // Nobody accepts on the server side; the kernel completes the handshake from the listen backlog,
  // so the dial succeeds.
  ASSERT_TRUE(client) << client.error().Message();
  EXPECT_FALSE((*client)->Close());
  EXPECT_FALSE((*client)->Close());
  EXPECT_FALSE((*server)->Close());

  EXPECT_FALSE(t.listen("127.0.0.1", {}));  // no port
  auto bad = t.dial("no-port", {});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("harnel dial: ")) << bad.error().Message();
}

}  // namespace
}  // namespace zelo::harnelrpc
