// The JSON form of transactions, access tuples and authorizations.
#include <fmt/format.h>

#include "chainapi/common/hexutil/hexutil.h"
#include "chainapi/core/types/json.h"
#include "chainapi/core/types/tx_typed.h"

namespace zelo::types {

namespace {

big::Int ToBig(const big::Uint256& v) {
  big::Int out;
  out.set_str(v.str(0, std::ios_base::hex), 16);
  return out;
}
std::optional<big::Int> ToBig(const std::optional<big::Uint256>& v) {
  if (!v) return std::nullopt;
  return ToBig(*v);
}
big::Uint256 ToU256(const big::Int& v) {
  big::Uint256 out = 0;
  for (char c : v.get_str(16)) out = out << 4 | static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
  return out;
}
std::uint64_t Low64(const big::Int& v) {
  big::Int low = abs(v) & big::Int("18446744073709551615");
  std::uint64_t out = 0;
  mpz_export(&out, nullptr, -1, sizeof out, 0, 0, low.get_mpz_t());
  return out;
}

// A JSON array of records that read themselves.
template <class T>
struct ListOf {
  std::vector<T> value;
  Error UnmarshalJSON(std::string_view raw) {
    auto elems = json::SplitArray(raw, "[]");
    if (!elems) return elems.error();
    std::vector<T> out(elems->items.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (Error err = out[i].UnmarshalJSON(elems->items[i])) return err;
    }
    value = std::move(out);
    return {};
  }
};

template <class T, class Render>
std::string Array(const std::vector<T>& items, Render render) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    out += render(items[i]);
  }
  out.push_back(']');
  return out;
}

std::string HashArray(const std::vector<common::Hash>& hashes) {
  return Array(hashes, [](const common::Hash& h) { return json::Quote(h.Hex()); });
}

// The intermediate record of the JSON form; members in writing order.
struct txJSON {
  std::optional<std::uint64_t> Type;
  std::optional<big::Int> ChainID;
  std::optional<std::uint64_t> Nonce;
  std::optional<common::Address> To;
  std::optional<std::uint64_t> Gas;
  std::optional<big::Int> GasPrice;
  std::optional<big::Int> MaxPriorityFeePerGas;
  std::optional<big::Int> MaxFeePerGas;
  std::optional<big::Int> MaxFeePerBlobGas;
  std::optional<big::Int> Value;
  std::optional<base::Bytes> Input;
  std::optional<types::AccessList> AccessList;
  std::optional<std::vector<common::Hash>> BlobVersionedHashes;
  std::optional<std::vector<SetCodeAuthorization>> AuthorizationList;
  std::optional<big::Int> V, R, S;
  std::optional<std::uint64_t> YParity;
  std::vector<kzg4844::Blob> Blobs;
  std::vector<kzg4844::Commitment> Commitments;
  std::vector<kzg4844::Proof> Proofs;
  std::optional<common::Hash> Hash;
  bool writeAccessList = false;

  std::string Marshal() const;
  Error Unmarshal(std::string_view doc);
  Result<big::Int> yParityValue() const;
};

template <class T, class Render>
void Always(json::ObjectWriter& w, std::string_view key, const std::optional<T>& v, Render render) {
  if (v) {
    w.String(key, render(*v));
  } else {
    w.Null(key);
  }
}

std::string Quantity(const big::Int& v) { return hexutil::EncodeBig(v); }
std::string Quantity64(std::uint64_t v) { return hexutil::EncodeUint64(v); }

