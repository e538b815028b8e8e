// The JSON form of transactions, access tuples and authorizations.
#include <fmt/format.h>

#include "chainapi/common/hexutil/hexutil.h"
#include "chainapi/common/hexutil/u256.h"
#include "chainapi/core/types/convert.h"
#include "chainapi/core/types/json.h"
#include "chainapi/core/types/tx_typed.h"

namespace zelo::types {

namespace {

using json::ListOf;
using json::ReadInto;

// The signature values a decoded record holds, for the sanity check.
struct SigValues {
  // Kept as big::Int whatever integer type the kind's record uses. V is the full v for a legacy
  // transaction and the parity for the other kinds.
  big::Int V, R, S;
};

// The two wordings differ on purpose of use: fill picks one for each member, so swapping them
// changes the error text callers see.
Error MissingTx(std::string_view member) { return errors::Errorf("missing required field '{}' in transaction", member); }
Error MissingTxData(std::string_view member) { return errors::Errorf("missing required field '{}' for txdata", member); }

// Joins the rendered items as they are, so render must return finished JSON; text has to go
// through json::Quote first. An empty vector gives "[]".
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
  // An unset optional means the member was absent, which is different from zero: fill rejects a
  // missing nonce but accepts a nonce of 0.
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
  // Set by from for kinds that have an access list. When false, Marshal leaves the key out; when
  // true, an unset list is written as null and an empty one as [].
  bool writeAccessList = false;

  std::string Marshal() const;
  Error Unmarshal(std::string_view doc);
  Result<big::Int> yParityValue() const;

  // Fills a kind record from the members, checking the required ones in the
  // order of the kind's fields; returns the signature values for the sanity check.
  template <class Kind>
  Result<SigValues> fill(Kind& tx) const;
  // Sets the members a kind record writes.
  template <class Kind>
  void from(const Kind& tx);
};

// Writes the key even without a value, so readers find the same basic keys for every kind. A
// transaction without a recipient, for example, gets "to":null.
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

// Members fall into two groups: those written through Always appear as null when unset, and the
// others lose their key. The order of the calls is the order of the keys in the output.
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
  // An empty list drops the key just as an unset one does, unlike the access list above, which is
  // written even when empty.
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

// Parses into local wrappers first and copies to the members only once the whole document has been
// read, so a malformed member leaves the record unchanged. Absent members are no error here; fill
// decides which ones a kind requires.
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
        // The index is the key's position in the list above, so the two must change together:
        // "gasPrice" is at position 5 and lands in case 5. The default takes the last key, "hash",
        // at position 21; a key added at the end needs its own case for "hash" first.
        switch (i) {
          case 0: return ReadInto(type, raw);
          case 1: return ReadInto(chain, raw);
          case 2: return ReadInto(nonce, raw);
          case 3: return ReadInto(to, raw);
          case 4: return ReadInto(gas, raw);
          case 5: return ReadInto(gas_price, raw);
          case 6: return ReadInto(tip, raw);
          case 7: return ReadInto(fee_cap, raw);
          case 8: return ReadInto(blob_fee_cap, raw);
          case 9: return ReadInto(value, raw);
          case 10: return ReadInto(input, raw);
          case 11: return ReadInto(access_list, raw);
          case 12: return ReadInto(blob_hashes, raw);
          case 13: return ReadInto(auths, raw);
          case 14: return ReadInto(v, raw);
          case 15: return ReadInto(r, raw);
          case 16: return ReadInto(s, raw);
          case 17: return ReadInto(yparity, raw);
          case 18: return ReadInto(blobs, raw);
          case 19: return ReadInto(commitments, raw);
          case 20: return ReadInto(proofs, raw);
          default: return ReadInto(hash, raw);
        }
      });
  if (err) return err;
  // Moves the number out of its wrapper, so each local may be passed only once; u64 below copies
  // instead.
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

