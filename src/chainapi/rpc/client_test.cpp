#include "chainapi/rpc/client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <atomic>
#include <functional>
#include <set>
#include <optional>
#include <thread>

#include "chainapi/rpc/clienttest.h"
#include "testutil/httpserver/httpserver.h"

namespace zelo::rpc {
namespace {

using httpserver::Request;
using httpserver::Response;
using httpserver::Server;
using namespace std::chrono_literals;

std::shared_ptr<Client> MustDial(const std::string& url, const std::vector<ClientOption>& options = {}) {
  auto c = DialOptions(Context(), url, options);
  if (!c) ADD_FAILURE() << c.error().Message();
  return c ? *c : nullptr;
}

// A server whose every answer is made by the function the test sets last.
struct Node {
  std::mutex mu;
  std::function<Response(const Request&)> answer = [](const Request&) {
    return Response::JSON(R"({"jsonrpc":"2.0","id":1,"result":"0x1"})");
  };
  Server server{[this](const Request& r) {
    std::lock_guard lock(mu);
    return answer(r);
  }};

  void Answer(Response r) {
    std::lock_guard lock(mu);
    answer = [r](const Request&) { return r; };
  }
};

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy",
                             "REQUEST_METHOD"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
    for (auto [name, value] : vars) setenv(name, value, 1);
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(HTTPClient, RequestBytesIdsAndParams) {
  ScopedEnv env({});
  Node node;
  auto c = MustDial(node.server.URL("/ext/bc/C/rpc"));
  auto other = MustDial(node.server.URL("/ext/bc/C/rpc"));
  RawMessage out;
  ASSERT_FALSE(c->CallContext(Context(), &out, "eth_chainId"));
  ASSERT_FALSE(c->CallContext(Context(), &out, "eth_getBalance", "0x00000000000000000000000000000000000000aa",
                              std::string("latest")));
  ASSERT_FALSE(other->CallContext(Context(), nullptr, "eth_gasPrice"));
  ASSERT_FALSE(c->CallContext(Context(), nullptr, "x_args", 7, true, std::optional<std::string>(),
                              std::vector<std::string>{"<a&b>"}, RawMessage{R"({ "k" : [1, 2] })"}));

  auto reqs = node.server.Requests();
  ASSERT_EQ(reqs.size(), 4u);
  std::string port = std::to_string(node.server.Port());
  EXPECT_EQ(reqs[0].head, "POST /ext/bc/C/rpc HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                              "\r\nAccept: application/json\r\nContent-Type: application/json\r\n"
                              "Content-Length: 47\r\n\r\n");
  EXPECT_EQ(reqs[0].body, R"({"jsonrpc":"2.0","id":1,"method":"eth_chainId"})");
  EXPECT_EQ(reqs[1].body,
            R"({"jsonrpc":"2.0","id":2,"method":"eth_getBalance","params":["0x00000000000000000000000000000000000000aa","latest"]})");
  EXPECT_EQ(reqs[2].body, R"({"jsonrpc":"2.0","id":1,"method":"eth_gasPrice"})");  // counted per client
  EXPECT_EQ(reqs[3].body,
            R"({"jsonrpc":"2.0","id":3,"method":"x_args","params":[7,true,null,["\u003ca\u0026b\u003e"],{"k":[1,2]}]})");
  // Sequential calls of one client share one kept-alive connection.
  EXPECT_EQ(reqs[0].connection, reqs[1].connection);
  EXPECT_EQ(reqs[1].connection, reqs[3].connection);
}

TEST(HTTPClient, IdsWrapAfterTheLargest32BitNumber) {
  ScopedEnv env({});
  Node node;
  auto c = MustDial(node.server.URL());
  clientTestAccess::SetLastID(*c, 4294967294u);
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(c->CallContext(Context(), nullptr, "eth_blockNumber"));
  auto reqs = node.server.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].body, R"({"jsonrpc":"2.0","id":4294967295,"method":"eth_blockNumber"})");
  EXPECT_EQ(reqs[1].body, R"({"jsonrpc":"2.0","id":0,"method":"eth_blockNumber"})");
  EXPECT_EQ(reqs[2].body, R"({"jsonrpc":"2.0","id":1,"method":"eth_blockNumber"})");
}