std::string txJSON::Marshal() const {
  json::ObjectWriter w;
  w.String("type", Quantity64(Type.value_or(0)));
  if (ChainID) w.String("chainId", Quantity(*ChainID));
  Always(w, "nonce", Nonce, Quantity64);
  Always(w, "to", To, [](const common::Address& a) { return a.MarshalText(); });
  Always(w, "gas", Gas, Quantity64);
  Always(w, "gasPrice", GasPrice, Quantity);
  Always(w, "maxPriorityFeePerGas", MaxPriorityFeePerGas, Quantity);
  Always(w, "maxFeePerGas", MaxFeePerGas, Quantity);
  if (MaxFeePerBlobGas) w.String("maxFeePerBlobGas", Quantity(*MaxFeePerBlobGas));
  Always(w, "value", Value, Quantity);
  Always(w, "input", Input, [](const base::Bytes& b) { return hexutil::Encode(b); });
  if (writeAccessList) {
    if (AccessList) {
      w.Raw("accessList", Array(*AccessList, [](const AccessTuple& t) { return t.MarshalJSON(); }));
    } else {
      w.Null("accessList");
    }
  }
  if (BlobVersionedHashes && !BlobVersionedHashes->empty()) {
    w.Raw("blobVersionedHashes", HashArray(*BlobVersionedHashes));
  }
  if (AuthorizationList && !AuthorizationList->empty()) {
    w.Raw("authorizationList",
          Array(*AuthorizationList, [](const SetCodeAuthorization& a) { return a.MarshalJSON(); }));
  }
  Always(w, "v", V, Quantity);
  Always(w, "r", R, Quantity);
  Always(w, "s", S, Quantity);
  if (YParity) w.String("yParity", Quantity64(*YParity));
  auto fixed = [](const auto& items) {
    return Array(items, [](const auto& x) { return json::Quote(x.MarshalText()); });
  };
  if (!Blobs.empty()) w.Raw("blobs", fixed(Blobs));
  if (!Commitments.empty()) w.Raw("commitments", fixed(Commitments));
  if (!Proofs.empty()) w.Raw("proofs", fixed(Proofs));
  w.String("hash", Hash.value_or(common::Hash{}).Hex());
  return std::move(w).Finish();
}

Error txJSON::Unmarshal(std::string_view doc) {
  std::optional<hexutil::Uint64> type, nonce, gas, yparity;
  std::optional<hexutil::Big> chain, gas_price, tip, fee_cap, blob_fee_cap, value, v, r, s;
  std::optional<common::Address> to;
  std::optional<hexutil::Bytes> input;
  std::optional<ListOf<AccessTuple>> access_list;
  std::optional<ListOf<common::Hash>> blob_hashes;
  std::optional<ListOf<SetCodeAuthorization>> auths;
  std::optional<ListOf<kzg4844::Blob>> blobs;
  std::optional<ListOf<kzg4844::Commitment>> commitments;
  std::optional<ListOf<kzg4844::Proof>> proofs;
  std::optional<common::Hash> hash;
  Error err = json::ReadMembers(
      doc, "types.txJSON",
      {"type", "chainId", "nonce", "to", "gas", "gasPrice", "maxPriorityFeePerGas", "maxFeePerGas",
       "maxFeePerBlobGas", "value", "input", "accessList", "blobVersionedHashes", "authorizationList", "v", "r", "s",
       "yParity", "blobs", "commitments", "proofs", "hash"},
      [&](std::size_t i, std::string_view raw) -> Error {
        switch (i) {
          case 0: return json::ReadOptional(type, raw);
          case 1: return json::ReadOptional(chain, raw);
          case 2: return json::ReadOptional(nonce, raw);
          case 3: return json::ReadOptional(to, raw);
          case 4: return json::ReadOptional(gas, raw);
          case 5: return json::ReadOptional(gas_price, raw);
          case 6: return json::ReadOptional(tip, raw);
          case 7: return json::ReadOptional(fee_cap, raw);
          case 8: return json::ReadOptional(blob_fee_cap, raw);
          case 9: return json::ReadOptional(value, raw);
          case 10: return json::ReadOptional(input, raw);
          case 11: return json::ReadOptional(access_list, raw);
          case 12: return json::ReadOptional(blob_hashes, raw);
          case 13: return json::ReadOptional(auths, raw);
          case 14: return json::ReadOptional(v, raw);
          case 15: return json::ReadOptional(r, raw);
          case 16: return json::ReadOptional(s, raw);
          case 17: return json::ReadOptional(yparity, raw);
          case 18: return json::ReadOptional(blobs, raw);
          case 19: return json::ReadOptional(commitments, raw);
          case 20: return json::ReadOptional(proofs, raw);
          default: return json::ReadOptional(hash, raw);
        }
      });
  if (err) return err;
  auto big = [](auto& o) -> std::optional<big::Int> {
    if (!o) return std::nullopt;
    return std::move(o->value);
  };
  auto u64 = [](auto& o) -> std::optional<std::uint64_t> {
    if (!o) return std::nullopt;
    return o->value;
  };
  Type = u64(type);
  ChainID = big(chain);
  Nonce = u64(nonce);
  To = to;
  Gas = u64(gas);
  GasPrice = big(gas_price);
  MaxPriorityFeePerGas = big(tip);
  MaxFeePerGas = big(fee_cap);
  MaxFeePerBlobGas = big(blob_fee_cap);
  Value = big(value);
  if (input) Input = std::move(input->value);
  if (access_list) AccessList = std::move(access_list->value);
  if (blob_hashes) BlobVersionedHashes = std::move(blob_hashes->value);
  if (auths) AuthorizationList = std::move(auths->value);
  V = big(v);
  R = big(r);
  S = big(s);
  YParity = u64(yparity);
  if (blobs) Blobs = std::move(blobs->value);
  if (commitments) Commitments = std::move(commitments->value);
  if (proofs) Proofs = std::move(proofs->value);
  Hash = hash;
  return {};
}

