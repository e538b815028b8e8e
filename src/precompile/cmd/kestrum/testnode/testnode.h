// A fault-injecting chain node for kestrum's tests: JSON-RPC 2.0 over HTTP on a
// loopback port, serving the seven methods kestrum calls. Raw transactions are
// decoded with the project's transaction code; the sender is recovered from the
// EIP-155 signature, nonce and funds are checked, the exchange's custody ledger
// effects are applied at 0x…9010, gas is charged and every transaction is mined
// in a block of its own. Knobs inject faults; every request body is logged in
// order so that tests can compare the whole call sequence.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "chainapi/common/types.h"
#include "math/big/big.h"
#include "testutil/httpserver/httpserver.h"

namespace zelo::testnode {

using common::Address;
using common::Hash;

// Indexes count from 0 in the order the node receives the calls of one kind.
struct Knobs {
  big::Int chainID = 1337;                  // eth_chainId (0 for the zero chain id fault)
  big::Int gasPrice = 1000000000;           // eth_gasPrice
  std::map<Address, big::Int> genesis;      // funded accounts
  std::set<int> noReceipt;                  // sends whose receipt never appears
  std::set<int> revert;                     // sends that are mined as reverted
  std::set<int> rejectSend;                 // sends refused with a JSON-RPC error
  std::set<int> failBalance;                // eth_getBalance calls answered with an error
  std::set<int> failCall;                   // eth_call calls answered with an error
  std::set<int> shortCall;                  // eth_call calls answered with 16 bytes
  int http500From = -1;                     // requests from this one on get HTTP 500 (-1: none)
  bool withdrawNoRelease = false;           // withdrawals drain the ledger but the vault pays nothing
  std::uint64_t overchargeGas = 0;          // gas charged on top of what receipts report
  bool omitBlockNumber = false;             // receipts without "blockNumber"
  int nullReceiptPolls = 0;                 // receipt requests answered null before a receipt shows
  int hangFrom = -1;                        // requests from this one on are never answered (-1: none)
  std::set<int> dropAfterSend;              // sends processed, then the connection closes without an answer
  std::optional<std::string> chainIDError;  // eth_chainId answered with this error message
  std::string faultMessage;                 // when set, the message of rejectSend, failBalance and failCall
};

// The node's state machine: one JSON-RPC request body in, the HTTP status and
// body out. Thread-safe.
class Node {
 public:
  explicit Node(Knobs knobs);

  struct Answer {
    int httpStatus = 200;
    std::string body;
    bool hang = false;  // never answer
    bool drop = false;  // close the connection instead of answering
  };
  Answer Handle(const std::string& requestBody);

  // Every request body received, in order.
  std::vector<std::string> Transcript() const;
  big::Int Balance(const Address& a) const;

 private:
  struct Receipt {
    Hash txHash;
    Address from;
    std::uint64_t status = 0;
    std::uint64_t gasUsed = 0;
    std::uint64_t block = 0;
    big::Int gasPrice;
    int pollsLeft = 0;
  };
  struct Pool {
    big::Int sqrtPrice;
  };

  // The JSON result (as text) or an error message.
  struct Outcome {
    std::optional<std::string> result;
    std::string error;
  };
  Outcome dispatch(const std::string& method, const std::string& paramsJson);
  Outcome sendRaw(const std::string& rawHex);
  // The message of an injected error: the standard one unless faultMessage is set.
  std::string fault(std::string_view standard) const;
  // Applies the exchange's effects; false when the call reverts.
  bool execute(const Address& from, const big::Int& value, const std::vector<std::uint8_t>& data);

  mutable std::mutex mu_;
  Knobs knobs_;
  std::vector<std::string> transcript_;
  std::map<Address, big::Int> balances_;
  std::map<Address, std::uint64_t> nonces_;
  std::map<Address, big::Int> available_;
  std::map<Address, big::Int> locked_;
  std::map<Hash, Pool> pools_;
  std::map<Hash, big::Int> positions_;
  std::map<Hash, Receipt> receipts_;
  std::uint64_t blockNumber_ = 0;
  int sends_ = 0, balanceCalls_ = 0, calls_ = 0;
};

// The HTTP side: the node behind the project's loopback test server, on a port
// the system picks; stops when destroyed.
class Server {
 public:
  explicit Server(Node& node);
  std::uint16_t Port() const { return server_.Port(); }
  std::string URL() const;  // http://127.0.0.1:<port>/ext/bc/C/rpc

 private:
  httpserver::Server server_;
};

}  // namespace zelo::testnode
