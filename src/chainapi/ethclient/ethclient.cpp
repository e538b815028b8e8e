/*
 * Turns typed chain queries into JSON-RPC calls and their answers into typed results. A method
 * passes its arguments and a result object to the shared rpc client's CallContext, then returns
 * either the error or the unwrapped value. CallContract and SendTransaction first prepare their
 * payload, so a failure there returns before anything is sent. The two helpers at the end supply
 * the block argument and the call object.
 */
#include "chainapi/ethclient/ethclient.h"

#include <limits>

#include <fmt/format.h>

#include "chainapi/common/hexutil/hexutil.h"
#include "chainapi/rpc/message.h"
#include "chainapi/rpc/types.h"

namespace zelo::ethclient {
namespace {

// One member of the call object: ,"key":<JSON of value>.
template <class T>
Error Member(std::string& out, std::string_view key, const T& value) {
  // The text starts as "{", so a length of 1 means that no member has been written yet and no
  // comma is due.
  if (out.size() > 1) out += ',';
  rpc::AppendString(out, key);
  out += ':';
  return rpc::AppendJSON(out, value);
}

}  // namespace

Result<Client> Client::DialContext(const rpc::Context& ctx, std::string_view rawurl) {
  auto c = rpc::DialOptions(ctx, rawurl);
  if (!c) return std::unexpected(c.error());
  return Client(*c);
}

Result<big::Int> Client::ChainID(const rpc::Context& ctx) const {
  hexutil::Big result;
  if (Error err = c->CallContext(ctx, &result, "eth_chainId")) return std::unexpected(err);
  return result.value;
}

Result<big::Int> Client::SuggestGasPrice(const rpc::Context& ctx) const {
  hexutil::Big result;
  if (Error err = c->CallContext(ctx, &result, "eth_gasPrice")) return std::unexpected(err);
  return result.value;
}

std::pair<big::Int, Error> Client::BalanceAt(const rpc::Context& ctx, const common::Address& account,
                                             const std::optional<big::Int>& blockNumber) const {
  hexutil::Big result;
  Error err = c->CallContext(ctx, &result, "eth_getBalance", account, toBlockNumArg(blockNumber));
  // The zero is built explicitly, so a result that was partly filled before the error never
  // reaches the caller.
  if (err) return {big::Int(0), err};
  return {result.value, {}};
}

std::pair<std::uint64_t, Error> Client::PendingNonceAt(const rpc::Context& ctx, const common::Address& account) const {
  hexutil::Uint64 result;
  Error err = c->CallContext(ctx, &result, "eth_getTransactionCount", account, "pending");
  if (err) return {0, err};
  return {result.value, {}};
}

Result<base::Bytes> Client::CallContract(const rpc::Context& ctx, const chainapi::CallMsg& msg,
                                         const std::optional<big::Int>& blockNumber) const {
  auto arg = toCallArg(msg);
  if (!arg) return std::unexpected(arg.error());
  hexutil::Bytes result;
  // The call object is already JSON, and RawMessage passes it on as such; a plain string would be
  // quoted as text.
  Error err = c->CallContext(ctx, &result, "eth_call", rpc::RawMessage{std::move(*arg)}, toBlockNumArg(blockNumber));
  if (err) return std::unexpected(err);
  return std::move(result.value);
}

Error Client::SendTransaction(const rpc::Context& ctx, const types::Transaction& tx) const {
  auto data = tx.MarshalBinary();
  if (!data) return data.error();
  return c->CallContext(ctx, nullptr, "eth_sendRawTransaction", hexutil::Encode(*data));
}

Result<types::Receipt> Client::TransactionReceipt(const rpc::Context& ctx, const common::Hash& txHash) const {
  // The optional tells a null answer, which leaves it empty, from a receipt. Without it a
  // transaction with no receipt could not be reported as NotFound.
  std::optional<types::Receipt> r;
  if (Error err = c->CallContext(ctx, &r, "eth_getTransactionReceipt", txHash)) return std::unexpected(err);
  if (!r) return std::unexpected(chainapi::NotFound);
  return std::move(*r);
}

std::string toBlockNumArg(const std::optional<big::Int>& number) {
  if (!number) return "latest";
  if (*number >= 0) return hexutil::EncodeBig(*number);
  // The range check must come before get_si(), which would cut off a larger number.
  // -9223372036854775809 does not fit and falls through to the last line.
  if (number->fits_slong_p()) return rpc::BlockNumber(number->get_si()).String();
  return fmt::format("<invalid {}>", number->get_str());
}

Result<std::string> toCallArg(const chainapi::CallMsg& msg) {
  std::string out = "{";
  Error err;
  auto add = [&](std::string_view key, const auto& value) {
    // Once a member has failed the later ones are skipped, so the first error is the one returned
    // and the incomplete text is dropped.
    if (!err) err = Member(out, key, value);
  };
  // Presence decides here, not length: a list that is given but empty is written as [].
  if (msg.AccessList) add("accessList", *msg.AccessList);
  if (msg.AuthorizationList) add("authorizationList", *msg.AuthorizationList);
  if (msg.BlobHashes) add("blobVersionedHashes", *msg.BlobHashes);
  add("from", msg.From);
  if (msg.Gas != 0) add("gas", hexutil::Uint64{msg.Gas});
  if (msg.GasPrice) add("gasPrice", hexutil::Big{*msg.GasPrice});
  if (!msg.Data.empty()) add("input", hexutil::Bytes{msg.Data});
  if (msg.BlobGasFeeCap) add("maxFeePerBlobGas", hexutil::Big{*msg.BlobGasFeeCap});
  if (msg.GasFeeCap) add("maxFeePerGas", hexutil::Big{*msg.GasFeeCap});
  if (msg.GasTipCap) add("maxPriorityFeePerGas", hexutil::Big{*msg.GasTipCap});
  // Added without a condition, so a contract creation carries "to":null.
  add("to", msg.To);
  if (msg.Value) add("value", hexutil::Big{*msg.Value});
  if (err) return std::unexpected(err);
  out += '}';
  return out;
}

}  // namespace zelo::ethclient
