/*
 * Checks how transactions of kinds 0 to 4 are read from and written to JSON, and that kind 0x42
 * can be written but is refused on reading. The reading tests build JSON text from ordered
 * name/value lists, so one member can be dropped, nulled or replaced while the rest stays valid,
 * and compare the error with an exact message or sentinel. The writing tests go from a record
 * through NewTx and MarshalJSON. The round trip joins both directions: sign, write, read back,
 * then compare hash and text.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "chainapi/core/types/signer.h"
#include "chainapi/core/types/tx_typed.h"
#include "crypto/crypto.h"

namespace zelo::types {
namespace {

// The quotes are part of the value, because Object pastes values into the JSON text as they stand.
const std::string kR = "\"0x28ef61340bd939bc2195fe537567866003e1a15d3c71ff63e1590620aa636276\"";
const std::string kS = "\"0x67cbe9d8997f761aecb703304b3800ccf555c9f3dc64214b297fb1966a3b6d83\"";
const std::string kTo = "\"0x3535353535353535353535353535353535353535\"";

using Members = std::vector<std::pair<std::string, std::string>>;

// Values are raw JSON, so a caller can pass a quoted string, [] or null. The member named by skip
// is left out, which is how the tests produce a missing field.
std::string Object(const Members& members, const std::string& skip = "") {
  std::string out = "{";
  for (const auto& [k, v] : members) {
    if (k == skip) continue;
    // The opening brace makes the size 1, so a longer text means a member is already there and a
    // comma is due. This stays right when the first member is the skipped one.
    out += (out.size() > 1 ? "," : "") + fmt::format("\"{}\":{}", k, v);
  }
  return out + "}";
}

// Complete objects of each kind, members in the order they are checked.
Members Full(int type) {
  switch (type) {
    case 0:
      // There is no type member here, and decoding still has to give kind 0. SignatureChecks
      // changes r by its index, 5, so new members must not go before it.
      return {{"nonce", "\"0x9\""}, {"gas", "\"0x5208\""}, {"gasPrice", "\"0x4a817c800\""},
              {"value", "\"0x1\""}, {"input", "\"0x\""},    {"r", kR},
              {"s", kS},            {"v", "\"0x25\""},      {"to", kTo}};
    case 1:
      // The to member may be absent in kinds 1 and 2, so both objects leave it out.
      // SignatureChecks edits yParity through back(), so it has to stay last.
      return {{"type", "\"0x1\""}, {"chainId", "\"0x1\""}, {"nonce", "\"0x9\""}, {"gas", "\"0x5208\""},
              {"gasPrice", "\"0x1\""}, {"value", "\"0x1\""}, {"input", "\"0x\""}, {"r", kR}, {"s", kS},
              {"yParity", "\"0x1\""}};
    case 2:
      // Gives the parity as v where the other typed kinds here use yParity, so both spellings are
      // read.
      return {{"type", "\"0x2\""}, {"chainId", "\"0x1\""}, {"nonce", "\"0x9\""}, {"gas", "\"0x5208\""},
              {"maxPriorityFeePerGas", "\"0x1\""}, {"maxFeePerGas", "\"0x2\""}, {"value", "\"0x1\""},
              {"input", "\"0x\""}, {"r", kR}, {"s", kS}, {"v", "\"0x0\""}};
    case 3:
      return {{"type", "\"0x3\""}, {"chainId", "\"0x1\""}, {"nonce", "\"0x9\""}, {"to", kTo},
              {"gas", "\"0x5208\""}, {"maxPriorityFeePerGas", "\"0x1\""}, {"maxFeePerGas", "\"0x2\""},
              {"maxFeePerBlobGas", "\"0x3\""}, {"value", "\"0x1\""}, {"input", "\"0x\""},
              {"blobVersionedHashes", "[]"}, {"r", kR}, {"s", kS}, {"yParity", "\"0x0\""}};
    default:
      return {{"type", "\"0x4\""}, {"chainId", "\"0x1\""}, {"nonce", "\"0x9\""}, {"to", kTo},
              {"gas", "\"0x5208\""}, {"maxPriorityFeePerGas", "\"0x1\""}, {"maxFeePerGas", "\"0x2\""},
              {"value", "\"0x1\""}, {"input", "\"0x\""}, {"authorizationList", "[]"}, {"r", kR}, {"s", kS},
              {"yParity", "\"0x0\""}};
  }
}

// Builds the message for a missing key. The ending depends on kind and key: gas in kind 1 ends
// with "in transaction", while gas in kind 3 ends with "for txdata".
std::string Expected(int type, const std::string& key) {
  bool txdata = type >= 2 && (key == "gas" || key == "maxPriorityFeePerGas" || key == "maxFeePerGas" ||
                              key == "maxFeePerBlobGas");
  return fmt::format("missing required field '{}' {}", key, txdata ? "for txdata" : "in transaction");
}

class TxJSON : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the tests share one crypto backend.
  static void SetUpTestSuite() { crypto::Init(crypto::Backend::kPure); }
};

TEST_F(TxJSON, RequiredMembersOfEachKind) {
  for (int type = 0; type <= 4; ++type) {
    Members full = Full(type);
    Transaction ok;
    Error err = ok.UnmarshalJSON(Object(full));
    // The complete object has to decode first; otherwise the failures below could not be put down
    // to the one member that was removed.
    ASSERT_FALSE(err) << type << ": " << err.Message();
    EXPECT_EQ(ok.Type(), type);
    for (const auto& [key, value] : full) {
      // Without type the object would be read as another kind, and without to kinds 0 to 2 are
      // still valid, so neither gives a missing-field error. Kinds 3 and 4 do require to.
      if (key == "type" || (key == "to" && type < 3)) continue;
      // A typed kind accepts either name, so its error is a shared sentinel that names neither.
      // Kind 0 knows only v and reports it like other fields.
      if (key == "v" || key == "yParity") {
        if (type == 0) {
          Transaction tx;
          EXPECT_EQ(tx.UnmarshalJSON(Object(full, key)).Message(), Expected(type, key));
        } else {
          Transaction tx;
          EXPECT_EQ(tx.UnmarshalJSON(Object(full, key)), errVYParityMissing) << type;
        }
        continue;
      }
      Transaction tx;
      EXPECT_EQ(tx.UnmarshalJSON(Object(full, key)).Message(), Expected(type, key)) << type << " " << key;
      // null counts as absent.
      Members nulled = full;
      // Unquoted, so Object writes a JSON null and not a string.
      for (auto& m : nulled)
        if (m.first == key) m.second = "null";
      EXPECT_EQ(tx.UnmarshalJSON(Object(nulled)).Message(), Expected(type, key)) << type << " " << key;
    }
  }
}

TEST_F(TxJSON, SignatureChecks) {
  Transaction tx;
  // With only type present, the error names chainId, the first required member in checking order.
  EXPECT_EQ(tx.UnmarshalJSON(R"({"type":"0x2"})").Message(), "missing required field 'chainId' in transaction");
  EXPECT_EQ(tx.UnmarshalJSON(R"({"type":"0x42"})"), ErrTxTypeNotSupported);
  EXPECT_EQ(tx.UnmarshalJSON(R"({"type":"0x5"})"), ErrTxTypeNotSupported);

  Members legacy = Full(0);
  // With v, r and s all zero the object counts as unsigned and is accepted.
  for (auto& m : legacy) {
    if (m.first == "v" || m.first == "r" || m.first == "s") m.second = "\"0x0\"";
  }
  EXPECT_FALSE(tx.UnmarshalJSON(Object(legacy)));  // no signature, no check
  EXPECT_FALSE(tx.UnmarshalJSON(Object(Full(0))));  // protected, chain 1
  // The object has no chainId member; the id comes from v: 0x25 is 37, and (37 - 35) / 2 = 1.
  EXPECT_EQ(tx.ChainId(), 1);
  Members bad_r = Full(0);
  // Index 5 is r. As v and s are still non-zero, the object counts as signed and the zero r is
  // rejected.
  bad_r[5].second = "\"0x0\"";
  EXPECT_EQ(tx.UnmarshalJSON(Object(bad_r)), ErrInvalidSig);

  Members one = Full(1);
  // The last member of kind 1 is yParity, which may be 0 or 1, so 2 is out of range.
  one.back().second = "\"0x2\"";
  EXPECT_EQ(tx.UnmarshalJSON(Object(one)), errInvalidYParity);
  one.back().second = "\"0x1\"";
  // Both names may appear together if they agree. After this push back() is v, so the pair is
  // first 1 and 0, a mismatch, and then 1 and 1, which is accepted.
  one.push_back({"v", "\"0x0\""});
  EXPECT_EQ(tx.UnmarshalJSON(Object(one)), errVYParityMismatch);
  one.back().second = "\"0x1\"";
  EXPECT_FALSE(tx.UnmarshalJSON(Object(one)));
  Members protected_v = Full(1);
  // Replaces yParity with a legacy v of 37. A typed kind has its own chainId, so a v that also
  // carries a chain id is refused.
  protected_v.back() = {"v", "\"0x25\""};
  EXPECT_EQ(tx.UnmarshalJSON(Object(protected_v)), ErrUnexpectedProtection);

  // A failed decoding leaves the transaction as it was.
  common::Hash before = tx.Hash();
  // At this point tx still holds the kind 1 object accepted above, since the protected_v decoding
  // failed. The bad chainId must not disturb it either.
  EXPECT_TRUE(tx.UnmarshalJSON(R"({"type":"0x1","chainId":"x"})"));
  EXPECT_EQ(tx.Hash(), before);
}

TEST_F(TxJSON, Writing) {
  LegacyTx legacy;
  // A v of 27 carries no chain id, so none is written; 37 below stands for chain 1.
  legacy.V = 27;
  auto text = NewTx(legacy).MarshalJSON().value();
  EXPECT_EQ(text.find("chainId"), std::string::npos);
  EXPECT_EQ(text.find("accessList"), std::string::npos);
  legacy.V = 37;
  text = NewTx(legacy).MarshalJSON().value();
  EXPECT_NE(text.find("\"chainId\":\"0x1\""), std::string::npos);
  // The type is written for legacy transactions too, and it comes first.
  EXPECT_EQ(text.substr(0, 14), "{\"type\":\"0x0\",");

  DynamicFeeTx df;
  df.ChainID = 1;
  text = NewTx(df).MarshalJSON().value();
  // A kind without a fixed price still gets the gasPrice member, as null, while the blob fee is
  // left out altogether. The unset access list and V come out as [] and 0x0, not null.
  EXPECT_NE(text.find("\"gasPrice\":null"), std::string::npos);
  EXPECT_EQ(text.find("maxFeePerBlobGas"), std::string::npos);
  EXPECT_NE(text.find("\"accessList\":[],\"v\":\"0x0\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"yParity\":\"0x0\",\"hash\":"), std::string::npos) << text;

  MLDSATx pq;
  pq.Nonce = 5;
  text = NewTx(pq).MarshalJSON().value();
  // Nonce is 5, yet null is expected: for this kind the record's fields are not filled in.
  EXPECT_EQ(text.substr(0, 48), "{\"type\":\"0x42\",\"nonce\":null,\"to\":null,\"gas\":null");
  EXPECT_EQ(text.find("accessList"), std::string::npos);
}

TEST_F(TxJSON, RoundTripOfEveryKind) {
  // 63 zeros and a 5 make the 64 hex digits of a 32-byte private key with the value 5.
  auto key = crypto::HexToECDSA(std::string(63, '0') + "5").value();
  auto signer = LatestSignerForChainID(big::Int(3)).value();
  AccessTuple tuple{common::HexToAddress("0x01"), {common::HexToHash("0x02")}};
  AccessListTx al;
  al.AccessList = {tuple};
  DynamicFeeTx df;
  df.To = common::HexToAddress("0x09");
  BlobTx blob;
  blob.BlobHashes = {common::HexToHash("0x0100")};
  blob.BlobFeeCap = big::Uint256(5);
  SetCodeTx sc;
  // The values are chain id, address, nonce, V, R and S. The small R and S are made up, so the
  // round trip also shows that reading does not check an authorization's signature.
  sc.AuthList = {{big::Uint256(3), common::HexToAddress("0x07"), 1, 1, big::Uint256(2), big::Uint256(3)}};
  LegacyTx lt;
  lt.Data = {0xde, 0xad};
  // Pointers to the base type let one loop run over records of different types. MLDSATx is not
  // among them because its JSON cannot be read back.
  for (const TxData* d : std::initializer_list<const TxData*>{&lt, &al, &df, &blob, &sc}) {
    Transaction tx = SignTx(NewTx(*d), *signer, key).value();
    std::string text = tx.MarshalJSON().value();
    Transaction back;
    Error err = back.UnmarshalJSON(text);
    ASSERT_FALSE(err) << text << ": " << err.Message();
    // Equal hashes show that the hashed content survived; equal text also covers what is only
    // written to JSON.
    EXPECT_EQ(back.Hash(), tx.Hash()) << text;
    EXPECT_EQ(back.MarshalJSON().value(), text);
  }
}

TEST_F(TxJSON, AccessTupleAndAuthorization) {
  AccessTuple t;
  // An empty storageKeys list counts as present, so the error is about address.
  EXPECT_EQ(t.UnmarshalJSON(R"({"storageKeys":[]})").Message(), "missing required field 'address' for AccessTuple");
  EXPECT_EQ(t.UnmarshalJSON(R"({"address":"0x0000000000000000000000000000000000000001"})").Message(),
            "missing required field 'storageKeys' for AccessTuple");
  const char* names[] = {"chainId", "address", "nonce", "yParity", "r", "s"};
  Members full = {{"chainId", "\"0x1\""},
                  {"address", "\"0x0000000000000000000000000000000000000001\""},
                  {"nonce", "\"0x2\""},
                  {"yParity", "\"0x101\""},
                  {"r", "\"0x3\""},
                  {"s", "\"0x4\""}};
  for (const char* name : names) {
    SetCodeAuthorization a;
    EXPECT_EQ(a.UnmarshalJSON(Object(full, name)).Message(),
              fmt::format("missing required field '{}' for SetCodeAuthorization", name));
  }
  SetCodeAuthorization a;
  ASSERT_FALSE(a.UnmarshalJSON(Object(full)));
  EXPECT_EQ(a.V, 1);  // the low byte of yParity
  // The value is written from the stored byte, so yParity comes back as 0x1 and not as the 0x101
  // that was read.
  EXPECT_EQ(a.MarshalJSON(),
            R"({"chainId":"0x1","address":"0x0000000000000000000000000000000000000001","nonce":"0x2","yParity":"0x1","r":"0x3","s":"0x4"})");
}

}  // namespace
}  // namespace zelo::types