TEST(HTTPClient, LargeBodyGoesWithoutExpectContinue) {
  ScopedEnv env({});
  Node node;
  auto c = MustDial(node.server.URL());
  std::string big(2 << 20, 'a');
  Error err = c->CallContext(Context(), nullptr, "x_big", big);
  ASSERT_FALSE(err) << err.Message();
  auto reqs = node.server.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Header("Expect"), "");
  EXPECT_EQ(reqs[0].Header("Content-Length"), std::to_string(reqs[0].body.size()));
  EXPECT_EQ(reqs[0].body.size(), big.size() + 55);
}

TEST(HTTPClient, ConfiguredHeadersAndAuthHook) {
  ScopedEnv env({});
  Node node;
  int hooked = 0;
  auto c = MustDial(node.server.URL(), {WithHeader("content-TYPE", "application/json-rpc"), WithHeader("x-token", "t1"),
                                        WithHTTPAuth([&](Header& h) {
                                          ++hooked;
                                          h["Authorization"] = {"Bearer abc"};
                                          return Error();
                                        })});
  ASSERT_FALSE(c->CallContext(Context(), nullptr, "a_b"));
  auto reqs = node.server.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json-rpc");
  EXPECT_EQ(reqs[0].Header("X-Token"), "t1");
  EXPECT_EQ(reqs[0].Header("Accept"), "application/json");
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer abc");
  EXPECT_EQ(hooked, 1);

  const Error refused = errors::New("no credentials");
  auto d = MustDial(node.server.URL(), {WithHTTPAuth([&](Header&) { return refused; })});
  EXPECT_EQ(d->CallContext(Context(), nullptr, "a_b"), refused);
  EXPECT_EQ(node.server.Requests().size(), 1u);  // nothing sent

  // A header value that would split the request is refused before sending.
  auto e = MustDial(node.server.URL(), {WithHeader("X-Bad", "a\r\nInjected: 1")});
  Error err = e->CallContext(Context(), nullptr, "a_b");
  EXPECT_EQ(err.Message(), "net/http: invalid header field value for \"X-Bad\"");
  EXPECT_EQ(node.server.Requests().size(), 1u);
}

struct Outcome {
  const char* name;
  Response response;
  std::string error;  // empty: success
};

Response Status(int status, std::string body, std::string reason = "") {
  Response r;
  r.status = status;
  r.body = std::move(body);
  r.reason = std::move(reason);
  r.contentType = "text/plain";
  return r;
}

TEST(HTTPClient, ResponseOutcomes) {
  ScopedEnv env({});
  const std::vector<Outcome> cases = {
      {"result", Response::JSON(R"({"jsonrpc":"2.0","id":1,"result":"0x1"})"), ""},
      {"other id accepted", Response::JSON(R"({"jsonrpc":"2.0","id":99,"result":"0x1"})"), ""},
      {"null result", Response::JSON(R"({"jsonrpc":"2.0","id":1,"result":null})"), ""},
      {"missing result", Response::JSON(R"({"jsonrpc":"2.0","id":1})"), "JSON-RPC response has no result"},
      {"error member", Response::JSON(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"nonce too low","data":{"n":1}}})"),
       "nonce too low"},
      {"error without message", Response::JSON(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":""}})"),
       "json-rpc error -32601"},
      {"error and result", Response::JSON(R"({"jsonrpc":"2.0","id":1,"result":"0x1","error":{"code":5}})"),
       "json-rpc error 5"},
      {"404 empty", Status(404, ""), "404 Not Found"},
      {"404 body", Status(404, "oops"), "404 Not Found: oops"},
      {"own reason", Status(503, "down", "Node Syncing"), "503 Node Syncing: down"},
      {"500 holding an error object", Status(500, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"x"}})"),
       R"(500 Internal Server Error: {"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"x"}})"},
      {"body escaped", Status(502, std::string("bad\0\x1b[2J\n\xff\xc3\xa9", 12)),
       R"(502 Bad Gateway: bad\x00\x1b[2J\n\xffé)"},
      {"empty body", Response::JSON(""), "EOF"},
      {"white space only", Response::JSON(" \n"), "EOF"},
      {"two values", Response::JSON(R"({"jsonrpc":"2.0","id":1,"result":"0x2"}{"jsonrpc":"2.0","id":2})"), ""},
      {"value then junk", Response::JSON(R"({"jsonrpc":"2.0","id":1,"result":"0x2"} junk)"), ""},
      {"array", Response::JSON(R"([{"jsonrpc":"2.0","id":1,"result":"0x1"}])"),
       "json: cannot unmarshal array into value of type rpc.jsonrpcMessage"},
      {"string", Response::JSON(R"("0x1")"), "json: cannot unmarshal string into value of type rpc.jsonrpcMessage"},
      {"null", Response::JSON("null"), "JSON-RPC response has no result"},
      {"syntax", Response::JSON(R"({"jsonrpc":"2.0",)"), "unexpected EOF"},
      {"bad byte", Response::JSON(R"({"id":1,"result":x})"), "invalid character 'x' looking for beginning of value"},
      {"code not an integer", Response::JSON(R"({"id":1,"error":{"code":1.5,"message":"m"}})"),
       "json: cannot unmarshal number 1.5 into value of type int"},
  };
  Node node;
  auto c = MustDial(node.server.URL());
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    node.Answer(tc.response);
    RawMessage out;
    Error err = c->CallContext(Context(), &out, "eth_blockNumber");
    EXPECT_EQ(err.Message(), tc.error.empty() ? "<nil>" : tc.error);
  }
  // Every answer but the failed reads came over the one connection.
  EXPECT_EQ(node.server.Connections(), 1u);
}

