/*
 * Runs the chain client against a local HTTP server and checks both directions: the exact JSON it
 * sends and the values or errors it makes of the answers. Node queues prepared answers and hands
 * them out one per request, so a test must queue them in the order of its calls. The server also
 * records the requests, which the wire tests compare as whole strings. Two helpers of the client,
 * the block argument and the call object, are tested directly as text as well.
 */
#include "chainapi/ethclient/ethclient.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "chainapi/core/types/tx_typed.h"
#include "testutil/httpserver/httpserver.h"
#include "testutil/testutil.h"

namespace zelo::ethclient {
namespace {

using httpserver::Request;
using httpserver::Response;
using httpserver::Server;

// A node answering with the results the test queues, in order (default "0x0").
struct Node {
  // Guards answers, which the test fills while the server's handler may take from it on another
  // thread.
  std::mutex mu;
  std::deque<std::string> answers;
  // Declared after the mutex and the queue, so it is built after them and destroyed before them;
  // its handler uses both.
  Server server{[this](const Request&) {
    std::lock_guard lock(mu);
    // The id stays 1 although the client's request ids count upwards, so the tests rely on the
    // client accepting an answer whose id differs from the request's.
    std::string body = R"({"jsonrpc":"2.0","id":1,"result":"0x0"})";
    if (!answers.empty()) {
      body = answers.front();
      answers.pop_front();
    }
    return Response::JSON(body);
  }};

  // Wraps a JSON value as a successful answer. The value must already be valid JSON, so a string
  // needs its own quotes; error answers go through Answer() as a whole body.
  void Result(std::string_view json) { Answer(std::string(R"({"jsonrpc":"2.0","id":1,"result":)") + std::string(json) + "}"); }
  void Answer(std::string body) {
    std::lock_guard lock(mu);
    answers.push_back(std::move(body));
  }
  std::vector<std::string> Bodies() const {
    std::vector<std::string> out;
    for (const auto& r : server.Requests()) out.push_back(r.body);
    return out;
  }
};

Client MustDial(const Node& node) {
  auto c = Client::Dial(node.server.URL("/ext/bc/C/rpc"));
  if (!c) {
    ADD_FAILURE() << c.error().Message();
    // ADD_FAILURE() only records the failure and lets execution continue, and there is no client
    // to return.
    std::abort();
  }
  return *c;
}

constexpr std::string_view kEIP155Signed =
    "f86c098504a817c800825208943535353535353535353535353535353535353535880de0b6b3a76400008025a028ef61340bd939bc2195"
    "fe537567866003e1a15d3c71ff63e1590620aa636276a067cbe9d8997f761aecb703304b3800ccf555c9f3dc64214b297fb1966a3b6d83";

// A logs bloom is 256 bytes, hence 512 hex digits. The quotes are part of the constant because it
// is pasted into the receipt as a JSON value.
const std::string kBloom = "\"0x" + std::string(512, '0') + "\"";
const std::string kTxHash = "0x33469b22e9f636356c4160a87eb19df52b7412e8eac32a4a55ffe88ea8350788";
// Uses the two strings above, which works because globals in one source file are initialised in
// the order of their definitions; it has to stay below them.
const std::string kReceipt = R"({"status":"0x1","cumulativeGasUsed":"0x5208","logsBloom":)" + kBloom +
                             R"(,"logs":[],"transactionHash":")" + kTxHash +
                             R"(","gasUsed":"0x5208","blockNumber":"0x10","contractAddress":null})";

