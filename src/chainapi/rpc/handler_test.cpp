#include "chainapi/rpc/handler.h"

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace zelo::rpc {
namespace {

using namespace std::chrono_literals;

class recordingWriter : public jsonWriter {
 public:
  Error writeJSON(const Context&, std::string_view json, bool) override {
    std::lock_guard lock(mu_);
    written_.emplace_back(json);
    return {};
  }
  Context closed() const override { return Context(); }
  std::string remoteAddr() const override { return ""; }

 private:
  std::mutex mu_;
  std::vector<std::string> written_;
};

std::shared_ptr<handler> NewHandler() {
  return std::make_shared<handler>(Context(), std::make_shared<recordingWriter>(), randomIDGenerator(),
                                   std::make_shared<serviceRegistry>(), 0, 0);
}

jsonrpcMessage Response(std::string id, std::string result) {
  jsonrpcMessage m;
  m.Version = "2.0";
  m.ID = std::move(id);
  m.Result = std::move(result);
  return m;
}

jsonrpcMessage Notification(std::string_view subid, int n) {
  jsonrpcMessage m;
  m.Version = "2.0";
  m.Method = "eth_subscription";
  m.Params = R"({"subscription":")" + std::string(subid) + R"(","result":)" + std::to_string(n) + "}";
  return m;
}

std::shared_ptr<ClientSubscription> Subscribe(handler& h, const std::string& id) {
  auto op = std::make_shared<requestOp>();
  op->ids = {"1"};
  op->sub = std::make_shared<ClientSubscription>(nullptr, "eth", [](std::string_view raw) -> Error {
    return raw.empty() || raw.front() == '"' ? errors::New("not a number") : Error();
  });
  h.addRequestOp(op);
  h.handleMsg(Response("1", "\"" + id + "\""));
  auto got = op->wait(Context());
  EXPECT_TRUE(got && *got);
  return op->sub;
}

TEST(Handler, NotificationsReachASubscriptionInOrder) {
  auto h = NewHandler();
  auto sub = Subscribe(*h, "0xab");
  EXPECT_EQ(sub->subid(), "0xab");
  constexpr int n = 30000;  // more than the queue holds: the caller keeps up
  std::thread reader([&] {
    auto [ctx, cancel] = Context::WithTimeout(Context(), 20s);
    for (int i = 0; i < n; ++i) {
      auto v = sub->Recv(ctx);
      ASSERT_TRUE(v && *v) << i;
      ASSERT_EQ(**v, std::to_string(i));
    }
    cancel();
  });
  for (int i = 0; i < n; ++i) h->handleMsg(Notification("0xab", i));
  h->handleMsg(Notification("0xother", 0));  // unknown ids are dropped
  reader.join();
  h->close(ErrClientQuit, nullptr);
  auto end = sub->Recv(Context());
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);  // the client quit: no error
}

TEST(Handler, ASubscriptionWhoseCallerTakesNothingOverflows) {
  auto h = NewHandler();
  auto sub = Subscribe(*h, "0x1");
  for (std::size_t i = 0; i <= maxClientSubscriptionBuffer + 5000; ++i) h->handleMsg(Notification("0x1", 1));
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!sub->Err() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(sub->Err());
  EXPECT_EQ(*sub->Err(), ErrSubscriptionQueueOverflow);
  h->close(ErrClientQuit, nullptr);
}

TEST(Handler, CloseFailsPendingCallsButTheOneBeingSent) {
  auto h = NewHandler();
  auto pending = std::make_shared<requestOp>();
  pending->ids = {"1", "2"};  // a call with several ids fails once
  auto inflight = std::make_shared<requestOp>();
  inflight->ids = {"3"};
  h->addRequestOp(pending);
  h->addRequestOp(inflight);
  Error broken = errors::New("broken");
  h->close(broken, inflight.get());
  auto got = pending->wait(Context());
  ASSERT_TRUE(got);
  ASSERT_FALSE(*got);
  EXPECT_EQ(got->error(), broken);
  auto [ctx, cancel] = Context::WithTimeout(Context(), 50ms);
  EXPECT_FALSE(inflight->wait(ctx));  // still waiting
  cancel();
}

TEST(Handler, FormatErrorData) {
  EXPECT_EQ(formatErrorData(nlohmann::json{{"a", "<b>"}}), R"({"a":"\u003cb\u003e"})");
  std::string big(1998, 'x');
  std::string text = formatErrorData(nlohmann::json(big));
  EXPECT_EQ(text, "\"" + std::string(1023, 'x') + "... (truncated)");
}

TEST(Services, PositionalArguments) {
  std::vector<argType> optional{argTypeOf<std::optional<std::string>>()};
  std::vector<argType> required{argTypeOf<std::string>()};
  std::vector<argType> two{argTypeOf<std::string>(), argTypeOf<std::string>()};
  for (std::string_view params : {"null", "", "[]", " [ ] "}) {
    auto a = parsePositionalArguments(params, optional);
    ASSERT_TRUE(a) << params;
    ASSERT_EQ(a->size(), 1u);
    EXPECT_FALSE((*a)[0].has_value());
    auto r = parsePositionalArguments(params, required);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "missing value for required argument 0");
  }
  struct {
    std::string_view params;
    const std::vector<argType>& types;
    std::string want;
  } fails[] = {
      {R"({"a":1})", two, "non-array args"},
      {R"(["a","b","c"])", two, "too many arguments, want at most 2"},
      {R"(["a",5])", two, "invalid argument 1: json: cannot unmarshal number into value of type string"},
  };
  for (const auto& tc : fails) {
    auto r = parsePositionalArguments(tc.params, tc.types);
    ASSERT_FALSE(r) << tc.params;
    EXPECT_EQ(r.error().Message(), tc.want);
  }
  auto ok = parsePositionalArguments(R"(["x", null])", two);
  ASSERT_TRUE(ok);
  EXPECT_EQ(std::any_cast<std::string>((*ok)[0]), "x");
  EXPECT_FALSE((*ok)[1].has_value());

  EXPECT_EQ(parseSubscriptionName(R"(["newHeads",1])").value(), "newHeads");
  EXPECT_EQ(parseSubscriptionName(R"([1])").error().Message(), "expected subscription name as first argument");
  serviceRegistry reg;
  EXPECT_FALSE(reg.lookup("nounderscore"));
  EXPECT_FALSE(reg.lookup("eth_call"));
}

TEST(Services, RandomIDs) {
  auto gen = randomIDGenerator();
  ID a = gen(), b = gen();
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with("0x"));
  EXPECT_LE(a.size(), 34u);
}

}  // namespace
}  // namespace zelo::rpc