TEST(HTTPClient, ErrorsCarryTheirDetail) {
  ScopedEnv env({});
  Node node;
  auto c = MustDial(node.server.URL());

  node.Answer(Response::JSON(R"({"jsonrpc":"2.0","id":1,"error":{"code":3,"message":"execution reverted","data":"0x08c3"}})"));
  Error err = c->CallContext(Context(), nullptr, "eth_call");
  ASSERT_TRUE(err);
  EXPECT_EQ(ErrorCode(err), 3);
  ASSERT_NE(ErrorData(err), nullptr);
  EXPECT_EQ(*ErrorData(err), "0x08c3");
  ASSERT_NE(AsJSONError(err), nullptr);
  EXPECT_EQ(AsJSONError(err)->Message, "execution reverted");

  // Numbers in the data are floating point.
  node.Answer(Response::JSON(R"({"id":1,"error":{"code":-32000,"message":"m","data":{"gas":21000}}})"));
  err = c->CallContext(Context(), nullptr, "eth_call");
  ASSERT_NE(ErrorData(err), nullptr);
  EXPECT_TRUE((*ErrorData(err))["gas"].is_number_float());
  EXPECT_EQ((*ErrorData(err))["gas"].get<double>(), 21000.0);

  node.Answer(Status(404, "no such path"));
  err = c->CallContext(Context(), nullptr, "eth_call");
  const HTTPError* h = AsHTTPError(err);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->StatusCode, 404);
  EXPECT_EQ(h->Status, "404 Not Found");
  EXPECT_EQ(h->Body, "no such path");
  EXPECT_FALSE(ErrorCode(err));

  // A status line without a reason phrase gets the standard one.
  Response raw;
  raw.raw = "HTTP/1.1 500\r\nContent-Length: 0\r\n\r\n";
  node.Answer(raw);
  err = c->CallContext(Context(), nullptr, "eth_call");
  EXPECT_EQ(err.Message(), "500 Internal Server Error");
}

TEST(HTTPClient, ResultHolders) {
  ScopedEnv env({});
  Node node;
  auto c = MustDial(node.server.URL());

  node.Answer(Response::JSON(R"({"jsonrpc":"2.0","id":1,"result":"0x1b"})"));
  hexutil::Big big;
  ASSERT_FALSE(c->CallContext(Context(), &big, "eth_chainId"));
  EXPECT_EQ(big.value, 27);
  std::string text = "unset";
  ASSERT_FALSE(c->CallContext(Context(), &text, "eth_chainId"));
  EXPECT_EQ(text, "0x1b");

  node.Answer(Response::JSON(R"({"jsonrpc":"2.0","id":1,"result":null})"));
  std::optional<hexutil::Big> maybe = hexutil::Big{5};
  ASSERT_FALSE(c->CallContext(Context(), &maybe, "eth_getTransactionReceipt"));
  EXPECT_FALSE(maybe);
  text = "unset";
  ASSERT_FALSE(c->CallContext(Context(), &text, "eth_chainId"));
  EXPECT_EQ(text, "unset");
  // A quantity holder refuses null, as its JSON form does.
  EXPECT_EQ(c->CallContext(Context(), &big, "eth_chainId").Message(),
            "json: cannot unmarshal non-string into value of type *hexutil.Big");

  node.Answer(Response::JSON(R"({"jsonrpc":"2.0","id":1,"result":"0x1g"})"));
  Error err = c->CallContext(Context(), &big, "eth_chainId");
  EXPECT_TRUE(errors::Is(err, hexutil::ErrSyntax)) << err.Message();
}

