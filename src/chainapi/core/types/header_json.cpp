// JSON forms of block headers, block nonces and withdrawals.
#include "chainapi/common/hexutil/hexutil.h"
#include "chainapi/core/types/header.h"
#include "chainapi/core/types/json.h"

namespace zelo::types {

// Writes all eight bytes, leading zeros included, unlike the number form used for gas and time: a
// nonce of 258 gives 0x0000000000000102.
std::string BlockNonce::MarshalText() const { return hexutil::Encode(bytes); }

Error BlockNonce::UnmarshalText(std::string_view text) {
  return hexutil::UnmarshalFixedText("BlockNonce", text, bytes);
}

Error BlockNonce::UnmarshalJSON(std::string_view json) {
  return hexutil::UnmarshalFixedJSON("BlockNonce", json, bytes);
}

namespace {

// An absent value is written as null instead of being left out, so the object has the same members
// for every header. Reading treats null as absent, which restores the same state.
void BigMember(json::ObjectWriter& w, std::string_view key, const std::optional<big::Int>& v) {
  if (v) {
    w.String(key, hexutil::EncodeBig(*v));
  } else {
    w.Null(key);
  }
}
// A present 0 is written as 0x0, which keeps it distinct from an absent value.
void U64Member(json::ObjectWriter& w, std::string_view key, const std::optional<std::uint64_t>& v) {
  if (v) {
    w.String(key, hexutil::EncodeUint64(*v));
  } else {
    w.Null(key);
  }
}
void HashMember(json::ObjectWriter& w, std::string_view key, const std::optional<common::Hash>& v) {
  if (v) {
    w.String(key, v->Hex());
  } else {
    w.Null(key);
  }
}

// Unwraps the type that parses hex text into the plain integer Header stores, and passes absence
// on rather than turning it into 0.
std::optional<big::Int> BigOf(const std::optional<hexutil::Big>& v) {
  return v ? std::optional<big::Int>(v->value) : std::nullopt;
}
std::optional<std::uint64_t> U64Of(const std::optional<hexutil::Uint64>& v) {
  return v ? std::optional<std::uint64_t>(v->value) : std::nullopt;
}

}  // namespace

// The order of the calls is the order of the output, and several keys differ from the member
// names: UncleHash is sha3Uncles, Coinbase is miner and TxHash is transactionsRoot. The keys must
// match the list in UnmarshalJSON, or a header will not read back.
std::string Header::MarshalJSON() const {
  json::ObjectWriter w;
  w.String("parentHash", ParentHash.Hex());
  w.String("sha3Uncles", UncleHash.Hex());
  w.String("miner", Coinbase.MarshalText());
  w.String("stateRoot", Root.Hex());
  w.String("transactionsRoot", TxHash.Hex());
  w.String("receiptsRoot", ReceiptHash.Hex());
  w.String("logsBloom", Bloom.MarshalText());
  // These two can be absent in memory and are then written as null, which UnmarshalJSON reports as
  // a missing field.
  BigMember(w, "difficulty", Difficulty);
  BigMember(w, "number", Number);
  w.String("gasLimit", hexutil::EncodeUint64(GasLimit));
  w.String("gasUsed", hexutil::EncodeUint64(GasUsed));
  w.String("timestamp", hexutil::EncodeUint64(Time));
  w.String("extraData", hexutil::Encode(Extra));
  w.String("mixHash", MixDigest.Hex());
  w.String("nonce", Nonce.MarshalText());
  BigMember(w, "baseFeePerGas", BaseFee);
  HashMember(w, "extDataHash", ExtDataHash);
  BigMember(w, "extDataGasUsed", ExtDataGasUsed);
  BigMember(w, "blockGasCost", BlockGasCost);
  U64Member(w, "blobGasUsed", BlobGasUsed);
  U64Member(w, "excessBlobGas", ExcessBlobGas);
  HashMember(w, "parentBeaconBlockRoot", ParentBeaconRoot);
  HashMember(w, "withdrawalsRoot", WithdrawalsHash);
  HashMember(w, "requestsHash", RequestsHash);
  // Computed at the time of the call, from rawRLP if the header has it. It is output only: reading
  // does not compare it with the fields.
  w.String("hash", Hash().Hex());
  return std::move(w).Finish();
}

Error Header::UnmarshalJSON(std::string_view doc) {
  // Optional locals tell a missing member from one whose value is zero, and they keep the header
  // untouched while the document is still being parsed.
  std::optional<common::Hash> parent, uncles, root, txs, receipts, mix, extData, beacon, withdrawals, requests;
  std::optional<common::Address> miner;
  std::optional<types::Bloom> bloom;
  std::optional<hexutil::Big> difficulty, number, baseFee, extDataGas, blockGasCost;
  std::optional<hexutil::Uint64> gasLimit, gasUsed, time, blobGas, excessBlobGas;
  std::optional<hexutil::Bytes> extra;
  std::optional<BlockNonce> nonce;
  // The position of a name in this list is the index i passed to the callback, so the list and the
  // switch must change together. baseFeePerGas is entry 15 counting from 0 and is read by case 15;
  // a name inserted before it would shift it and all later ones.
  Error err = json::ReadMembers(doc, "types.Header", {"parentHash",    "sha3Uncles",     "miner",        "stateRoot",    "transactionsRoot",
    "receiptsRoot",  "logsBloom",      "difficulty",   "number",       "gasLimit",
    "gasUsed",       "timestamp",      "extraData",    "mixHash",      "nonce",
    "baseFeePerGas", "extDataHash",    "extDataGasUsed", "blockGasCost", "blobGasUsed",
    "excessBlobGas", "parentBeaconBlockRoot", "withdrawalsRoot", "requestsHash"}, [&](std::size_t i, std::string_view raw) -> Error {
    switch (i) {
      case 0: return json::ReadInto(parent, raw);
      case 1: return json::ReadInto(uncles, raw);
      case 2: return json::ReadInto(miner, raw);
      case 3: return json::ReadInto(root, raw);
      case 4: return json::ReadInto(txs, raw);
      case 5: return json::ReadInto(receipts, raw);
      case 6: return json::ReadInto(bloom, raw);
      case 7: return json::ReadInto(difficulty, raw);
      case 8: return json::ReadInto(number, raw);
      case 9: return json::ReadInto(gasLimit, raw);
      case 10: return json::ReadInto(gasUsed, raw);
      case 11: return json::ReadInto(time, raw);
      case 12: return json::ReadInto(extra, raw);
      case 13: return json::ReadInto(mix, raw);
      case 14: return json::ReadInto(nonce, raw);
      case 15: return json::ReadInto(baseFee, raw);
      case 16: return json::ReadInto(extData, raw);
      case 17: return json::ReadInto(extDataGas, raw);
      case 18: return json::ReadInto(blockGasCost, raw);
      case 19: return json::ReadInto(blobGas, raw);
      case 20: return json::ReadInto(excessBlobGas, raw);
      case 21: return json::ReadInto(beacon, raw);
      case 22: return json::ReadInto(withdrawals, raw);
      // Stands for index 23, requestsHash, the last of the 24 names. A name added at the end needs
      // its own case, or its value would be read into requests.
      default: return json::ReadInto(requests, raw);
    }
  });
  if (err) return err;
  // Checks and assignments alternate below, so a failure leaves the header partly updated: without
  // "number", the members from ParentHash to Difficulty are already new and the later ones still
  // old. The header should not be used after an error.
  const auto missing = [](std::string_view member) { return json::MissingField(member, "Header"); };
  if (!parent) return missing("parentHash");
  ParentHash = *parent;
  if (!uncles) return missing("sha3Uncles");
  UncleHash = *uncles;
  // Not required, and a missing miner leaves Coinbase as it was instead of clearing it. mixHash
  // and nonce behave the same way.
  if (miner) Coinbase = *miner;
  if (!root) return missing("stateRoot");
  Root = *root;
  if (!txs) return missing("transactionsRoot");
  TxHash = *txs;
  if (!receipts) return missing("receiptsRoot");
  ReceiptHash = *receipts;
  if (!bloom) return missing("logsBloom");
  Bloom = *bloom;
  if (!difficulty) return missing("difficulty");
  Difficulty = difficulty->value;
  if (!number) return missing("number");
  Number = number->value;
  if (!gasLimit) return missing("gasLimit");
  GasLimit = gasLimit->value;
  if (!gasUsed) return missing("gasUsed");
  GasUsed = gasUsed->value;
  if (!time) return missing("timestamp");
  Time = time->value;
  if (!extra) return missing("extraData");
  Extra = extra->value;
  if (mix) MixDigest = *mix;
  if (nonce) Nonce = *nonce;
  // From here on, absence is copied too: an extension missing from the document is cleared in the
  // header, even if it was set before the call.
  BaseFee = BigOf(baseFee);
  ExtDataHash = extData;
  ExtDataGasUsed = BigOf(extDataGas);
  BlockGasCost = BigOf(blockGasCost);
  BlobGasUsed = U64Of(blobGas);
  ExcessBlobGas = U64Of(excessBlobGas);
  ParentBeaconRoot = beacon;
  WithdrawalsHash = withdrawals;
  // Since rawRLP is not touched, a header that was decoded from RLP before this call goes on
  // hashing those older bytes; a fresh Header hashes the fields just read.
  RequestsHash = requests;
  return {};
}

// Every member always has a value, so nothing is written as null. All numbers are hex strings, and
// Validator goes out under the key validatorIndex.
std::string Withdrawal::MarshalJSON() const {
  json::ObjectWriter w;
  w.String("index", hexutil::EncodeUint64(Index));
  w.String("validatorIndex", hexutil::EncodeUint64(Validator));
  w.String("address", Address.MarshalText());
  w.String("amount", hexutil::EncodeUint64(Amount));
  return std::move(w).Finish();
}

Error Withdrawal::UnmarshalJSON(std::string_view doc) {
  std::optional<hexutil::Uint64> index, validator, amount;
  std::optional<common::Address> address;
  // As with headers, the index is the position in the name list, and default takes the last one,
  // 3, which is amount.
  Error err = json::ReadMembers(doc, "types.Withdrawal", {"index", "validatorIndex", "address", "amount"},
                                [&](std::size_t i, std::string_view raw) -> Error {
                                  switch (i) {
                                    case 0: return json::ReadInto(index, raw);
                                    case 1: return json::ReadInto(validator, raw);
                                    case 2: return json::ReadInto(address, raw);
                                    default: return json::ReadInto(amount, raw);
                                  }
                                });
  if (err) return err;
  // A missing member is no error and keeps its current value, so reading into a fresh Withdrawal
  // gives 0 for it. Nothing is assigned until the whole document has been read, so an error above
  // leaves the object unchanged.
  if (index) Index = index->value;
  if (validator) Validator = validator->value;
  if (address) Address = *address;
  if (amount) Amount = amount->value;
  return {};
}

}  // namespace zelo::types