Result<big::Int> txJSON::yParityValue() const {
  if (YParity) {
    if (*YParity != 0 && *YParity != 1) return std::unexpected(errInvalidYParity);
    big::Int parity(static_cast<unsigned long>(*YParity));
    if (V && *V != parity) return std::unexpected(errVYParityMismatch);
    return parity;
  }
  if (V) return *V;
  return std::unexpected(errVYParityMissing);
}

Error MissingTx(std::string_view member) { return errors::Errorf("missing required field '{}' in transaction", member); }
Error MissingTxData(std::string_view member) { return errors::Errorf("missing required field '{}' for txdata", member); }

}  // namespace

Result<std::string> Transaction::MarshalJSON() const {
  txJSON enc;
  enc.Hash = Hash();
  enc.Type = Type();
  switch (Type()) {
    case LegacyTxType: {
      const auto& tx = static_cast<const LegacyTx&>(*inner_);
      if (tx.V && isProtectedV(*tx.V)) enc.ChainID = deriveChainId(*tx.V);
      enc.Nonce = tx.Nonce;
      enc.To = tx.To;
      enc.Gas = tx.Gas;
      enc.GasPrice = tx.GasPrice;
      enc.Value = tx.Value;
      enc.Input = tx.Data;
      enc.V = tx.V;
      enc.R = tx.R;
      enc.S = tx.S;
      break;
    }
    case AccessListTxType: {
      const auto& tx = static_cast<const AccessListTx&>(*inner_);
      enc.ChainID = tx.ChainID;
      enc.Nonce = tx.Nonce;
      enc.To = tx.To;
      enc.Gas = tx.Gas;
      enc.GasPrice = tx.GasPrice;
      enc.Value = tx.Value;
      enc.Input = tx.Data;
      enc.AccessList = tx.AccessList;
      enc.writeAccessList = true;
      enc.V = tx.V;
      enc.R = tx.R;
      enc.S = tx.S;
      enc.YParity = Low64(tx.V.value_or(0));
      break;
    }
    case DynamicFeeTxType: {
      const auto& tx = static_cast<const DynamicFeeTx&>(*inner_);
      enc.ChainID = tx.ChainID;
      enc.Nonce = tx.Nonce;
      enc.To = tx.To;
      enc.Gas = tx.Gas;
      enc.MaxFeePerGas = tx.GasFeeCap;
      enc.MaxPriorityFeePerGas = tx.GasTipCap;
      enc.Value = tx.Value;
      enc.Input = tx.Data;
      enc.AccessList = tx.AccessList;
      enc.writeAccessList = true;
      enc.V = tx.V;
      enc.R = tx.R;
      enc.S = tx.S;
      enc.YParity = Low64(tx.V.value_or(0));
      break;
    }
    case BlobTxType: {
      const auto& tx = static_cast<const BlobTx&>(*inner_);
      enc.ChainID = ToBig(tx.ChainID);
      enc.Nonce = tx.Nonce;
      enc.To = tx.To;
      enc.Gas = tx.Gas;
      enc.MaxFeePerGas = ToBig(tx.GasFeeCap);
      enc.MaxPriorityFeePerGas = ToBig(tx.GasTipCap);
      enc.MaxFeePerBlobGas = ToBig(tx.BlobFeeCap);
      enc.Value = ToBig(tx.Value);
      enc.Input = tx.Data;
      enc.AccessList = tx.AccessList;
      enc.writeAccessList = true;
      enc.BlobVersionedHashes = tx.BlobHashes;
      enc.V = ToBig(tx.V);
      enc.R = ToBig(tx.R);
      enc.S = ToBig(tx.S);
      enc.YParity = Low64(enc.V.value_or(0));
      if (tx.Sidecar) {
        enc.Blobs = tx.Sidecar->Blobs;
        enc.Commitments = tx.Sidecar->Commitments;
        enc.Proofs = tx.Sidecar->Proofs;
      }
      break;
    }
    case SetCodeTxType: {
      const auto& tx = static_cast<const SetCodeTx&>(*inner_);
      enc.ChainID = ToBig(tx.ChainID);
      enc.Nonce = tx.Nonce;
      enc.To = tx.To;
      enc.Gas = tx.Gas;
      enc.MaxFeePerGas = ToBig(tx.GasFeeCap);
      enc.MaxPriorityFeePerGas = ToBig(tx.GasTipCap);
      enc.Value = ToBig(tx.Value);
      enc.Input = tx.Data;
      enc.AccessList = tx.AccessList;
      enc.writeAccessList = true;
      enc.AuthorizationList = tx.AuthList;
      enc.V = ToBig(tx.V);
      enc.R = ToBig(tx.R);
      enc.S = ToBig(tx.S);
      enc.YParity = Low64(enc.V.value_or(0));
      break;
    }
    default:
      // Kind 0x42 has no JSON form of its own: only "type" and "hash" carry values.
      break;
  }
  return enc.Marshal();
}