TEST(HTTPClient, ContextDeadlineAndCancellation) {
  ScopedEnv env({});
  Node node;
  Response slow = Response::JSON(R"({"jsonrpc":"2.0","id":1,"result":"0x1"})");
  slow.delay = 10s;  // the server's stop ends the wait when the test is done
  node.Answer(slow);
  auto c = MustDial(node.server.URL());

  auto [ctx, cancel] = Context::WithTimeout(Context(), 200ms);
  Error err = c->CallContext(ctx, nullptr, "eth_blockNumber");
  EXPECT_TRUE(errors::Is(err, ErrDeadlineExceeded)) << err.Message();
  EXPECT_EQ(err.Message(), fmt::format("Post \"{}\": context deadline exceeded", node.server.URL()));

  auto [ctx2, cancel2] = Context::WithCancel(Context());
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    cancel2();
  });
  err = c->CallContext(ctx2, nullptr, "eth_blockNumber");
  canceller.join();
  EXPECT_TRUE(errors::Is(err, ErrCanceled)) << err.Message();

  // An ended context sends nothing.
  std::size_t before = node.server.Requests().size();
  err = c->CallContext(ctx2, nullptr, "eth_blockNumber");
  EXPECT_TRUE(errors::Is(err, ErrCanceled));
  EXPECT_EQ(node.server.Requests().size(), before);

  // The client still works afterwards.
  node.Answer(Response::JSON(R"({"jsonrpc":"2.0","id":1,"result":"0x1"})"));
  auto [ctx3, cancel3] = Context::WithTimeout(Context(), 10s);
  EXPECT_FALSE(c->CallContext(ctx3, nullptr, "eth_blockNumber"));
}

TEST(HTTPClient, DroppedConnectionThenNextCallSucceeds) {
  ScopedEnv env({});
  Node node;
  auto c = MustDial(node.server.URL());
  Response cut = Response::JSON(R"({"jsonrpc":"2.0","id":1,"result":"0x1234567890"})");
  cut.cutBodyAt = 20;
  node.Answer(cut);
  Error err = c->CallContext(Context(), nullptr, "eth_blockNumber");
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Message().starts_with(fmt::format("Post \"{}\": transfer closed", node.server.URL())))
      << err.Message();

  node.Answer(Response::JSON(R"({"jsonrpc":"2.0","id":1,"result":"0x1"})"));
  EXPECT_FALSE(c->CallContext(Context(), nullptr, "eth_blockNumber"));
  EXPECT_EQ(node.server.Connections(), 2u);

  // A non-2xx answer cut short is an HTTP error with an empty body.
  Response cut404 = Status(404, "not here either");
  cut404.cutBodyAt = 3;
  node.Answer(cut404);
  EXPECT_EQ(c->CallContext(Context(), nullptr, "eth_blockNumber").Message(), "404 Not Found");
}

TEST(HTTPClient, BodySizeLimit) {
  ScopedEnv env({});
  Node node;
  auto c = MustDial(node.server.URL());
  const std::string prefix = R"({"jsonrpc":"2.0","id":1,"result":")";
  // Exactly at the limit: read.
  std::string fits = prefix + std::string(maxResponseBodySize - prefix.size() - 2, 'a') + "\"}";
  ASSERT_EQ(fits.size(), maxResponseBodySize);
  node.Answer(Response::JSON(fits));
  std::string out;
  ASSERT_FALSE(c->CallContext(Context(), &out, "x_big"));
  EXPECT_EQ(out.size(), maxResponseBodySize - prefix.size() - 2);

  // One byte more: refused, whether announced by its length or sent in chunks.
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked);
    Response big = Response::JSON(fits + " ");
    big.chunked = chunked;
    node.Answer(big);
    Error err = c->CallContext(Context(), &out, "x_big");
    EXPECT_TRUE(errors::Is(err, ErrResponseTooLarge)) << err.Message();
    EXPECT_EQ(err.Message(), fmt::format("Post \"{}\": response body too large: larger than 33554432 bytes",
                                         node.server.URL()));
  }
  node.Answer(Response::JSON(R"({"jsonrpc":"2.0","id":1,"result":"0x1"})"));
  EXPECT_FALSE(c->CallContext(Context(), nullptr, "x_small"));
}

