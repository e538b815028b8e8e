// The HTTP transport against hostile endpoints: connections closed after the
// request, redirects that go nowhere, oversized error bodies and headers.
#include "chainapi/rpc/http.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "chainapi/rpc/client.h"
#include "testutil/httpserver/httpserver.h"

namespace zelo::rpc {
namespace {

using httpserver::Request;
using httpserver::Response;
using httpserver::Server;

const std::string kOK = R"({"jsonrpc":"2.0","id":1,"result":"0x1"})";

// Proxies off for the test's loopback server, whatever the environment holds.
class NoProxy {
 public:
  NoProxy() {
    for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy"}) {
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
      unsetenv(name);
    }
  }
  ~NoProxy() {
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

std::shared_ptr<Client> MustDial(const std::string& url) {
  auto c = DialOptions(Context(), url, {});
  if (!c) ADD_FAILURE() << c.error().Message();
  return c ? *c : nullptr;
}

// The node reads the second request and closes the connection without a word.
// The request reached it, so it is not sent again on a fresh connection (it may
// have taken effect: a raw transaction resent is "nonce too low"); the call
// fails saying what happened. A redirect still carries the body to its target.
TEST(HTTPTransport, RequestDeliveredIsNotSentAgain) {
  NoProxy env;
  Server server([](const Request& r) {
    if (r.body.find("\"x_drop\"") != std::string::npos) {
      Response drop;
      drop.raw = "";
      drop.close = true;
      return drop;
    }
    if (r.target == "/old") {
      Response moved;
      moved.status = 307;
      moved.headers = {{"Location", "/rpc"}};
      return moved;
    }
    return Response::JSON(kOK);
  });
  auto c = MustDial(server.URL("/old"));
  ASSERT_FALSE(c->CallContext(Context(), nullptr, "x_first"));  // opens the kept-alive connection
  Error err = c->CallContext(Context(), nullptr, "x_drop");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), fmt::format("Post \"{}\": connection closed after the request was sent, before an "
                                       "answer; the request is not sent again",
                                       server.URL("/old")));
  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 3u);  // x_first, its redirected copy, x_drop once
  EXPECT_EQ(reqs[1].target, "/rpc");
  EXPECT_EQ(reqs[1].body, reqs[0].body);
  EXPECT_NE(reqs[2].body.find("\"x_drop\""), std::string::npos);

  // The next call goes out on a fresh connection and succeeds.
  EXPECT_FALSE(c->CallContext(Context(), nullptr, "x_after"));
}

// Failures of the transfer itself are transport errors naming their cause, and
// an answer whose status is not 2xx keeps that status whatever its body or size.
TEST(HTTPTransport, HostileAnswers) {
  NoProxy env;
  struct Case {
    std::string name;
    Response answer;
    std::string error;      // the whole message after 'Post "<url>": ', or the HTTP error's text
    int httpStatus = 0;     // an HTTPError with this status is expected; 0: none
  };
  Response loop;
  loop.status = 307;
  loop.headers = {{"Location", "/rpc"}};
  Response toFile;
  toFile.status = 307;
  toFile.headers = {{"Location", "file:///etc/passwd"}};
  Response bigError;
  bigError.status = 500;
  bigError.contentType = "text/plain";
  bigError.body = std::string(maxResponseBodySize + 1, 'e');
  Response bigChunkedError = bigError;
  bigChunkedError.chunked = true;
  bigChunkedError.status = 503;
  Response bigHeader;  // raw: the test server's header fields stop at 64 KiB
  bigHeader.raw = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Padding: " + std::string(200 * 1024, 'p') +
                  fmt::format("\r\nContent-Length: {}\r\n\r\n", kOK.size()) + kOK;
  const Case cases[] = {
      {"redirect loop", loop, "stopped after 10 redirects"},
      {"redirect to file", toFile, "redirect to unsupported protocol scheme \"file\""},
      {"error body past the cap", bigError, "500 Internal Server Error", 500},
      {"chunked error body past the cap", bigChunkedError, "503 Service Unavailable", 503},
      {"200 KB header", bigHeader, "response header too large: a header line longer than 102400 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server server([&](const Request&) { return c.answer; });
    auto client = MustDial(server.URL("/rpc"));
    Error err = client->CallContext(Context(), nullptr, "x_call");
    ASSERT_TRUE(err);
    const HTTPError* h = AsHTTPError(err);
    if (c.httpStatus != 0) {
      if (h == nullptr) {
        ADD_FAILURE() << "not an HTTP error: " << err.Message();
        continue;
      }
      EXPECT_EQ(h->StatusCode, c.httpStatus);
      EXPECT_EQ(h->Body, "");  // an error body past the cap is dropped whole
      EXPECT_EQ(err.Message(), c.error);
    } else {
      EXPECT_EQ(h, nullptr) << err.Message();
      EXPECT_EQ(err.Message(), fmt::format("Post \"{}\": {}", server.URL("/rpc"), c.error));
    }
  }
}

}  // namespace
}  // namespace zelo::rpc
