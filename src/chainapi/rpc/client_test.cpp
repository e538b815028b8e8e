#include "chainapi/rpc/client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "testutil/httpserver/httpserver.h"

namespace zelo::rpc {
namespace {

using httpserver::Request;
using httpserver::Response;
using httpserver::Server;

std::shared_ptr<Client> MustDial(const std::string& url) {
  auto c = Dial(url);
  if (!c) ADD_FAILURE() << c.error().Message();
  return c ? *c : nullptr;
}

TEST(HTTPClient, RequestBytes) {
  Server server([](const Request&) { return Response::JSON(R"({"jsonrpc":"2.0","id":1,"result":"0x1"})"); });
  auto c = MustDial(server.URL("/ext/bc/C/rpc"));
  RawMessage out;
  ASSERT_FALSE(c->CallContext(Context(), &out, "eth_chainId"));
  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  fmt::print("{}{}\n", reqs[0].head, reqs[0].body);
}

}  // namespace
}  // namespace zelo::rpc