TEST(HTTPClient, DialAndConnectionFailures) {
  ScopedEnv env({});
  std::string url;
  {
    Node node;
    url = node.server.URL();
  }
  // Dialling a dead endpoint succeeds; the call fails with the connection error.
  auto c = MustDial(url);
  Error err = c->CallContext(Context(), nullptr, "eth_chainId");
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Message().starts_with(fmt::format("Post \"{}\": Failed to connect", url))) << err.Message();

  // The password of a URL never shows in an error text.
  std::string with_password = "http://alice:s3cret@" + url.substr(7);
  c = MustDial(with_password);
  err = c->CallContext(Context(), nullptr, "eth_chainId");
  EXPECT_EQ(err.Message().find("s3cret"), std::string::npos) << err.Message();
  EXPECT_NE(err.Message().find("http://alice:xxxxx@127.0.0.1:"), std::string::npos) << err.Message();
  auto bad = Dial("http://alice:s3cret@[::1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message().find("s3cret"), std::string::npos) << bad.error().Message();
  EXPECT_TRUE(bad.error().Message().starts_with("parse \"http://alice:xxxxx@[::1\": ")) << bad.error().Message();

  struct SchemeCase {
    const char* url;
    const char* error;
  };
  for (const auto& tc : std::vector<SchemeCase>{
           {"ftp://example.com/", "no known transport for URL scheme \"ftp\""},
           {"FTP://example.com/", "no known transport for URL scheme \"ftp\""},
           {":8545", "parse \":8545\": missing protocol scheme"},
           {"http://a\nb/", "parse \"http://a\\nb/\": net/url: invalid control character in URL"},
       }) {
    auto r = Dial(tc.url);
    ASSERT_FALSE(r) << tc.url;
    EXPECT_EQ(r.error().Message(), tc.error);
  }
}

TEST(HTTPClient, CredentialsAndSchemeCase) {
  ScopedEnv env({});
  Node node;
  std::string port = std::to_string(node.server.Port());
  auto c = MustDial("HTTP://alice:s3cret@127.0.0.1:" + port + "/rpc");
  ASSERT_TRUE(c->isHTTP());
  ASSERT_FALSE(c->CallContext(Context(), nullptr, "eth_chainId"));
  auto reqs = node.server.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/rpc");
  EXPECT_EQ(reqs[0].Header("Authorization"), "Basic YWxpY2U6czNjcmV0");
}

TEST(HTTPClient, RedirectResendsTheBody) {
  ScopedEnv env({});
  Node node;
  node.answer = [](const Request& r) {
    if (r.target == "/old") {
      Response moved;
      moved.status = 307;
      moved.headers = {{"Location", "/new"}};
      return moved;
    }
    return Response::JSON(R"({"jsonrpc":"2.0","id":1,"result":"0x1"})");
  };
  auto c = MustDial(node.server.URL("/old"));
  std::string out;
  ASSERT_FALSE(c->CallContext(Context(), &out, "eth_chainId"));
  EXPECT_EQ(out, "0x1");
  auto reqs = node.server.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].method, "POST");
  EXPECT_EQ(reqs[1].target, "/new");
  EXPECT_EQ(reqs[1].body, reqs[0].body);
}