Error Transaction::UnmarshalJSON(std::string_view doc) {
  txJSON dec;
  if (Error err = dec.Unmarshal(doc)) return err;
  std::unique_ptr<TxData> inner;
  struct {
    big::Int V, R, S;
  } sig;
  bool legacy = false;
  switch (dec.Type.value_or(0)) {
    case LegacyTxType: {
      auto tx = std::make_unique<LegacyTx>();
      if (!dec.Nonce) return MissingTx("nonce");
      tx->Nonce = *dec.Nonce;
      tx->To = dec.To;
      if (!dec.Gas) return MissingTx("gas");
      tx->Gas = *dec.Gas;
      if (!dec.GasPrice) return MissingTx("gasPrice");
      tx->GasPrice = dec.GasPrice;
      if (!dec.Value) return MissingTx("value");
      tx->Value = dec.Value;
      if (!dec.Input) return MissingTx("input");
      tx->Data = *dec.Input;
      if (!dec.R) return MissingTx("r");
      tx->R = dec.R;
      if (!dec.S) return MissingTx("s");
      tx->S = dec.S;
      if (!dec.V) return MissingTx("v");
      tx->V = dec.V;
      sig = {*tx->V, *tx->R, *tx->S};
      legacy = true;
      inner = std::move(tx);
      break;
    }
    case AccessListTxType: {
      auto tx = std::make_unique<AccessListTx>();
      if (!dec.ChainID) return MissingTx("chainId");
      tx->ChainID = dec.ChainID;
      if (!dec.Nonce) return MissingTx("nonce");
      tx->Nonce = *dec.Nonce;
      tx->To = dec.To;
      if (!dec.Gas) return MissingTx("gas");
      tx->Gas = *dec.Gas;
      if (!dec.GasPrice) return MissingTx("gasPrice");
      tx->GasPrice = dec.GasPrice;
      if (!dec.Value) return MissingTx("value");
      tx->Value = dec.Value;
      if (!dec.Input) return MissingTx("input");
      tx->Data = *dec.Input;
      if (dec.AccessList) tx->AccessList = *dec.AccessList;
      if (!dec.R) return MissingTx("r");
      tx->R = dec.R;
      if (!dec.S) return MissingTx("s");
      tx->S = dec.S;
      auto parity = dec.yParityValue();
      if (!parity) return parity.error();
      tx->V = *parity;
      sig = {*tx->V, *tx->R, *tx->S};
      inner = std::move(tx);
      break;
    }
    case DynamicFeeTxType: {
      auto tx = std::make_unique<DynamicFeeTx>();
      if (!dec.ChainID) return MissingTx("chainId");
      tx->ChainID = dec.ChainID;
      if (!dec.Nonce) return MissingTx("nonce");
      tx->Nonce = *dec.Nonce;
      tx->To = dec.To;
      if (!dec.Gas) return MissingTxData("gas");
      tx->Gas = *dec.Gas;
      if (!dec.MaxPriorityFeePerGas) return MissingTxData("maxPriorityFeePerGas");
      tx->GasTipCap = dec.MaxPriorityFeePerGas;
      if (!dec.MaxFeePerGas) return MissingTxData("maxFeePerGas");
      tx->GasFeeCap = dec.MaxFeePerGas;
      if (!dec.Value) return MissingTx("value");
      tx->Value = dec.Value;
      if (!dec.Input) return MissingTx("input");
      tx->Data = *dec.Input;
      if (dec.AccessList) tx->AccessList = *dec.AccessList;
      if (!dec.R) return MissingTx("r");
      tx->R = dec.R;
      if (!dec.S) return MissingTx("s");
      tx->S = dec.S;
      auto parity = dec.yParityValue();
      if (!parity) return parity.error();
      tx->V = *parity;
      sig = {*tx->V, *tx->R, *tx->S};
      inner = std::move(tx);
      break;
    }
    case BlobTxType: {
      auto tx = std::make_unique<BlobTx>();
      if (!dec.ChainID) return MissingTx("chainId");
      tx->ChainID = ToU256(*dec.ChainID);
      if (!dec.Nonce) return MissingTx("nonce");
      tx->Nonce = *dec.Nonce;
      if (!dec.To) return MissingTx("to");
      tx->To = *dec.To;
      if (!dec.Gas) return MissingTxData("gas");
      tx->Gas = *dec.Gas;
      if (!dec.MaxPriorityFeePerGas) return MissingTxData("maxPriorityFeePerGas");
      tx->GasTipCap = ToU256(*dec.MaxPriorityFeePerGas);
      if (!dec.MaxFeePerGas) return MissingTxData("maxFeePerGas");
      tx->GasFeeCap = ToU256(*dec.MaxFeePerGas);
      if (!dec.MaxFeePerBlobGas) return MissingTxData("maxFeePerBlobGas");
      tx->BlobFeeCap = ToU256(*dec.MaxFeePerBlobGas);
      if (!dec.Value) return MissingTx("value");
      tx->Value = ToU256(*dec.Value);
      if (!dec.Input) return MissingTx("input");
      tx->Data = *dec.Input;
      if (dec.AccessList) tx->AccessList = *dec.AccessList;
      if (!dec.BlobVersionedHashes) return MissingTx("blobVersionedHashes");
      tx->BlobHashes = *dec.BlobVersionedHashes;
      if (!dec.R) return MissingTx("r");
      tx->R = ToU256(*dec.R);
      if (!dec.S) return MissingTx("s");
      tx->S = ToU256(*dec.S);
      auto parity = dec.yParityValue();
      if (!parity) return parity.error();
      tx->V = ToU256(*parity);
      sig = {*parity, *dec.R, *dec.S};
      inner = std::move(tx);
      break;
    }
    case SetCodeTxType: {
      auto tx = std::make_unique<SetCodeTx>();
      if (!dec.ChainID) return MissingTx("chainId");
      tx->ChainID = ToU256(*dec.ChainID);
      if (!dec.Nonce) return MissingTx("nonce");
      tx->Nonce = *dec.Nonce;
      if (!dec.To) return MissingTx("to");
      tx->To = *dec.To;
      if (!dec.Gas) return MissingTxData("gas");
      tx->Gas = *dec.Gas;
      if (!dec.MaxPriorityFeePerGas) return MissingTxData("maxPriorityFeePerGas");
      tx->GasTipCap = ToU256(*dec.MaxPriorityFeePerGas);
      if (!dec.MaxFeePerGas) return MissingTxData("maxFeePerGas");
      tx->GasFeeCap = ToU256(*dec.MaxFeePerGas);
      if (!dec.Value) return MissingTx("value");
      tx->Value = ToU256(*dec.Value);
      if (!dec.Input) return MissingTx("input");
      tx->Data = *dec.Input;
      if (dec.AccessList) tx->AccessList = *dec.AccessList;
      if (!dec.AuthorizationList) return MissingTx("authorizationList");
      tx->AuthList = *dec.AuthorizationList;
      if (!dec.R) return MissingTx("r");
      tx->R = ToU256(*dec.R);
      if (!dec.S) return MissingTx("s");
      tx->S = ToU256(*dec.S);
      auto parity = dec.yParityValue();
      if (!parity) return parity.error();
      tx->V = ToU256(*parity);
      sig = {*parity, *dec.R, *dec.S};
      inner = std::move(tx);
      break;
    }
    default:
      return ErrTxTypeNotSupported;
  }
  if (sig.V != 0 || sig.R != 0 || sig.S != 0) {
    if (Error err = sanityCheckSignature(sig.V, sig.R, sig.S, legacy)) return err;
  }
  inner_ = std::move(inner);
  time_ = Clock::now();
  caches_ = std::make_shared<Caches>();
  return {};
}

