/*
 * Pins down the JSON and binary forms of receipts, logs and blooms with exact texts, bytes and
 * error messages. Most JSON decoding cases start from one valid receipt whose members ReceiptJSON
 * replaces, drops or adds, then decode the text and look at the error or at single fields. The
 * writing and binary cases build receipts in code, encode them and decode the result, in places
 * encoding once more, so that both directions are held to the same form. The tests share no state
 * but constant strings, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "chainapi/core/types/receipt.h"
#include "chainapi/core/types/transaction.h"
#include "chainapi/rlp/codec.h"
#include "testutil/testutil.h"

namespace zelo::types {
namespace {

using testutil::Unhex;

const std::string kBloom = "0x" + std::string(512, '0');
const std::string kHash = "0x" + std::string(63, '0') + "a";
// Leaves out transactionIndex, blockHash, blockTimestamp and removed, so a receipt that decodes
// with this log also shows that those are optional.
const std::string kLog =
    R"({"address":"0x0000000000000000000000000000000000009010","topics":[")" + kHash +
    R"("],"data":"0x0102","blockNumber":"0x5","transactionHash":")" + kHash + R"(","logIndex":"0x3"})";

// A receipt object with the given members replaced ("" drops one).
std::string ReceiptJSON(const std::vector<std::pair<std::string, std::string>>& changes) {
  // Kept in a vector so that the members come out in this order with additions at the end, which
  // the last-one-wins case needs.
  std::vector<std::pair<std::string, std::string>> members = {
      {"status", "\"0x1\""},           {"cumulativeGasUsed", "\"0x5208\""},
      {"logsBloom", "\"" + kBloom + "\""}, {"logs", "[" + kLog + "]"},
      {"transactionHash", "\"" + kHash + "\""}, {"gasUsed", "\"0x5208\""},
      {"blockNumber", "\"0x10\""},
  };
  for (const auto& [key, value] : changes) {
    bool found = false;
    for (auto it = members.begin(); it != members.end(); ++it) {
      if (it->first == key) {
        found = true;
        // erase invalidates the iterator, so the loop must break right after it.
        if (value.empty()) {
          members.erase(it);
        } else {
          it->second = value;
        }
        break;
      }
    }
    // Names are compared exactly here, so GASUSED is added beside gasUsed rather than replacing
    // it. An empty value is meant for a name in the list above: for another it would add a member
    // with no value and break the JSON.
    if (!found) members.push_back({key, value});
  }
  std::string out = "{";
  for (const auto& [k, v] : members) out += (out.size() > 1 ? "," : "") + fmt::format("\"{}\": {}", k, v);
  return out + "}";
}

// Checks which error wins as well as its text. With gasUsed and cumulativeGasUsed both missing,
// the latter is named because it is checked first; a bloom of 510 digits is reported ahead of a
// missing cumulativeGasUsed because values are parsed before required members are checked.
TEST(ReceiptJSON, DecodingTable) {
  struct Case {
    std::string name;
    std::string json;
    std::string err;  // empty: decodes
  } cases[] = {
      {"complete", ReceiptJSON({}), ""},
      {"no cumulativeGasUsed", ReceiptJSON({{"cumulativeGasUsed", ""}}),
       "missing required field 'cumulativeGasUsed' for Receipt"},
      {"no logsBloom", ReceiptJSON({{"logsBloom", ""}}), "missing required field 'logsBloom' for Receipt"},
      {"no logs", ReceiptJSON({{"logs", ""}}), "missing required field 'logs' for Receipt"},
      {"null logs", ReceiptJSON({{"logs", "null"}}), "missing required field 'logs' for Receipt"},
      {"no transactionHash", ReceiptJSON({{"transactionHash", ""}}),
       "missing required field 'transactionHash' for Receipt"},
      {"no gasUsed", ReceiptJSON({{"gasUsed", ""}}), "missing required field 'gasUsed' for Receipt"},
      {"two missing", ReceiptJSON({{"gasUsed", ""}, {"cumulativeGasUsed", ""}}),
       "missing required field 'cumulativeGasUsed' for Receipt"},
      {"null required", ReceiptJSON({{"gasUsed", "null"}}), "missing required field 'gasUsed' for Receipt"},
      {"short bloom before required", ReceiptJSON({{"cumulativeGasUsed", ""}, {"logsBloom", "\"0x" + std::string(510, '0') + "\""}}),
       "hex string has length 510, want 512 for Bloom"},
      {"quantity without prefix", ReceiptJSON({{"gasUsed", "\"5208\""}}),
       "json: cannot unmarshal hex string without 0x prefix into value of type hexutil.Uint64"},
      {"log without topics", ReceiptJSON({{"logs", R"([{"address":"0x0000000000000000000000000000000000009010","data":"0x"}])"}}),
       "missing required field 'topics' for Log"},
      {"not an object", "[1]", "json: cannot unmarshal array into value of type types.Receipt"},
      {"broken", "{\"status\":", "?"},
  };
  for (const auto& c : cases) {
    Receipt r;
    Error err = r.UnmarshalJSON(c.json);
    if (c.err.empty()) {
      EXPECT_FALSE(err) << c.name << ": " << err.Message();
    } else if (c.err == "?") {
      EXPECT_TRUE(err) << c.name;
    } else {
      EXPECT_EQ(err.Message(), c.err) << c.name;
    }
  }
}

TEST(ReceiptJSON, MemberRules) {
  Receipt r;
  ASSERT_FALSE(r.UnmarshalJSON(ReceiptJSON({{"status", ""}, {"type", "\"0x102\""}, {"unknown", "{\"a\":[1,2]}"},
                                            {"contractAddress", "null"}, {"blockNumber", ""}})));
  EXPECT_EQ(r.Status, 0u);
  EXPECT_EQ(r.Type, 2);
  EXPECT_EQ(r.ContractAddress, common::Address{});
  EXPECT_FALSE(r.BlockNumber.has_value());
  ASSERT_TRUE(r.Logs.has_value());
  ASSERT_EQ(r.Logs->size(), 1u);
  const Log& log = *(*r.Logs)[0];
  EXPECT_EQ(log.Data, (Bytes{1, 2}));
  EXPECT_EQ(log.BlockNumber, 5u);
  EXPECT_EQ(log.Index, 3u);
  EXPECT_EQ(log.Topics.size(), 1u);

  // Keys match without regard to case; the last in document order wins; null erases.
  Receipt dup;
  // The document carries gasUsed 0x5208, GASUSED 0x7 and GasUsed 0x9 in that order, so 9 remains.
  // BlockNumber null comes after blockNumber 0x10 and clears it.
  ASSERT_FALSE(dup.UnmarshalJSON(ReceiptJSON({{"GASUSED", "\"0x7\""}, {"GasUsed", "\"0x9\""},
                                              {"logs", "[]"}, {"BlockNumber", "null"}})));
  EXPECT_EQ(dup.GasUsed, 9u);
  ASSERT_TRUE(dup.Logs.has_value());
  EXPECT_TRUE(dup.Logs->empty());
  EXPECT_FALSE(dup.BlockNumber.has_value());
  EXPECT_EQ(dup.Status, 1u);

  // A missing member leaves those copied before it in place; a parse error, nothing.
  Receipt partial;
  EXPECT_TRUE(partial.UnmarshalJSON(ReceiptJSON({{"gasUsed", ""}, {"type", "\"0x1\""}})));
  EXPECT_EQ(partial.Type, 1);
  EXPECT_EQ(partial.CumulativeGasUsed, 0x5208u);
  Receipt untouched;
  EXPECT_TRUE(untouched.UnmarshalJSON(ReceiptJSON({{"type", "\"0x1\""}, {"gasUsed", "\"x\""}})));
  EXPECT_EQ(untouched.Type, 0);

  // A null element of "logs" is an empty reference.
  Receipt holes;
  ASSERT_FALSE(holes.UnmarshalJSON(ReceiptJSON({{"logs", "[null]"}})));
  ASSERT_EQ(holes.Logs->size(), 1u);
  EXPECT_EQ((*holes.Logs)[0], nullptr);
}

// Each case leaves out or nulls one required member and keeps those checked before it, so the
// error must name that one.
TEST(LogJSON, RequiredMembers) {
  const std::string addr = R"("address":"0x0000000000000000000000000000000000009010")";
  const std::string topics = R"("topics":[])";
  const std::string data = R"("data":"0x")";
  const std::string number = R"("blockNumber":"0x2a")";
  const std::string tx = R"("transactionHash":")" + kHash + "\"";
  struct Case {
    std::string json, err;
  } cases[] = {
      {"{" + topics + "," + data + "," + tx + "}", "missing required field 'address' for Log"},
      {"{" + addr + ",\"topics\":null," + data + "," + tx + "}", "missing required field 'topics' for Log"},
      {"{" + addr + "," + topics + "," + tx + "}", "missing required field 'data' for Log"},
      {"{" + addr + "," + topics + "," + data + "," + number + "}", "missing required field 'transactionHash' for Log"},
  };
  for (const auto& c : cases) {
    Log log;
    EXPECT_EQ(log.UnmarshalJSON(c.json).Message(), c.err) << c.json;
  }
  Log log;
  EXPECT_TRUE(log.UnmarshalJSON(cases[3].json));
  EXPECT_EQ(log.BlockNumber, 42u);  // copied before the transactionHash check
}

// The first text is compared whole, which fixes the member order and shows what a sparse receipt
// leaves out: type, blobGasUsed and blobGasPrice. The gas value 21000 is 0x5208.
TEST(ReceiptJSON, Writing) {
  Receipt r;
  r.Status = 1;
  r.CumulativeGasUsed = 21000;
  r.GasUsed = 21000;
  r.BlockNumber = big::Int(16);
  EXPECT_EQ(r.MarshalJSON(),
            "{\"root\":\"0x\",\"status\":\"0x1\",\"cumulativeGasUsed\":\"0x5208\",\"logsBloom\":\"" + kBloom +
                "\",\"logs\":null,\"transactionHash\":\"0x" + std::string(64, '0') +
                "\",\"contractAddress\":\"0x0000000000000000000000000000000000000000\",\"gasUsed\":\"0x5208\","
                "\"effectiveGasPrice\":null,\"blockHash\":\"0x" + std::string(64, '0') +
                "\",\"blockNumber\":\"0x10\",\"transactionIndex\":\"0x0\"}");
  r.Type = 3;
  r.BlobGasUsed = 131072;
  r.BlobGasPrice = big::Int(1);
  r.EffectiveGasPrice = big::Int(7);
  r.Logs.emplace();
  r.Logs->push_back(nullptr);
  auto log = std::make_shared<Log>();
  log->Removed = true;
  r.Logs->push_back(log);
  std::string text = r.MarshalJSON();
  // The first 15 characters run to the quote that opens the second name, so type must come first.
  EXPECT_EQ(text.substr(0, 15), "{\"type\":\"0x3\",\"");
  EXPECT_NE(text.find("\"logs\":[null,{\"address\":"), std::string::npos);
  EXPECT_NE(text.find("\"removed\":true}]"), std::string::npos);
  // 131072 is 2 to the power 17, or 0x20000. Finding the three members as one run also fixes their
  // order.
  EXPECT_NE(text.find("\"effectiveGasPrice\":\"0x7\",\"blobGasUsed\":\"0x20000\",\"blobGasPrice\":\"0x1\""),
            std::string::npos);
  Receipt back;
  ASSERT_FALSE(back.UnmarshalJSON(text)) << back.UnmarshalJSON(text).Message();
  // Comparing texts covers the logs by content, although they are held by pointer.
  EXPECT_EQ(back.MarshalJSON(), text);
}

TEST(Bloom, TextForm) {
  Bloom b;
  EXPECT_EQ(b.MarshalText(), kBloom);
  b.bytes[0] = 0xab;
  // Marking the first and last bytes would expose a reversed or shifted encoding.
  b.bytes[255] = 0x01;
  Bloom back;
  ASSERT_FALSE(back.UnmarshalText(b.MarshalText()));
  EXPECT_EQ(back, b);
  std::string upper = "0X" + std::string(512, 'F');
  ASSERT_FALSE(back.UnmarshalText(upper));
  EXPECT_EQ(back.bytes[7], 0xff);
  // The count leaves out the prefix: 0x00 has two digits.
  EXPECT_EQ(back.UnmarshalText("0x00").Message(), "hex string has length 2, want 512 for Bloom");
  EXPECT_EQ(b.Bytes().size(), BloomByteLength);
}

TEST(ReceiptBinary, Forms) {
  Receipt ok;
  ok.Status = ReceiptStatusSuccessful;
  ok.CumulativeGasUsed = 100;
  auto bin = ok.MarshalBinary().value();
  // The payload is 1 byte of status, 1 of gas, 3 + 256 of bloom and 1 of empty logs, 262 or 0x106
  // in all. The header is then f9 01 06, which puts the status at index 3.
  EXPECT_EQ(bin[0], 0xf9);  // a list of more than 255 bytes
  EXPECT_EQ(bin[3], 0x01);
  Receipt back;
  ASSERT_FALSE(back.UnmarshalBinary(bin));
  EXPECT_EQ(back.Status, 1u);
  EXPECT_EQ(back.CumulativeGasUsed, 100u);

  Receipt typed = ok;
  typed.Type = DynamicFeeTxType;
  typed.Logs.emplace();
  auto log = std::make_shared<Log>();
  log->Address.bytes[19] = 1;
  log->Topics = {common::Hash{}};
  log->Data = {9};
  log->BlockNumber = 77;
  typed.Logs->push_back(log);
  auto tbin = typed.MarshalBinary().value();
  EXPECT_EQ(tbin[0], 0x02);
  Receipt tback;
  ASSERT_FALSE(tback.UnmarshalBinary(tbin));
  EXPECT_EQ(tback.Type, 2);
  ASSERT_EQ(tback.Logs->size(), 1u);
  EXPECT_EQ((*tback.Logs)[0]->Data, Bytes{9});
  EXPECT_EQ((*tback.Logs)[0]->BlockNumber, 0u);  // not part of the consensus form
  EXPECT_EQ(tback.MarshalBinary().value(), tbin);

  // Nested in RLP: a typed receipt is a string holding its binary form.
  std::vector<Receipt> list = {ok, typed};
  auto enc = rlp::EncodeToBytes(list).value();
  std::vector<Receipt> list_back;
  ASSERT_FALSE(rlp::DecodeBytes(enc, &list_back));
  ASSERT_EQ(list_back.size(), 2u);
  EXPECT_EQ(list_back[1].MarshalBinary().value(), tbin);
  EXPECT_EQ(list_back[0].MarshalBinary().value(), bin);

  Receipt post = ok;
  // 32 bytes is the one length the decoder takes as a post state; it then leaves Status alone.
  post.PostState = Bytes(32, 0x5a);
  auto pbin = post.MarshalBinary().value();
  Receipt pback;
  ASSERT_FALSE(pback.UnmarshalBinary(pbin));
  EXPECT_EQ(pback.PostState, post.PostState);

  // 05 lies above the highest supported type and 00 is not accepted as a prefix; both fail on the
  // type byte before the list is decoded.
  struct Case {
    std::string hex, err;
  } cases[] = {
      {"02", "typed receipt too short"},
      {"", "typed receipt too short"},
      {"05c0", "transaction type not supported"},
      {"00c0", "transaction type not supported"},
  };
  for (const auto& c : cases) {
    Receipt r;
    EXPECT_EQ(r.UnmarshalBinary(Unhex(c.hex)).Message(), c.err) << c.hex;
  }
  // A status of two bytes.
  Bytes bad = Unhex("f90108820102");
  bad.push_back(0x80);
  bad.push_back(0xb9);
  bad.push_back(0x01);
  bad.push_back(0x00);
  bad.resize(bad.size() + 256);
  bad.push_back(0xc0);
  Receipt r;
  EXPECT_EQ(r.UnmarshalBinary(bad).Message(), "invalid receipt status 0102");
  Receipt byte_value;
  // In nested form 02 is a lone byte, not a string, so DecodeRLP stops before reading a type.
  EXPECT_EQ(rlp::DecodeBytes(Unhex("02"), &byte_value).Message(), "typed receipt too short");
}

}  // namespace
}  // namespace zelo::types