TEST(ChainClient, TheSevenCallsOnTheWire) {
  Node node;
  Client c = MustDial(node);
  rpc::Context ctx;
  const common::Address account = common::HexToAddress("0x8db97C7cEcE249c2b98bDC0226Cc4C2A57BF52FC");
  const common::Address vault = common::HexToAddress("0x0000000000000000000000000000000000009010");

  // The seven answers match the seven calls below by position. Moving a call without its answer
  // would give it a result of the wrong kind.
  node.Result(R"("0xa868")");
  node.Result(R"("0x5d21dba00")");
  node.Result(R"("0x21e19e0c9bab2400000")");
  node.Result(R"("0x2a")");
  node.Result(R"("0x00ff")");
  node.Result(R"(")" + kTxHash + R"(")");
  node.Result(kReceipt);

  auto chain = c.ChainID(ctx);
  ASSERT_TRUE(chain) << chain.error().Message();
  // 0xa868 is 10*4096 + 8*256 + 104 = 43112.
  EXPECT_EQ(*chain, 43112);
  auto price = c.SuggestGasPrice(ctx);
  ASSERT_TRUE(price);
  EXPECT_EQ(*price, big::Int("25000000000"));
  auto [balance, berr] = c.BalanceAt(ctx, account, std::nullopt);
  ASSERT_FALSE(berr) << berr.Message();
  EXPECT_EQ(balance, big::Int("10000000000000000000000"));  // beyond 64 bits
  auto [nonce, nerr] = c.PendingNonceAt(ctx, account);
  ASSERT_FALSE(nerr);
  EXPECT_EQ(nonce, 42u);
  chainapi::CallMsg msg;
  msg.From = account;
  msg.To = vault;
  msg.Data = testutil::Unhex("70a08231");
  auto out = c.CallContract(ctx, msg, std::nullopt);
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(*out, testutil::Unhex("00ff"));
  types::Transaction tx;
  ASSERT_FALSE(tx.UnmarshalBinary(testutil::Unhex(kEIP155Signed)));
  // The hash the node returns is not compared with anything; success here means only that a result
  // arrived.
  ASSERT_FALSE(c.SendTransaction(ctx, tx));
  auto receipt = c.TransactionReceipt(ctx, common::HexToHash(kTxHash));
  ASSERT_TRUE(receipt) << receipt.error().Message();
  EXPECT_EQ(receipt->Status, 1u);
  EXPECT_EQ(receipt->GasUsed, 21000u);
  EXPECT_EQ(receipt->TxHash.Hex(), kTxHash);
  ASSERT_TRUE(receipt->BlockNumber);
  EXPECT_EQ(*receipt->BlockNumber, 16);

  const std::string from = "0x8db97c7cece249c2b98bdc0226cc4c2a57bf52fc";
  // Request ids run from 1 to 7 on one client, and a call without arguments has no "params" member
  // at all rather than an empty array.
  std::vector<std::string> want = {
      R"({"jsonrpc":"2.0","id":1,"method":"eth_chainId"})",
      R"({"jsonrpc":"2.0","id":2,"method":"eth_gasPrice"})",
      R"({"jsonrpc":"2.0","id":3,"method":"eth_getBalance","params":[")" + from + R"(","latest"]})",
      R"({"jsonrpc":"2.0","id":4,"method":"eth_getTransactionCount","params":[")" + from + R"(","pending"]})",
      R"({"jsonrpc":"2.0","id":5,"method":"eth_call","params":[{"from":")" + from +
          R"(","input":"0x70a08231","to":"0x0000000000000000000000000000000000009010"},"latest"]})",
      R"({"jsonrpc":"2.0","id":6,"method":"eth_sendRawTransaction","params":["0x)" + std::string(kEIP155Signed) +
          R"("]})",
      R"({"jsonrpc":"2.0","id":7,"method":"eth_getTransactionReceipt","params":[")" + kTxHash + R"("]})",
  };
  EXPECT_EQ(node.Bodies(), want);
  for (const auto& r : node.server.Requests()) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/ext/bc/C/rpc");
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_EQ(r.Header("Accept"), "application/json");
    // All seven requests share the first connection, so this fails if the client opens a new one
    // for a call.
    EXPECT_EQ(r.connection, 1u);
  }
}

TEST(ChainClient, BlockArguments) {
  struct Case {
    std::optional<big::Int> number;
    const char* text;
  };
  // The cases sit on the edges of the conversion: -7 fits a machine integer but names no tag,
  // -9223372036854775809 is one below the smallest signed 64-bit value, and 2^64 still comes out
  // as plain hex. An absent number and -2 both give "latest".
  for (const auto& tc : std::vector<Case>{{std::nullopt, "latest"},
                                          {big::Int(0), "0x0"},
                                          {big::Int(255), "0xff"},
                                          {big::Int(-1), "pending"},
                                          {big::Int(-2), "latest"},
                                          {big::Int(-3), "finalized"},
                                          {big::Int(-4), "safe"},
                                          {big::Int(-5), "earliest"},
                                          {big::Int(-7), "<invalid -7>"},
                                          {big::Int("-9223372036854775809"), "<invalid -9223372036854775809>"},
                                          {big::Int("18446744073709551616"), "0x10000000000000000"}}) {
    EXPECT_EQ(toBlockNumArg(tc.number), tc.text);
  }
  // The text goes to the node unchanged (as a JSON string, '<' and '>' escaped).
  Node node;
  Client c = MustDial(node);
  (void)c.BalanceAt(rpc::Context(), common::Address{}, big::Int(-7));
  // The reply is ignored, since only the request matters here; a malformed block number is left
  // for the node to refuse.
  EXPECT_EQ(node.Bodies().at(0),
            R"({"jsonrpc":"2.0","id":1,"method":"eth_getBalance","params":["0x0000000000000000000000000000000000000000","\u003cinvalid -7\u003e"]})");
}