// Settles the parity from two members that may both be present. With yParity 1, a v of 1 or no v
// gives 1, while a v of 0 is a mismatch; a yParity of 2 is invalid whatever v says. Without
// yParity, v is returned unchanged, and with neither the parity is missing.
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

// The two overloads let fill use one statement for a field whether the kind stores it as big::Int
// or as Uint256; the second converts.
void Assign(std::optional<big::Int>& dst, const big::Int& v) { dst = v; }
void Assign(std::optional<big::Uint256>& dst, const big::Int& v) { dst = ToU256(v); }

// One body serves all kinds: the requires tests look for a field by name and compile a step only
// where the kind has it, so renaming a field in a record can silently drop its check here. The
// order of the checks decides which member is reported when several are missing. On error tx may
// be partly filled and has to be thrown away.
template <class Kind>
Result<SigValues> txJSON::fill(Kind& tx) const {
  // Kinds with a tip and fee cap name their gas member "for txdata".
  constexpr bool dynamic = requires { tx.GasTipCap; };
  auto missingGas = [](std::string_view m) { return dynamic ? MissingTxData(m) : MissingTx(m); };
  if constexpr (requires { tx.ChainID; }) {
    if (!ChainID) return std::unexpected(MissingTx("chainId"));
    Assign(tx.ChainID, *ChainID);
  }
  if (!Nonce) return std::unexpected(MissingTx("nonce"));
  tx.Nonce = *Nonce;
  // A kind whose To is a plain address cannot express contract creation, so the member is
  // required. For the others an absent recipient is valid and stays unset.
  if constexpr (std::is_same_v<decltype(tx.To), common::Address>) {
    if (!To) return std::unexpected(MissingTx("to"));
    tx.To = *To;
  } else {
    tx.To = To;
  }
  if (!Gas) return std::unexpected(missingGas("gas"));
  tx.Gas = *Gas;
  if constexpr (requires { tx.GasPrice; }) {
    if (!GasPrice) return std::unexpected(MissingTx("gasPrice"));
    Assign(tx.GasPrice, *GasPrice);
  }
  if constexpr (dynamic) {
    if (!MaxPriorityFeePerGas) return std::unexpected(MissingTxData("maxPriorityFeePerGas"));
    Assign(tx.GasTipCap, *MaxPriorityFeePerGas);
    if (!MaxFeePerGas) return std::unexpected(MissingTxData("maxFeePerGas"));
    Assign(tx.GasFeeCap, *MaxFeePerGas);
  }
  if constexpr (requires { tx.BlobFeeCap; }) {
    if (!MaxFeePerBlobGas) return std::unexpected(MissingTxData("maxFeePerBlobGas"));
    Assign(tx.BlobFeeCap, *MaxFeePerBlobGas);
  }
  if (!Value) return std::unexpected(MissingTx("value"));
  Assign(tx.Value, *Value);
  if (!Input) return std::unexpected(MissingTx("input"));
  tx.Data = *Input;
  if constexpr (requires { tx.AccessList; }) {
    // The access list is optional even for kinds that have one; when absent, the record keeps its
    // default.
    if (AccessList) tx.AccessList = *AccessList;
  }
  if constexpr (requires { tx.BlobHashes; }) {
    if (!BlobVersionedHashes) return std::unexpected(MissingTx("blobVersionedHashes"));
    tx.BlobHashes = *BlobVersionedHashes;
  }
  if constexpr (requires { tx.AuthList; }) {
    if (!AuthorizationList) return std::unexpected(MissingTx("authorizationList"));
    tx.AuthList = *AuthorizationList;
  }
  if (!R) return std::unexpected(MissingTx("r"));
  Assign(tx.R, *R);
  if (!S) return std::unexpected(MissingTx("s"));
  Assign(tx.S, *S);
  big::Int v;
  // Only a legacy v is taken as written, because it can also carry the chain id, such as 37 or 38
  // on chain 1. The other kinds need a bare parity, which may arrive as yParity, v or both.
  if constexpr (std::is_same_v<Kind, LegacyTx>) {
    if (!V) return std::unexpected(MissingTx("v"));
    v = *V;
  } else {
    auto parity = yParityValue();
    if (!parity) return std::unexpected(parity.error());
    v = *parity;
  }
  Assign(tx.V, v);
  return SigValues{v, *R, *S};
}

}  // namespace

