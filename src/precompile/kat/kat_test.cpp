/*
 * Compares ToJSON's output as text, not as parsed values, so a changed member order, a stray empty
 * member or a count written as a string fails the test.
 */
#include "precompile/kat/kat.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelo::kat {
namespace {

// The JSON text byte for byte: members in field order; "context", "sig" and
// "input" always, the others only when set; the counts as numbers.
TEST(KatOut, JSONFormLeavesOutWhatIsNotSet) {
  katOut full;
  full.Scheme = "s";
  full.Address = "0x01";
  full.Context = "ctx";
  full.Mode = "0x65";
  full.Threshold = 2;
  // The largest 32-bit value: it must come out as 4294967295, not as -1.
  full.Parties = 4294967295u;
  full.PubKeyHex = "aa";
  full.SigHex = "bb";
  full.MsgHex = "cc";
  full.MsgHash = "dd";
  full.InputHex = "ee";
  // Mode and the key stay unset here, so "threshold" has to follow "context" directly, while the
  // empty "sig" is still written.
  katOut threshold;
  threshold.Scheme = "nimbrel";
  threshold.Threshold = 2;
  threshold.Parties = 3;
  threshold.InputHex = "00";
  struct Case {
    const char* name;
    katOut rec;
    const char* want;
  };
  const Case cases[] = {
      {"empty", katOut{}, R"({"scheme":"","address":"","context":"","sig":"","input":""})"},
      {"every member", full,
       R"({"scheme":"s","address":"0x01","context":"ctx","mode":"0x65","threshold":2,"parties":4294967295,)"
       R"("pubkey":"aa","sig":"bb","msg":"cc","msgHash":"dd","input":"ee"})"},
      {"counts without texts", threshold,
       R"({"scheme":"nimbrel","address":"","context":"","threshold":2,"parties":3,"sig":"","input":"00"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rec.ToJSON().dump(), c.want) << c.name;
  // Indenting by two spaces changes only the white space, and the text ends without a newline.
  EXPECT_EQ(threshold.ToJSON().dump(2),
            "{\n  \"scheme\": \"nimbrel\",\n  \"address\": \"\",\n  \"context\": \"\",\n  \"threshold\": 2,\n"
            "  \"parties\": 3,\n  \"sig\": \"\",\n  \"input\": \"00\"\n}");
}

}  // namespace
}  // namespace zelo::kat