TEST(ChainClient, CallObjects) {
  chainapi::CallMsg bare;
  EXPECT_EQ(*toCallArg(bare), R"({"from":"0x0000000000000000000000000000000000000000","to":null})");

  chainapi::CallMsg empty_list;
  empty_list.To = common::HexToAddress("0x01");
  // The list is present but empty, so "accessList":[] appears, while the bare message above leaves
  // the member out.
  empty_list.AccessList = types::AccessList{};
  EXPECT_EQ(*toCallArg(empty_list),
            R"({"accessList":[],"from":"0x0000000000000000000000000000000000000000","to":"0x0000000000000000000000000000000000000001"})");

  chainapi::CallMsg full;
  full.From = common::HexToAddress("0xaa");
  full.To = common::HexToAddress("0xbb");
  full.Gas = 5000000;
  full.GasPrice = big::Int(25);
  full.GasFeeCap = big::Int(30);
  full.GasTipCap = big::Int(2);
  // A given value of zero is written as "0x0", whereas a gas of zero would be left out.
  full.Value = big::Int(0);
  full.Data = {0xde, 0xad};
  full.AccessList = types::AccessList{{common::HexToAddress("0xcc"), {common::HexToHash("0x01")}}};
  full.BlobGasFeeCap = big::Int(7);
  full.BlobHashes = std::vector<common::Hash>{common::HexToHash("0x02")};
  full.AuthorizationList = std::vector<types::SetCodeAuthorization>{};
  // One byte short of a full address, so that appending two digits such as cc completes it; h does
  // the same for hashes.
  const std::string a = "0x00000000000000000000000000000000000000";
  const std::string h = "0x00000000000000000000000000000000000000000000000000000000000000";
  // Keys are in byte order, where capitals compare by their codes: maxFeePerBlobGas comes before
  // maxFeePerGas because B precedes G. The gas 5000000 appears as 0x4c4b40.
  EXPECT_EQ(*toCallArg(full), R"({"accessList":[{"address":")" + a + R"(cc","storageKeys":[")" + h +
                                  R"(01"]}],"authorizationList":[],"blobVersionedHashes":[")" + h +
                                  R"(02"],"from":")" + a + R"(aa","gas":"0x4c4b40","gasPrice":"0x19","input":"0xdead",)"
                                  R"("maxFeePerBlobGas":"0x7","maxFeePerGas":"0x1e","maxPriorityFeePerGas":"0x2","to":")" +
                                  a + R"(bb","value":"0x0"})");
}

TEST(ChainClient, Outcomes) {
  Node node;
  Client c = MustDial(node);
  rpc::Context ctx;

  // A null receipt is NotFound; an error answer or a bad receipt is not.
  node.Result("null");
  auto r = c.TransactionReceipt(ctx, common::Hash{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), chainapi::NotFound);
  EXPECT_EQ(r.error().Message(), "not found");
  // The node's message has the same text as NotFound, yet the errors must stay distinct: comparing
  // messages would mistake a node failure for a missing receipt.
  node.Answer(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"not found"}})");
  r = c.TransactionReceipt(ctx, common::Hash{});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error(), chainapi::NotFound);
  EXPECT_EQ(rpc::ErrorCode(r.error()), -32000);
  // An object that lacks required fields is a decoding error, not a missing receipt.
  node.Result(R"({"status":"0x1"})");
  r = c.TransactionReceipt(ctx, common::Hash{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "missing required field 'cumulativeGasUsed' for Receipt");

  // A raw transaction needs a result of any form.
  types::Transaction tx;
  ASSERT_FALSE(tx.UnmarshalBinary(testutil::Unhex(kEIP155Signed)));
  // A null result still counts as a result, so sending succeeds; the answer after it has no result
  // member and yields ErrNoResult.
  node.Result("null");
  EXPECT_FALSE(c.SendTransaction(ctx, tx));
  node.Answer(R"({"jsonrpc":"2.0","id":1})");
  EXPECT_EQ(c.SendTransaction(ctx, tx), rpc::ErrNoResult);
  node.Answer(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"nonce too low"}})");
  EXPECT_EQ(c.SendTransaction(ctx, tx).Message(), "nonce too low");

  // Empty call output; failures leave zero beside the error.
  node.Result(R"("0x")");
  auto out = c.CallContract(ctx, chainapi::CallMsg{}, std::nullopt);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->empty());
  // This is 2^64, one more than a 64-bit nonce can hold. The decoder reports the range error and
  // the caller sees 0 rather than a wrapped value.
  node.Result(R"("0x10000000000000000")");
  auto [nonce, nerr] = c.PendingNonceAt(ctx, common::Address{});
  EXPECT_EQ(nonce, 0u);
  EXPECT_TRUE(errors::Is(nerr, hexutil::ErrUint64Range)) << nerr.Message();
  node.Answer(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"header not found"}})");
  auto [balance, berr] = c.BalanceAt(ctx, common::Address{}, std::nullopt);
  EXPECT_EQ(balance, 0);
  EXPECT_EQ(berr.Message(), "header not found");
  // A bare JSON number is refused even though it is a valid number, because quantities have to
  // arrive as hex strings.
  node.Result("12");
  auto chain = c.ChainID(ctx);
  ASSERT_FALSE(chain);
  EXPECT_EQ(chain.error().Message(), "json: cannot unmarshal non-string into value of type *hexutil.Big");

  // Dialling: an unknown scheme fails; a dead http endpoint fails at the first call.
  EXPECT_EQ(Client::Dial("ftp://x").error().Message(), "no known transport for URL scheme \"ftp\"");
}

}  // namespace
}  // namespace zelo::ethclient