// Access tuples and authorizations.

std::string AccessTuple::MarshalJSON() const {
  json::ObjectWriter w;
  w.String("address", Address.MarshalText());
  w.Raw("storageKeys", HashArray(StorageKeys));
  return std::move(w).Finish();
}

Error AccessTuple::UnmarshalJSON(std::string_view doc) {
  std::optional<common::Address> address;
  std::optional<ListOf<common::Hash>> keys;
  Error err = json::ReadMembers(doc, "types.AccessTuple", {"address", "storageKeys"},
                                [&](std::size_t i, std::string_view raw) -> Error {
                                  return i == 0 ? json::ReadOptional(address, raw) : json::ReadOptional(keys, raw);
                                });
  if (err) return err;
  if (!address) return json::MissingField("address", "AccessTuple");
  Address = *address;
  if (!keys) return json::MissingField("storageKeys", "AccessTuple");
  StorageKeys = std::move(keys->value);
  return {};
}

std::string SetCodeAuthorization::MarshalJSON() const {
  json::ObjectWriter w;
  w.String("chainId", hexutil::U256{ChainID}.String());
  w.String("address", Address.MarshalText());
  w.String("nonce", Quantity64(Nonce));
  w.String("yParity", Quantity64(V));
  w.String("r", hexutil::U256{R}.String());
  w.String("s", hexutil::U256{S}.String());
  return std::move(w).Finish();
}

