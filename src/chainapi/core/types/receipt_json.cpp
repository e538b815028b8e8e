// JSON forms of receipts, logs and blooms.
#include <fmt/format.h>

#include "chainapi/common/hexutil/hexutil.h"
#include "chainapi/core/types/json.h"
#include "chainapi/core/types/receipt.h"

namespace zelo::types {

namespace {

std::string QuoteHex(std::string_view text) { return json::Quote(text); }
using json::ReadInto;

}  // namespace

std::string Bloom::MarshalText() const { return hexutil::Encode(bytes); }

Error Bloom::UnmarshalText(std::string_view text) {
  return hexutil::UnmarshalFixedText("Bloom", text, bytes);
}

Error Bloom::UnmarshalJSON(std::string_view json) {
  return hexutil::UnmarshalFixedJSON("Bloom", json, bytes);
}

// Writes each member whether it is zero or not. Raw takes text that is already JSON, such as the
// topics array built by hand below, while String takes text that still needs its quotes.
std::string Log::MarshalJSON() const {
  json::ObjectWriter w;
  w.String("address", Address.MarshalText());
  std::string topics = "[";
  for (std::size_t i = 0; i < Topics.size(); ++i) {
    // A comma goes before every topic but the first, so a log without topics gives [], which the
    // reader accepts; leaving the member out would fail there as a missing field.
    if (i) topics.push_back(',');
    topics += QuoteHex(Topics[i].Hex());
  }
  topics.push_back(']');
  w.Raw("topics", topics);
  w.String("data", hexutil::Encode(Data));
  w.String("blockNumber", hexutil::EncodeUint64(BlockNumber));
  w.String("transactionHash", TxHash.Hex());
  w.String("transactionIndex", hexutil::EncodeUint64(TxIndex));
  w.String("blockHash", BlockHash.Hex());
  w.String("blockTimestamp", hexutil::EncodeUint64(BlockTimestamp));
  w.String("logIndex", hexutil::EncodeUint64(Index));
  w.Raw("removed", Removed ? "true" : "false");
  return std::move(w).Finish();
}

namespace {

using TopicList = json::ListOf<common::Hash>;

// Gives a JSON boolean the same UnmarshalJSON member that LogList has, so that it can go through
// ReadInto. It takes just the bare words true and false; "true" in quotes is an error.
struct Flag {
  bool value = false;
  Error UnmarshalJSON(std::string_view raw) {
    if (raw == "true") {
      value = true;
    } else if (raw == "false") {
      value = false;
    } else {
      // Values opening with a quote are named string in the error, the rest number. substr(0, 1)
      // also works on empty text, where raw[0] would read out of bounds.
      return hexutil::JSONTypeError(raw.substr(0, 1) == "\"" ? "string" : "number", "bool");
    }
    return {};
  }
};

// The logs member as an array whose length and order are kept. Elements are decoded into a local
// vector that replaces value at the end, so a bad log leaves value as it was.
struct LogList {
  std::vector<std::shared_ptr<Log>> value;
  Error UnmarshalJSON(std::string_view raw) {
    auto elems = json::SplitArray(raw, "[]*types.Log");
    if (!elems) return elems.error();
    std::vector<std::shared_ptr<Log>> out(elems->items.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      // A null element keeps its place as an empty pointer: [null] gives one entry, not none, and
      // Receipt::MarshalJSON writes it as null again.
      if (json::IsNull(elems->items[i])) continue;
      auto log = std::make_shared<Log>();
      if (Error err = log->UnmarshalJSON(elems->items[i])) return err;
      out[i] = std::move(log);
    }
    value = std::move(out);
    return {};
  }
};

}  // namespace

// Works in two passes. ReadMembers first parses the document into the optionals, so a malformed
// value returns before this log is touched. The second pass checks and copies field by field, and
// a missing required member stops it with the earlier ones already copied. Optional members that
// are absent leave the field at its former value.
Error Log::UnmarshalJSON(std::string_view doc) {
  std::optional<common::Address> address;
  std::optional<TopicList> topics;
  std::optional<hexutil::Bytes> data;
  std::optional<hexutil::Uint64> block_number;
  std::optional<common::Hash> tx_hash;
  std::optional<hexutil::Uint> tx_index;
  std::optional<common::Hash> block_hash;
  std::optional<hexutil::Uint64> block_timestamp;
  std::optional<hexutil::Uint> index;
  std::optional<Flag> removed;
  Error err = json::ReadMembers(
      doc, "types.Log",
      {"address", "topics", "data", "blockNumber", "transactionHash", "transactionIndex", "blockHash",
       "blockTimestamp", "logIndex", "removed"},
      [&](std::size_t i, std::string_view raw) -> Error {
        // i is the position of the member's name in the list above, so names and cases must stay
        // in step: 8 is logIndex and the default is removed.
        switch (i) {
          case 0: return ReadInto(address, raw);
          case 1: return ReadInto(topics, raw);
          case 2: return ReadInto(data, raw);
          case 3: return ReadInto(block_number, raw);
          case 4: return ReadInto(tx_hash, raw);
          case 5: return ReadInto(tx_index, raw);
          case 6: return ReadInto(block_hash, raw);
          case 7: return ReadInto(block_timestamp, raw);
          case 8: return ReadInto(index, raw);
          default: return ReadInto(removed, raw);
        }
      });
  if (err) return err;
  if (!address) return json::MissingField("address", "Log");
  Address = *address;
  if (!topics) return json::MissingField("topics", "Log");
  Topics = std::move(topics->value);
  if (!data) return json::MissingField("data", "Log");
  Data = std::move(data->value);
  // Comes before the transactionHash check, so a log with blockNumber 0x2a but no hash fails with
  // BlockNumber already 42.
  if (block_number) BlockNumber = block_number->value;
  if (!tx_hash) return json::MissingField("transactionHash", "Log");
  TxHash = *tx_hash;
  if (tx_index) TxIndex = tx_index->value;
  if (block_hash) BlockHash = *block_hash;
  if (block_timestamp) BlockTimestamp = block_timestamp->value;
  if (index) Index = index->value;
  if (removed) Removed = removed->value;
  return {};
}

// Zero type, zero blob gas, an absent blob gas price and an absent block number are left out,
// whereas an absent effective gas price is written as null.
std::string Receipt::MarshalJSON() const {
  json::ObjectWriter w;
  if (Type != 0) w.String("type", hexutil::EncodeUint64(Type));
  w.String("root", hexutil::Encode(PostState));
  w.String("status", hexutil::EncodeUint64(Status));
  w.String("cumulativeGasUsed", hexutil::EncodeUint64(CumulativeGasUsed));
  w.String("logsBloom", Bloom.MarshalText());
  // An absent list and an empty one differ: absent gives null, which UnmarshalJSON counts as a
  // missing field, while empty gives [] and reads back.
  if (!Logs) {
    w.Null("logs");
  } else {
    std::string logs = "[";
    for (std::size_t i = 0; i < Logs->size(); ++i) {
      if (i) logs.push_back(',');
      const auto& log = (*Logs)[i];
      logs += log ? log->MarshalJSON() : "null";
    }
    logs.push_back(']');
    w.Raw("logs", logs);
  }
  w.String("transactionHash", TxHash.Hex());
  w.String("contractAddress", ContractAddress.MarshalText());
  w.String("gasUsed", hexutil::EncodeUint64(GasUsed));
  if (EffectiveGasPrice) {
    w.String("effectiveGasPrice", hexutil::EncodeBig(*EffectiveGasPrice));
  } else {
    w.Null("effectiveGasPrice");
  }
  if (BlobGasUsed != 0) w.String("blobGasUsed", hexutil::EncodeUint64(BlobGasUsed));
  if (BlobGasPrice) w.String("blobGasPrice", hexutil::EncodeBig(*BlobGasPrice));
  w.String("blockHash", BlockHash.Hex());
  if (BlockNumber) w.String("blockNumber", hexutil::EncodeBig(*BlockNumber));
  w.String("transactionIndex", hexutil::EncodeUint64(TransactionIndex));
  return std::move(w).Finish();
}

// Follows the same two passes as Log::UnmarshalJSON. The required members are cumulativeGasUsed,
// logsBloom, logs, transactionHash and gasUsed, checked in that order, so if several are missing
// the error names the first of them.
Error Receipt::UnmarshalJSON(std::string_view doc) {
  std::optional<hexutil::Uint64> type;
  std::optional<hexutil::Bytes> root;
  std::optional<hexutil::Uint64> status;
  std::optional<hexutil::Uint64> cumulative;
  std::optional<types::Bloom> bloom;
  std::optional<LogList> logs;
  std::optional<common::Hash> tx_hash;
  std::optional<common::Address> contract;
  std::optional<hexutil::Uint64> gas_used;
  std::optional<hexutil::Big> effective_price;
  std::optional<hexutil::Uint64> blob_gas_used;
  std::optional<hexutil::Big> blob_gas_price;
  std::optional<common::Hash> block_hash;
  std::optional<hexutil::Big> block_number;
  std::optional<hexutil::Uint> tx_index;
  Error err = json::ReadMembers(
      doc, "types.Receipt",
      {"type", "root", "status", "cumulativeGasUsed", "logsBloom", "logs", "transactionHash", "contractAddress",
       "gasUsed", "effectiveGasPrice", "blobGasUsed", "blobGasPrice", "blockHash", "blockNumber",
       "transactionIndex"},
      [&](std::size_t i, std::string_view raw) -> Error {
        switch (i) {
          case 0: return ReadInto(type, raw);
          case 1: return ReadInto(root, raw);
          case 2: return ReadInto(status, raw);
          case 3: return ReadInto(cumulative, raw);
          case 4: return ReadInto(bloom, raw);
          case 5: return ReadInto(logs, raw);
          case 6: return ReadInto(tx_hash, raw);
          case 7: return ReadInto(contract, raw);
          case 8: return ReadInto(gas_used, raw);
          case 9: return ReadInto(effective_price, raw);
          case 10: return ReadInto(blob_gas_used, raw);
          case 11: return ReadInto(blob_gas_price, raw);
          case 12: return ReadInto(block_hash, raw);
          case 13: return ReadInto(block_number, raw);
          default: return ReadInto(tx_index, raw);
        }
      });
  if (err) return err;
  // The cast keeps the low byte, so 0x102 gives type 2.
  if (type) Type = static_cast<std::uint8_t>(type->value);
  if (root) PostState = std::move(root->value);
  if (status) Status = status->value;
  if (!cumulative) return json::MissingField("cumulativeGasUsed", "Receipt");
  CumulativeGasUsed = cumulative->value;
  if (!bloom) return json::MissingField("logsBloom", "Receipt");
  Bloom = *bloom;
  if (!logs) return json::MissingField("logs", "Receipt");
  // LogList holds a plain vector, so assigning it makes Logs present even when the array was
  // empty.
  Logs = std::move(logs->value);
  if (!tx_hash) return json::MissingField("transactionHash", "Receipt");
  TxHash = *tx_hash;
  if (contract) ContractAddress = *contract;
  if (!gas_used) return json::MissingField("gasUsed", "Receipt");
  GasUsed = gas_used->value;
  if (effective_price) EffectiveGasPrice = std::move(effective_price->value);
  if (blob_gas_used) BlobGasUsed = blob_gas_used->value;
  if (blob_gas_price) BlobGasPrice = std::move(blob_gas_price->value);
  if (block_hash) BlockHash = *block_hash;
  if (block_number) BlockNumber = std::move(block_number->value);
  if (tx_index) TransactionIndex = tx_index->value;
  return {};
}

}  // namespace zelo::types