// The counterpart of fill: copies a record into the members and leaves unset what the kind lacks,
// which Marshal then writes as null or omits.
template <class Kind>
void txJSON::from(const Kind& tx) {
  if constexpr (std::is_same_v<Kind, LegacyTx>) {
    // A legacy record gets its chain id from v: 37 gives (37 - 35) / 2 = 1. A v of 27 or 28
    // carries none, so ChainID stays unset and "chainId" is left out.
    if (tx.V && isProtectedV(*tx.V)) ChainID = deriveChainId(*tx.V);
  } else {
    ChainID = AsBig(tx.ChainID);
  }
  Nonce = tx.Nonce;
  To = tx.To;
  Gas = tx.Gas;
  // A kind without GasPrice is taken to have both fee caps, so a new kind with neither would fail
  // to compile here.
  if constexpr (requires { tx.GasPrice; }) {
    GasPrice = tx.GasPrice;
  } else {
    MaxFeePerGas = AsBig(tx.GasFeeCap);
    MaxPriorityFeePerGas = AsBig(tx.GasTipCap);
  }
  if constexpr (requires { tx.BlobFeeCap; }) {
    MaxFeePerBlobGas = AsBig(tx.BlobFeeCap);
    BlobVersionedHashes = tx.BlobHashes;
    // Without a sidecar the three vectors stay empty, and Marshal leaves out their keys.
    if (tx.Sidecar) {
      Blobs = tx.Sidecar->Blobs;
      Commitments = tx.Sidecar->Commitments;
      Proofs = tx.Sidecar->Proofs;
    }
  }
  if constexpr (requires { tx.AuthList; }) AuthorizationList = tx.AuthList;
  Value = AsBig(tx.Value);
  Input = tx.Data;
  if constexpr (requires { tx.AccessList; }) {
    AccessList = tx.AccessList;
    writeAccessList = true;
  }
  V = AsBig(tx.V);
  R = AsBig(tx.R);
  S = AsBig(tx.S);
  // Reads the V set just above, so it must come after it. Both keys then carry the same parity,
  // which yParityValue demands when the document is read back. A legacy v is not a parity, so that
  // kind gets no yParity.
  if constexpr (!std::is_same_v<Kind, LegacyTx>) YParity = Low64(V.value_or(0));
}

Result<std::string> Transaction::MarshalJSON() const {
  txJSON enc;
  // Hash and type are set before the switch so that they are written even for a kind that has no
  // case below.
  enc.Hash = Hash();
  enc.Type = Type();
  // Each static_cast relies on Type() naming the real class of inner_; a case paired with the
  // wrong record would be undefined behaviour.
  switch (Type()) {
    case LegacyTxType: enc.from(static_cast<const LegacyTx&>(*inner_)); break;
    case AccessListTxType: enc.from(static_cast<const AccessListTx&>(*inner_)); break;
    case DynamicFeeTxType: enc.from(static_cast<const DynamicFeeTx&>(*inner_)); break;
    case BlobTxType: enc.from(static_cast<const BlobTx&>(*inner_)); break;
    case SetCodeTxType: enc.from(static_cast<const SetCodeTx&>(*inner_)); break;
    default:
      // Kind 0x42 has no JSON form of its own: only "type" and "hash" carry values.
      break;
  }
  return enc.Marshal();
}