Error SetCodeAuthorization::UnmarshalJSON(std::string_view doc) {
  std::optional<hexutil::U256> chain, r, s;
  std::optional<common::Address> address;
  std::optional<hexutil::Uint64> nonce, parity;
  Error err = json::ReadMembers(doc, "types.SetCodeAuthorization", {"chainId", "address", "nonce", "yParity", "r", "s"},
                                [&](std::size_t i, std::string_view raw) -> Error {
                                  switch (i) {
                                    case 0: return json::ReadOptional(chain, raw);
                                    case 1: return json::ReadOptional(address, raw);
                                    case 2: return json::ReadOptional(nonce, raw);
                                    case 3: return json::ReadOptional(parity, raw);
                                    case 4: return json::ReadOptional(r, raw);
                                    default: return json::ReadOptional(s, raw);
                                  }
                                });
  if (err) return err;
  if (!chain) return json::MissingField("chainId", "SetCodeAuthorization");
  ChainID = chain->value;
  if (!address) return json::MissingField("address", "SetCodeAuthorization");
  Address = *address;
  if (!nonce) return json::MissingField("nonce", "SetCodeAuthorization");
  Nonce = nonce->value;
  if (!parity) return json::MissingField("yParity", "SetCodeAuthorization");
  V = static_cast<std::uint8_t>(parity->value);
  if (!r) return json::MissingField("r", "SetCodeAuthorization");
  R = r->value;
  if (!s) return json::MissingField("s", "SetCodeAuthorization");
  S = s->value;
  return {};
}

}  // namespace zelo::types