TEST(HTTPProxy, Rules) {
  proxyConfig cfg;
  cfg.httpProxy = "proxy.example:3128";
  cfg.httpsProxy = "https://secure.example:443";
  cfg.noProxy = " internal.example, .corp.example ,*.wild.example,10.0.0.0/8,192.168.1.7,[2001:db8::1]:8545,"
                "node.example:8080";
  struct Case {
    const char* scheme;
    const char* host;
    const char* port;
    const char* proxy;
  };
  for (const auto& tc : std::vector<Case>{
           {"http", "chain.example", "", "http://proxy.example:3128"},
           {"https", "chain.example", "", "https://secure.example:443"},
           {"http", "localhost", "9650", ""},
           {"http", "127.0.0.1", "9650", ""},
           {"http", "127.9.9.9", "", ""},
           {"http", "::1", "", ""},
           {"http", "internal.example", "", ""},
           {"http", "a.internal.example", "", ""},
           {"http", "notinternal.example", "", "http://proxy.example:3128"},
           {"http", "corp.example", "", "http://proxy.example:3128"},
           {"http", "x.corp.example", "", ""},
           {"http", "wild.example", "", "http://proxy.example:3128"},
           {"http", "a.wild.example", "", ""},
           {"http", "10.1.2.3", "", ""},
           {"http", "11.1.2.3", "", "http://proxy.example:3128"},
           {"http", "192.168.1.7", "", ""},
           {"http", "2001:db8::1", "8545", ""},
           {"http", "2001:db8::1", "80", "http://proxy.example:3128"},
           {"http", "node.example", "8080", ""},
           {"http", "node.example", "", "http://proxy.example:3128"},
           {"http", "INTERNAL.EXAMPLE", "", ""},
       }) {
    auto p = cfg.ProxyFor(tc.scheme, tc.host, tc.port);
    ASSERT_TRUE(p) << tc.host;
    EXPECT_EQ(*p, tc.proxy) << tc.scheme << "://" << tc.host << ":" << tc.port;
  }
  cfg.noProxy = "*";
  EXPECT_EQ(*cfg.ProxyFor("http", "chain.example", ""), "");

  // A CGI program must not take HTTP_PROXY from a request header.
  cfg.noProxy = "";
  cfg.cgi = true;
  auto refused = cfg.ProxyFor("http", "chain.example", "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "refusing to use HTTP_PROXY value in CGI environment");
  EXPECT_EQ(*cfg.ProxyFor("https", "chain.example", ""), "https://secure.example:443");
}

TEST(HTTPProxy, Environment) {
  {
    ScopedEnv env({{"HTTP_PROXY", "upper:1"}, {"http_proxy", "lower:2"}, {"https_proxy", "lower:3"},
                   {"no_proxy", "a.example"}});
    proxyConfig cfg = proxyConfig::FromEnvironment();
    EXPECT_EQ(cfg.httpProxy, "upper:1");
    EXPECT_EQ(cfg.httpsProxy, "lower:3");
    EXPECT_EQ(cfg.noProxy, "a.example");
    EXPECT_FALSE(cfg.cgi);
  }
  // Requests go through the proxy of the environment: the test server plays it
  // and sees the absolute URL of a host that does not exist.
  Node proxy;
  {
    ScopedEnv env({{"HTTP_PROXY", proxy.server.URL("").c_str()}});
    auto c = MustDial("http://chain.invalid:8545/rpc");
    ASSERT_FALSE(c->CallContext(Context(), nullptr, "eth_chainId"));
    auto reqs = proxy.server.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, "http://chain.invalid:8545/rpc");
    EXPECT_EQ(reqs[0].Header("Host"), "chain.invalid:8545");
  }
  // Never for a loopback endpoint, and never through curl's own variables.
  {
    Node node;
    ScopedEnv env({{"HTTP_PROXY", proxy.server.URL("").c_str()}, {"ALL_PROXY", proxy.server.URL("").c_str()}});
    auto c = MustDial(node.server.URL());
    ASSERT_FALSE(c->CallContext(Context(), nullptr, "eth_chainId"));
    EXPECT_EQ(node.server.Requests().size(), 1u);
    unsetenv("ALL_PROXY");
  }
  EXPECT_EQ(proxy.server.Requests().size(), 1u);
}

TEST(HTTPClient, ConcurrentCalls) {
  ScopedEnv env({});
  Node node;
  node.answer = [](const Request& r) {
    // Echo the request's id so that each caller can check it got its own answer.
    std::size_t at = r.body.find("\"id\":") + 5;
    std::string id = r.body.substr(at, r.body.find(',', at) - at);
    return Response::JSON(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":")" + id + "\"}");
  };
  auto c = MustDial(node.server.URL());
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        std::string out;
        if (!c->CallContext(Context(), &out, "eth_blockNumber") && !out.empty()) ++ok;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 100);
  std::set<std::string> ids;
  for (const auto& r : node.server.Requests()) ids.insert(r.body);
  EXPECT_EQ(ids.size(), 100u);  // every id handed out once
}

}  // namespace
}  // namespace zelo::rpc
