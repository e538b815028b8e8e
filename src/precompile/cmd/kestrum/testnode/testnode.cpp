/*
 * Plays a chain node in memory: it answers JSON-RPC calls, runs signed transactions against a
 * small model of the exchange, and fails on demand. A request body comes in through Server's
 * handler and is recorded by Handle, then dispatch either reads state or passes a raw transaction
 * to sendRaw, which validates it, runs execute, charges gas and stores a receipt for later polls.
 * Handle holds mu_ along that whole path, so requests change the state one at a time. The counters
 * sends_, calls_ and balanceCalls_ number the requests of their kind, and the index sets in knobs_
 * choose by those numbers which ones go wrong.
 */
#include "precompile/cmd/kestrum/testnode/testnode.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/bytes.h"
#include "chainapi/core/types/signer.h"
#include "chainapi/core/types/transaction.h"
#include "crypto/crypto.h"
#include "precompile/dex/dex.h"

namespace zelo::testnode {
namespace {

using json = nlohmann::json;

// The exchange's address: transactions and eth_call must go to it, and its entry in balances_
// holds the deposited coins.
const Address kVault = common::HexToAddress("0x0000000000000000000000000000000000009010");

// JSON-RPC quantities are hex without leading zeros: 255 gives "0xff" and zero gives "0x0".
std::string quantity(const big::Int& v) { return "0x" + v.get_str(16); }
std::string quantity(std::uint64_t v) { return fmt::format("0x{:x}", v); }

// Reads 32 bytes, most significant first. The caller must have checked that offset + 32 lies
// within data.
big::Int wordAt(const Bytes& data, std::size_t offset) {
  big::Int v;
  mpz_import(v.get_mpz_t(), 32, 1, 1, 1, 0, data.data() + offset);
  return v;
}

// The word at offset as a signed 256-bit number.
big::Int signedWordAt(const Bytes& data, std::size_t offset) {
  big::Int v = wordAt(data, offset);
  // A set top bit means a negative number in two's complement: 32 bytes of 0xff become 2^256 - 1,
  // and subtracting 2^256 gives -1.
  if (data[offset] & 0x80) v -= big::tt256();
  return v;
}

// A word holding an address: 12 zero bytes, then the address.
std::optional<Address> addressAt(const Bytes& data, std::size_t offset) {
  for (std::size_t i = 0; i < 12; ++i) {
    // Nonzero padding is refused rather than ignored, so two different words cannot name the same
    // address.
    if (data[offset + i] != 0) return std::nullopt;
  }
  return common::BytesToAddress(ByteView(data).subspan(offset + 12, 20));
}

std::optional<Bytes> hexBytes(const json& v) {
  if (!v.is_string()) return std::nullopt;
  std::string text = v.get<std::string>();
  if (!text.starts_with("0x")) return std::nullopt;
  Bytes out;
  if (!base::DecodeHex(std::string_view(text).substr(2), out)) return std::nullopt;
  return out;
}

std::optional<Address> hexAddress(const json& v) {
  auto b = hexBytes(v);
  if (!b || b->size() != 20) return std::nullopt;
  return common::BytesToAddress(*b);
}

// Gas of a call on top of the intrinsic gas: a call that goes through uses
// kCallGas, a reverted one kRevertGas.
constexpr std::uint64_t kCallGas = 20000;
// For calldata with an intrinsic cost of 21320, a successful call uses 41320 gas and a reverted
// one 26320.
constexpr std::uint64_t kRevertGas = 5000;

// Calldata costs 4 gas per zero byte and 16 per other byte: 4 nonzero and 64 zero bytes give 21000
// + 64 + 256 = 21320.
std::uint64_t intrinsicGas(const Bytes& data) {
  std::uint64_t gas = 21000;
  for (std::uint8_t b : data) gas += b == 0 ? 4 : 16;
  return gas;
}

}  // namespace

// Text for an injected failure: the configured message if there is one, else the standard text of
// the place that failed.
std::string Node::fault(std::string_view standard) const {
  return knobs_.faultMessage.empty() ? std::string(standard) : knobs_.faultMessage;
}

// balances_ is filled from knobs_ because the parameter has been moved from by then. This needs
// knobs_ to be declared before balances_ in the class.
Node::Node(Knobs knobs) : knobs_(std::move(knobs)), balances_(knobs_.genesis) {}

std::vector<std::string> Node::Transcript() const {
  std::lock_guard lock(mu_);
  return transcript_;
}

big::Int Node::Balance(const Address& a) const {
  std::lock_guard lock(mu_);
  auto it = balances_.find(a);
  return it == balances_.end() ? big::Int(0) : it->second;
}

// dispatch, sendRaw and execute take no lock of their own and rely on the one taken here.
Node::Answer Node::Handle(const std::string& requestBody) {
  std::lock_guard lock(mu_);
  // The index is taken before the body is looked at, so malformed requests are recorded and
  // counted as well. Should both hangFrom and http500From apply, the hang wins.
  const int index = static_cast<int>(transcript_.size());
  transcript_.push_back(requestBody);
  if (knobs_.hangFrom >= 0 && index >= knobs_.hangFrom) return {.httpStatus = 0, .body = {}, .hang = true};
  if (knobs_.http500From >= 0 && index >= knobs_.http500From) return {500, "internal server error\n"};

  json request = json::parse(requestBody, nullptr, false);
  if (request.is_discarded() || !request.is_object() || !request.contains("method") ||
      !request["method"].is_string()) {
    return {200, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid request"}})"};
  }
  const json id = request.value("id", json());
  const std::string params = request.contains("params") ? request["params"].dump() : "[]";
  const std::string method = request["method"].get<std::string>();
  // Read before dispatch, because sendRaw advances sends_.
  const int sendIndex = sends_;
  Outcome out = dispatch(method, params);
  // Comes after dispatch on purpose: the transaction has already taken effect, but the client gets
  // no answer and cannot tell whether it was mined.
  if (method == "eth_sendRawTransaction" && knobs_.dropAfterSend.contains(sendIndex)) return {.httpStatus = 0, .body = {}, .hang = false, .drop = true};
  json answer = {{"jsonrpc", "2.0"}, {"id", id}};
  if (out.result) {
    // A result is JSON text, so "null" is a present result that becomes a null value, while an
    // empty optional becomes an error.
    answer["result"] = json::parse(*out.result);
  } else {
    answer["error"] = {{"code", -32000}, {"message", out.error}};
  }
  return {200, answer.dump()};
}

Node::Outcome Node::dispatch(const std::string& method, const std::string& paramsJson) {
  const json params = json::parse(paramsJson, nullptr, false);
  if (!params.is_array()) return {std::nullopt, "params must be an array"};
  if (method == "eth_chainId") {
    if (knobs_.chainIDError) return {std::nullopt, *knobs_.chainIDError};
    return {json(quantity(knobs_.chainID)).dump(), ""};
  }
  if (method == "eth_gasPrice") return {json(quantity(knobs_.gasPrice)).dump(), ""};
  if (method == "eth_getBalance") {
    // Counted before the parameters are checked, so a malformed call uses up an index too.
    // eth_call below does the same.
    const int index = balanceCalls_++;
    auto account = params.size() == 2 ? hexAddress(params[0]) : std::nullopt;
    if (!account || params[1] != "latest") return {std::nullopt, "eth_getBalance: want [address, \"latest\"]"};
    if (knobs_.failBalance.contains(index)) return {std::nullopt, fault("balance unavailable")};
    auto it = balances_.find(*account);
    return {json(quantity(it == balances_.end() ? big::Int(0) : it->second)).dump(), ""};
  }
  if (method == "eth_getTransactionCount") {
    auto account = params.size() == 2 ? hexAddress(params[0]) : std::nullopt;
    if (!account || params[1] != "pending") return {std::nullopt, "eth_getTransactionCount: want [address, \"pending\"]"};
    // Transactions are mined as soon as they are sent, so the pending count is simply the next
    // nonce. An unknown account gets zero.
    return {json(quantity(nonces_[*account])).dump(), ""};
  }
  if (method == "eth_call") {
    const int index = calls_++;
    if (params.size() != 2 || !params[0].is_object() || params[1] != "latest") {
      return {std::nullopt, "eth_call: want [call, \"latest\"]"};
    }
    const json& call = params[0];
    auto to = call.contains("to") ? hexAddress(call["to"]) : std::nullopt;
    auto input = call.contains("input") ? hexBytes(call["input"]) : std::nullopt;
    if (knobs_.failCall.contains(index)) return {std::nullopt, fault("call unavailable")};
    // 32 hex digits are 16 bytes, half a word, which lets a client's check of the result length be
    // exercised.
    if (knobs_.shortCall.contains(index)) return {json("0x" + std::string(32, '0')).dump(), ""};
    // 68 bytes are a 4-byte selector and two words. Shifting the first 32 bytes right by 224 bits
    // leaves the selector.
    if (!to || *to != kVault || !input || input->size() != 68 ||
        wordAt(*input, 0) >> 224 != dex::SelectorBalanceOf) {
      return {std::nullopt, "execution reverted"};
    }
    auto owner = addressAt(*input, 4);
    auto asset = addressAt(*input, 36);
    if (!owner || !asset) return {std::nullopt, "execution reverted"};
    // The ledger holds the native asset alone, written as the zero address; another asset reads as
    // zero.
    const big::Int balance = *asset == Address{} ? available_[*owner] : big::Int(0);
    Bytes word(32);
    big::ReadBits(balance, word);
    return {json("0x" + base::Hex(word)).dump(), ""};
  }
  if (method == "eth_sendRawTransaction") {
    if (params.size() != 1 || !params[0].is_string()) return {std::nullopt, "eth_sendRawTransaction: want [data]"};
    return sendRaw(params[0].get<std::string>());
  }
  if (method == "eth_getTransactionReceipt") {
    auto hash = params.size() == 1 ? hexBytes(params[0]) : std::nullopt;
    if (!hash || hash->size() != 32) return {std::nullopt, "eth_getTransactionReceipt: want [hash]"};
    auto it = receipts_.find(common::BytesToHash(*hash));
    if (it == receipts_.end()) return {"null", ""};
    Receipt& r = it->second;
    if (r.pollsLeft < 0) return {"null", ""};  // never appears
    // Each poll uses up one null answer: with pollsLeft at 2, two polls get null and the third
    // gets the receipt, as do later ones.
    if (r.pollsLeft > 0) {
      --r.pollsLeft;
      return {"null", ""};
    }
    // Each transaction has a block to itself, hence index 0 and a cumulative gas equal to its own.
    // The block hash is derived from the block number, so repeated polls agree.
    json out = {
        {"type", "0x0"},
        {"status", quantity(r.status)},
        {"cumulativeGasUsed", quantity(r.gasUsed)},
        {"logs", json::array()},
        {"logsBloom", "0x" + std::string(512, '0')},
        {"transactionHash", r.txHash.Hex()},
        {"transactionIndex", "0x0"},
        {"blockHash", crypto::Keccak256Hash(base::AsBytes(fmt::format("block {}", r.block))).Hex()},
        {"gasUsed", quantity(r.gasUsed)},
        {"effectiveGasPrice", quantity(r.gasPrice)},
        {"from", r.from.MarshalText()},
        {"to", kVault.MarshalText()},
        {"contractAddress", nullptr},
    };
    if (!knobs_.omitBlockNumber) out["blockNumber"] = quantity(r.block);
    return {out.dump(), ""};
  }
  return {std::nullopt, fmt::format("the method {} does not exist/is not available", method)};
}

Node::Outcome Node::sendRaw(const std::string& rawHex) {
  // Counted before decoding, so a refused send uses up an index as well.
  const int index = sends_++;
  Bytes raw;
  if (!rawHex.starts_with("0x") || !base::DecodeHex(std::string_view(rawHex).substr(2), raw)) {
    return {std::nullopt, "invalid raw transaction hex"};
  }
  // An injected rejection returns before the nonce moves, so the same transaction can be sent
  // again. An injected revert further down does use up the nonce and gas.
  if (knobs_.rejectSend.contains(index)) return {std::nullopt, fault("transaction rejected by the node")};
  types::Transaction tx;
  if (Error err = tx.UnmarshalBinary(raw)) return {std::nullopt, fmt::format("rlp: {}", err)};
  if (tx.Type() != types::LegacyTxType) return {std::nullopt, "only legacy transactions are accepted"};
  if (!tx.Protected()) return {std::nullopt, "only replay-protected (EIP-155) transactions allowed over RPC"};
  Result<types::SignerPtr> signer = types::LatestSignerForChainID(knobs_.chainID);
  if (!signer) return {std::nullopt, signer.error().Message()};
  Result<Address> from = (*signer)->Sender(tx);
  if (!from) return {std::nullopt, fmt::format("invalid sender: {}", from.error())};
  if (tx.To() != kVault) return {std::nullopt, "the node only serves the exchange at 0x9010"};
  std::uint64_t& nonce = nonces_[*from];
  // The nonce must match exactly. There is no queue for later nonces, and replaying a mined
  // transaction stops here as too low.
  if (tx.Nonce() < nonce) return {std::nullopt, fmt::format("nonce too low: next nonce {}, tx nonce {}", nonce, tx.Nonce())};
  if (tx.Nonce() > nonce) return {std::nullopt, fmt::format("nonce too high: next nonce {}, tx nonce {}", nonce, tx.Nonce())};
  const big::Int price = tx.GasPrice();
  if (price < knobs_.gasPrice) return {std::nullopt, "transaction underpriced"};
  const big::Int value = tx.Value();
  big::Int& balance = balances_[*from];
  // The sender must cover the whole gas limit plus the value, although only the gas used is
  // charged later. That is why execute can move a deposit's value without checking the balance
  // again.
  const big::Int upfront = big::Int(std::to_string(tx.Gas())) * price + value;
  if (balance < upfront) {
    return {std::nullopt, fmt::format("insufficient funds for gas * price + value: address {} have {} want {}",
                                      from->MarshalText(), balance.get_str(), upfront.get_str())};
  }
  const Hash hash = tx.Hash();
  const Bytes data = tx.Data();
  // Every check comes before the first effect: a refused send leaves nonce and
  // balances as they were.
  const std::uint64_t intrinsic = intrinsicGas(data);
  // Below the intrinsic cost nothing is mined. With an intrinsic cost of 21320, a limit of 30000
  // passes here but falls short of the 41320 a call needs, so it is mined as reverted with all
  // 30000 used.
  if (tx.Gas() < intrinsic) return {std::nullopt, "intrinsic gas too low"};
  ++nonce;
  bool ok = false;
  std::uint64_t gasUsed = tx.Gas();  // out of gas: mined as reverted, all of it used
  if (tx.Gas() >= intrinsic + kCallGas) {
    // The revert knob is tested first, so execute does not run and no coins or ledger entries
    // move.
    ok = !knobs_.revert.contains(index) && execute(*from, value, data);
    gasUsed = intrinsic + (ok ? kCallGas : kRevertGas);
  }
  // overchargeGas is added to what the sender pays but not to the receipt, so a nonzero value
  // makes the balance fall by more than the receipt accounts for.
  balances_[*from] -= big::Int(std::to_string(gasUsed + knobs_.overchargeGas)) * price;
  Receipt r{hash, *from, ok ? 1u : 0u, gasUsed, ++blockNumber_, price, knobs_.nullReceiptPolls};
  if (knobs_.noReceipt.contains(index)) r.pollsLeft = -1;
  receipts_[hash] = r;
  return {json(hash.Hex()).dump(), ""};
}

// Applies one exchange call and tells whether it went through. In each branch the checks come
// before the first change to a balance or pool, because sendRaw does not roll anything back after
// a false.
bool Node::execute(const Address& from, const big::Int& value, const Bytes& data) {
  if (data.size() < 4) return false;
  const std::uint32_t selector = std::uint32_t{data[0]} << 24 | std::uint32_t{data[1]} << 16 |
                                 std::uint32_t{data[2]} << 8 | data[3];
  // Coins may be attached to a deposit and to no other call.
  if (selector != dex::SelectorDeposit && value != 0) return false;
  if (selector == dex::SelectorDeposit || selector == dex::SelectorWithdraw) {
    if (data.size() != 68) return false;
    auto asset = addressAt(data, 4);
    const big::Int amount = wordAt(data, 36);
    if (!asset || *asset != Address{}) return false;
    if (selector == dex::SelectorDeposit) {
      // The attached coins must equal the amount in the calldata, so the vault's balance and the
      // ledger grow by the same sum.
      if (value != amount) return false;
      balances_[from] -= value;
      balances_[kVault] += value;
      available_[from] += amount;
      return true;
    }
    // Coins locked in a position do not count here. Repeating a withdrawal fails once less than
    // its amount remains available.
    if (amount == 0 || available_[from] < amount) return false;
    available_[from] -= amount;
    // With this knob set the ledger is debited and the call succeeds, yet the coins stay in the
    // vault.
    if (!knobs_.withdrawNoRelease) {
      balances_[kVault] -= amount;
      balances_[from] += amount;
    }
    return true;
  }
  if (selector == dex::SelectorInitialize) {
    if (data.size() != 196) return false;
    // The pool's identity is the hash of the five words after the selector. The sixth, at offset
    // 164, is the starting price and not part of it, so a second call with another price is
    // refused too.
    const Hash id = crypto::Keccak256Hash(ByteView(data).subspan(4, 160));
    const big::Int sqrtP = wordAt(data, 164);
    if (sqrtP == 0 || pools_.contains(id)) return false;
    pools_[id] = {sqrtP};
    return true;
  }
  if (selector == dex::SelectorModifyLiquidity) {
    // 292 bytes are the selector and nine words: five for the pool, the lower and upper bounds,
    // the signed delta at 228 and a last word at 260.
    if (data.size() != 292) return false;
    const Hash id = crypto::Keccak256Hash(ByteView(data).subspan(4, 160));
    if (!pools_.contains(id)) return false;
    const big::Int spacing = signedWordAt(data, 100);
    const big::Int lower = signedWordAt(data, 164), upper = signedWordAt(data, 196);
    const big::Int delta = signedWordAt(data, 228);
    // The spacing test has to come first, as it keeps the remainders from dividing by zero.
    // Negative bounds are fine: with spacing 60, -120 passes and -100 does not.
    if (spacing <= 0 || lower >= upper || lower % spacing != 0 || upper % spacing != 0) return false;
    // The key takes in the sender, both bounds and the last word, so an account can reduce only
    // its own position, and only by repeating the same bounds and last word.
    const Hash pos = crypto::Keccak256Hash(id.bytes, from.bytes, ByteView(data).subspan(164, 64),
                                           ByteView(data).subspan(260, 32));
    // Adding liquidity moves delta from available to locked one for one, whatever the price or
    // bounds. The sum of the two stays the same.
    if (delta > 0) {
      if (available_[from] < delta) return false;
      available_[from] -= delta;
      locked_[from] += delta;
      positions_[pos] += delta;
      return true;
    }
    if (delta == 0 || positions_[pos] < -delta) return false;
    // delta is negative from here on: -5 takes 5 from the position and from the locked amount, and
    // subtracting it returns 5 to the available one.
    positions_[pos] += delta;
    locked_[from] += delta;
    available_[from] -= delta;
    return true;
  }
  return false;
}

// The handler keeps a reference to node, which must therefore outlive the server.
Server::Server(Node& node)
    : server_([&node](const httpserver::Request& request) {
        Node::Answer answer = node.Handle(request.body);
        httpserver::Response response;
        if (answer.hang) {
          // Far beyond any test's bound; stopping the server ends the wait.
          response.delay = std::chrono::hours(1);
          return response;
        }
        if (answer.drop) {
          // Closes the connection without sending a byte, so the client sees a transport failure
          // rather than an HTTP status.
          response.raw = "";
          response.close = true;
          return response;
        }
        response.status = answer.httpStatus;
        if (answer.httpStatus != 200) response.contentType = "text/plain";
        response.body = std::move(answer.body);
        return response;
      }) {}

std::string Server::URL() const { return server_.URL("/ext/bc/C/rpc"); }

}  // namespace zelo::testnode