// Builds the new record aside and replaces the transaction's state only after the fields and
// signature have passed, so an error leaves the transaction as it was.
Error Transaction::UnmarshalJSON(std::string_view doc) {
  txJSON dec;
  if (Error err = dec.Unmarshal(doc)) return err;
  std::unique_ptr<TxData> inner;
  Result<SigValues> sig;
  // Takes the concrete pointer so that fill is compiled for that kind, then hands it over as a
  // TxData. The move happens even when fill failed; sig is tested before inner is used.
  auto fill = [&]<class Kind>(std::unique_ptr<Kind> tx) {
    sig = dec.fill(*tx);
    inner = std::move(tx);
  };
  // A document without "type" is read as type 0, the same default Marshal uses when writing it.
  switch (dec.Type.value_or(0)) {
    case LegacyTxType: fill(std::make_unique<LegacyTx>()); break;
    case AccessListTxType: fill(std::make_unique<AccessListTx>()); break;
    case DynamicFeeTxType: fill(std::make_unique<DynamicFeeTx>()); break;
    case BlobTxType: fill(std::make_unique<BlobTx>()); break;
    case SetCodeTxType: fill(std::make_unique<SetCodeTx>()); break;
    default: return ErrTxTypeNotSupported;
  }
  if (!sig) return sig.error();
  // Three zeros stand for an unsigned transaction, which is accepted without the check. One
  // non-zero value is enough to have all three checked. The last argument is true only for the
  // legacy kind, whose v may include the chain id.
  if (sig->V != 0 || sig->R != 0 || sig->S != 0) {
    if (Error err = sanityCheckSignature(sig->V, sig->R, sig->S, inner->txType() == LegacyTxType)) return err;
  }
  inner_ = std::move(inner);
  time_ = Clock::now();
  // Values cached for the former contents must not be served for the new ones. A new object is
  // made instead of clearing the old one, so anything else sharing that pointer keeps its own
  // values.
  caches_ = std::make_shared<Caches>();
  return {};
}

// Access tuples and authorizations.

std::string AccessTuple::MarshalJSON() const {
  json::ObjectWriter w;
  w.String("address", Address.MarshalText());
  // A tuple without keys still writes "storageKeys":[], because UnmarshalJSON treats a missing key
  // as an error.
  w.Raw("storageKeys", HashArray(StorageKeys));
  return std::move(w).Finish();
}

// Both members are required, though the key list may be empty. Address is assigned before the keys
// are checked, so after an error the tuple should not be used.
Error AccessTuple::UnmarshalJSON(std::string_view doc) {
  std::optional<common::Address> address;
  std::optional<ListOf<common::Hash>> keys;
  Error err = json::ReadMembers(doc, "types.AccessTuple", {"address", "storageKeys"},
                                [&](std::size_t i, std::string_view raw) -> Error {
                                  return i == 0 ? ReadInto(address, raw) : ReadInto(keys, raw);
                                });
  if (err) return err;
  if (!address) return json::MissingField("address", "AccessTuple");
  Address = *address;
  if (!keys) return json::MissingField("storageKeys", "AccessTuple");
  StorageKeys = std::move(keys->value);
  return {};
}

// The signature's V goes out as "yParity", the name UnmarshalJSON reads it back from. The 256-bit
// fields pass through the U256 wrapper, the smaller ones through Quantity64.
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

// All six members are required, and the first one missing in the order of the checks is reported.
// Fields are assigned between the checks, so a missing member can leave the earlier ones already
// changed.
Error SetCodeAuthorization::UnmarshalJSON(std::string_view doc) {
  std::optional<hexutil::U256> chain, r, s;
  std::optional<common::Address> address;
  std::optional<hexutil::Uint64> nonce, parity;
  Error err = json::ReadMembers(doc, "types.SetCodeAuthorization", {"chainId", "address", "nonce", "yParity", "r", "s"},
                                [&](std::size_t i, std::string_view raw) -> Error {
                                  // The cases follow the positions in the key list above, with "s"
                                  // as the default, so reordering the names means reordering the
                                  // cases.
                                  switch (i) {
                                    case 0: return ReadInto(chain, raw);
                                    case 1: return ReadInto(address, raw);
                                    case 2: return ReadInto(nonce, raw);
                                    case 3: return ReadInto(parity, raw);
                                    case 4: return ReadInto(r, raw);
                                    default: return ReadInto(s, raw);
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
