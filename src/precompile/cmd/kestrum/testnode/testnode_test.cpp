/*
 * Checks the node's transaction rules by calling Node::Handle directly, so no HTTP server or port
 * is involved. The fixture signs real legacy transactions with one funded key, wraps them in
 * JSON-RPC requests and parses the replies. Each test builds its own Node from knobs_; nonces,
 * balances and receipts then accumulate in that node, so the order of calls within a test matters.
 */
#include "precompile/cmd/kestrum/testnode/testnode.h"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "chainapi/core/types/signer.h"
#include "chainapi/core/types/transaction.h"
#include "crypto/crypto.h"
#include "precompile/dex/dex.h"

namespace zelo::testnode {
namespace {

using json = nlohmann::json;

// GoogleTest creates a new fixture object for each test, so a knob changed in one test does not
// carry over. Knobs have to be set before the Node is constructed, because its constructor takes
// them by value.
class TestNode : public ::testing::Test {
 protected:
  // Runs once, ahead of the first SetUp, which already uses the crypto library to parse the key
  // and derive the address.
  static void SetUpTestSuite() { crypto::Init(crypto::Backend::kPure); }

  void SetUp() override {
    key_ = *crypto::HexToECDSA("4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
    from_ = crypto::PubkeyToAddress(*key_);
    knobs_.genesis[from_] = big::Int("1000000000000000000", 10);
  }

  // "0x" + the binary form of a signed legacy transaction to the vault.
  std::string Raw(std::uint64_t nonce, const big::Int& value, Bytes data, std::optional<big::Int> chainID = 1337,
                  std::uint64_t gas = 5000000) {
    types::LegacyTx inner;
    inner.Nonce = nonce;
    inner.GasPrice = big::Int(1000000000);
    inner.Gas = gas;
    inner.To = common::HexToAddress("0x0000000000000000000000000000000000009010");
    inner.Value = value;
    inner.Data = std::move(data);
    // With std::nullopt the Homestead signer is used, whose signature carries no chain id; this
    // produces the unprotected case. Otherwise the signature is bound to the given chain, which
    // may differ from the node's 1337.
    types::SignerPtr signer = chainID ? *types::LatestSignerForChainID(*chainID)
                                      : types::SignerPtr(std::make_shared<types::HomesteadSigner>());
    auto tx = types::SignTx(types::NewTx(inner), *signer, *key_);
    return "0x" + base::Hex(*tx->MarshalBinary());
  }

  // The calldata is a 4-byte selector and two 32-byte words, 68 bytes in all. The first word stays
  // zero and the amount goes big-endian into the last 8 bytes: 100000 is 0x0186a0, so d[65], d[66]
  // and d[67] become 01, 86 and a0.
  static Bytes Deposit(std::uint64_t amount) {
    Bytes d = {0x47, 0xe7, 0xef, 0x24};
    d.resize(68);
    for (int i = 0; i < 8; ++i) d[67 - i] = static_cast<std::uint8_t>(amount >> (8 * i));
    return d;
  }

  // Returns the whole JSON-RPC reply so that a test can look at either result or error. Refusals
  // are expected under HTTP status 200 too, since the error travels in the body.
  json Call(Node& node, const std::string& method, const json& params) {
    json req = {{"jsonrpc", "2.0"}, {"id", 7}, {"method", method}, {"params", params}};
    Node::Answer a = node.Handle(req.dump());
    EXPECT_EQ(a.httpStatus, 200);
    return json::parse(a.body);
  }

  Knobs knobs_;
  std::optional<crypto::PrivateKey> key_;
  common::Address from_;
};

TEST_F(TestNode, ChecksEachRawTransaction) {
  Node node(knobs_);
  struct Case {
    std::string name, raw, error;  // error empty: accepted
  };
  // The cases share one node and their order counts: the deposit uses up nonce 0, so 1 is the
  // right nonce afterwards. Its calldata has 7 non-zero and 61 zero bytes, so the intrinsic gas is
  // 21000 + 7*16 + 61*4 = 21356, just above the 21000 limit of the second case.
  const Case cases[] = {
      {"deposit", Raw(0, 100000, Deposit(100000)), ""},
      // Refused before anything is applied: the nonce, the vault and the wallet
      // checked below show no trace of it.
      {"too little gas", Raw(1, 100000, Deposit(100000), 1337, 21000), "intrinsic gas too low"},
      {"replayed nonce", Raw(0, 0, Deposit(0)), "nonce too low: next nonce 1, tx nonce 0"},
      {"nonce gap", Raw(5, 0, Deposit(0)), "nonce too high: next nonce 1, tx nonce 5"},
      {"other chain", Raw(1, 0, Deposit(0), 1), "invalid sender: invalid chain id for signer"},
      {"unprotected", Raw(1, 0, Deposit(0), std::nullopt),
       "only replay-protected (EIP-155) transactions allowed over RPC"},
      {"too little funds", Raw(1, big::Int("1000000000000000000", 10), Deposit(0)), "insufficient funds"},
      {"not a transaction", "0xc0", "rlp: "},
  };
  for (const Case& c : cases) {
    json answer = Call(node, "eth_sendRawTransaction", {c.raw});
    if (c.error.empty()) {
      EXPECT_TRUE(answer.contains("result")) << c.name << answer.dump();
    } else {
      ASSERT_TRUE(answer.contains("error")) << c.name << answer.dump();
      EXPECT_TRUE(answer["error"]["message"].get<std::string>().starts_with(c.error)) << c.name << answer.dump();
    }
  }
  // Only the deposit was mined: nonce 1, the vault holds the value, the ledger
  // credits it and the wallet paid value and gas (21000 + 4 + 16*... + 20000).
  EXPECT_EQ(Call(node, "eth_getTransactionCount", {from_.MarshalText(), "pending"})["result"], "0x1");
  EXPECT_EQ(node.Balance(common::HexToAddress("0x0000000000000000000000000000000000009010")), 100000);
  std::uint64_t gas = 21000 + 20000;
  // For this calldata the sum comes to 41356 gas, paid at 1000000000 per unit.
  for (std::uint8_t b : Deposit(100000)) gas += b ? 16 : 4;
  EXPECT_EQ(node.Balance(from_),
            big::Int("1000000000000000000", 10) - 100000 - big::Int(std::to_string(gas)) * 1000000000);
  Bytes balanceOf = {0xf7, 0x88, 0x8a, 0xec};
  balanceOf.resize(68);
  // The address is right-aligned in the first argument word: 4 selector bytes plus 12 bytes of
  // padding give offset 16. The second word stays zero, as the first one does in Deposit.
  std::copy(from_.bytes.begin(), from_.bytes.end(), balanceOf.begin() + 16);
  json call = {{"from", from_.MarshalText()}, {"input", "0x" + base::Hex(balanceOf)},
               {"to", "0x0000000000000000000000000000000000009010"}};
  EXPECT_EQ(Call(node, "eth_call", {call, "latest"})["result"], "0x" + std::string(59, '0') + "186a0");
}

// Gas that covers the intrinsic gas but not the call: mined as reverted, all of
// its gas charged, no ledger effect.
TEST_F(TestNode, OutOfGasIsMinedAsReverted) {
  Node node(knobs_);
  // The limit of 30000 lies between the intrinsic 21356 and the 41356 that the whole deposit
  // costs.
  json sent = Call(node, "eth_sendRawTransaction", {Raw(0, 100000, Deposit(100000), 1337, 30000)});
  ASSERT_TRUE(sent.contains("result")) << sent.dump();
  const std::string hash = sent["result"];
  json r = Call(node, "eth_getTransactionReceipt", {hash})["result"];
  EXPECT_EQ(r["status"], "0x0");
  EXPECT_EQ(r["gasUsed"], "0x7530");
  EXPECT_EQ(Call(node, "eth_getTransactionCount", {from_.MarshalText(), "pending"})["result"], "0x1");
  EXPECT_EQ(node.Balance(common::HexToAddress("0x0000000000000000000000000000000000009010")), 0);
  // Only the gas leaves the wallet; the 100000 of value stays with the sender because the call
  // reverted.
  EXPECT_EQ(node.Balance(from_), big::Int("1000000000000000000", 10) - big::Int(30000) * 1000000000);
}

TEST_F(TestNode, ReceiptsAfterTheConfiguredPolls) {
  knobs_.nullReceiptPolls = 2;
  Node node(knobs_);
  json sent = Call(node, "eth_sendRawTransaction", {Raw(0, 100000, Deposit(100000))});
  const std::string hash = sent["result"];
  EXPECT_TRUE(Call(node, "eth_getTransactionReceipt", {hash})["result"].is_null());
  EXPECT_TRUE(Call(node, "eth_getTransactionReceipt", {hash})["result"].is_null());
  json r = Call(node, "eth_getTransactionReceipt", {hash})["result"];
  EXPECT_EQ(r["status"], "0x1");
  EXPECT_EQ(r["transactionHash"], hash);
  EXPECT_EQ(r["blockNumber"], "0x1");
  EXPECT_EQ(node.Transcript().size(), 4u);
}

}  // namespace
}  // namespace zelo::testnode
