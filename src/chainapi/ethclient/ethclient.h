// The typed chain client: seven chain queries and submissions, each one JSON-RPC
// call with the caller's context, a fixed method, positional parameters in their
// JSON forms and a typed result. Made once by Dial and used until the process
// ends; it keeps no state of its own between calls and may be called from several
// threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/bytes.h"
#include "chainapi/chainapi.h"
#include "chainapi/common/types.h"
#include "chainapi/core/types/receipt.h"
#include "chainapi/core/types/transaction.h"
#include "chainapi/rpc/client.h"
#include "chainapi/rpc/context.h"
#include "errors/error.h"
#include "math/big/big.h"

namespace zelo::ethclient {

class Client {
 public:
  explicit Client(std::shared_ptr<rpc::Client> c) : c(std::move(c)) {}

  // rpc::DialOptions with no options; its error unchanged. An http URL never fails
  // here: the endpoint is first contacted by the first call.
  static Result<Client> DialContext(const rpc::Context& ctx, std::string_view rawurl);
  static Result<Client> Dial(std::string_view rawurl) { return DialContext(rpc::Context(), rawurl); }

  // eth_chainId, no params.
  Result<big::Int> ChainID(const rpc::Context& ctx) const;
  // eth_gasPrice, no params.
  Result<big::Int> SuggestGasPrice(const rpc::Context& ctx) const;
  // eth_getBalance [account, block]; zero beside an error.
  std::pair<big::Int, Error> BalanceAt(const rpc::Context& ctx, const common::Address& account,
                                       const std::optional<big::Int>& blockNumber) const;
  // eth_getTransactionCount [account, "pending"]; 0 beside an error.
  std::pair<std::uint64_t, Error> PendingNonceAt(const rpc::Context& ctx, const common::Address& account) const;
  // eth_call [call object, block].
  Result<base::Bytes> CallContract(const rpc::Context& ctx, const chainapi::CallMsg& msg,
                                   const std::optional<big::Int>& blockNumber) const;
  // eth_sendRawTransaction ["0x" + binary form]; the answer must carry a result
  // (of any form). The binary form's error is returned before anything is sent.
  Error SendTransaction(const rpc::Context& ctx, const types::Transaction& tx) const;
  // eth_getTransactionReceipt [hash]; chainapi::NotFound for a null result.
  Result<types::Receipt> TransactionReceipt(const rpc::Context& ctx, const common::Hash& txHash) const;

  const std::shared_ptr<rpc::Client>& RPC() const { return c; }

 private:
  std::shared_ptr<rpc::Client> c;
};

// The block argument: "latest" for none, "0x..." for zero and up, a block tag's
// text for -1 to -5, "<invalid %d>" (decimal) for any other negative number.
std::string toBlockNumArg(const std::optional<big::Int>& number);

// The eth_call object of msg as JSON text, members in ascending byte order of
// their keys; "from" and "to" (null when absent) always, the others when given
// ("gas" when not 0, "input" when not empty).
Result<std::string> toCallArg(const chainapi::CallMsg& msg);

}  // namespace zelo::ethclient
