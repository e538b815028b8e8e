#include "precompile/cmd/morvaverify/verifier.h"

#include <cstdio>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zelo::morvaverify {
namespace {

Result<std::vector<katOut>> Decode(std::string text) {
  std::istringstream in(text);
  return DecodeRecords(in);
}

TEST(DecodeRecords, ReadsOneArrayOfRecords) {
  auto recs = Decode(R"([{"scheme":"ostrel","input":"00","other":5},
                         {"SCHEME":"nimbrel","Input":"ab"},
                         {"scheme":null},
                         null,
                         {}] trailing garbage is not read)");
  ASSERT_TRUE(recs) << recs.error().Message();
  ASSERT_EQ(recs->size(), 5u);
  EXPECT_EQ((*recs)[0].Scheme, "ostrel");
  EXPECT_EQ((*recs)[0].InputHex, "00");
  EXPECT_EQ((*recs)[1].Scheme, "nimbrel") << "member names match regardless of case";
  EXPECT_EQ((*recs)[1].InputHex, "ab");
  EXPECT_EQ((*recs)[2].Scheme, "");
  EXPECT_EQ((*recs)[3].Scheme, "");
  EXPECT_EQ((*recs)[4].InputHex, "");

  auto empty = Decode(" [] ");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(DecodeRecords, AnythingButAnArrayOfObjectsIsAnError) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"null", "json: cannot unmarshal null into value of type []katOut"},
      {R"({"scheme":"ostrel"})", "json: cannot unmarshal object into value of type []katOut"},
      {"[1]", "json: cannot unmarshal number into value of type katOut"},
      {R"([{"scheme":7}])", "json: cannot unmarshal number into value of type string"},
      {R"([{"input":["00"]}])", "json: cannot unmarshal array into value of type string"},
      {"", ""},
      {"[{", ""},
      {"[1,]", ""},
  };
  for (const auto& c : cases) {
    auto recs = Decode(c.text);
    ASSERT_FALSE(recs) << c.text;
    if (!c.message.empty()) {
      EXPECT_EQ(recs.error().Message(), c.message) << c.text;
    } else {
      EXPECT_THAT(recs.error().Message(), testing::HasSubstr("syntax error")) << c.text;
    }
  }
}

// A stand-in precompile answering with a fixed result.
class Fixed final : public contract::StatefulPrecompiledContract {
 public:
  explicit Fixed(contract::RunResult r) : result_(std::move(r)) {}
  contract::RunResult Run(contract::AccessibleState* state, const common::Address& caller,
                          const common::Address& addr, ByteView input, std::uint64_t gas,
                          bool readOnly) const override {
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(caller, common::Address{});
    EXPECT_EQ(addr, common::HexToAddress("0x12206"));
    EXPECT_EQ(gas, kGasAllowance);
    EXPECT_TRUE(readOnly);
    lastInput = Bytes(input.begin(), input.end());
    return result_;
  }
  mutable Bytes lastInput;

 private:
  contract::RunResult result_;
};

std::string RunAll(const std::vector<katOut>& recs, std::span<const Scheme> schemes, bool& ok) {
  std::FILE* f = std::tmpfile();
  ok = VerifyAll(recs, schemes, f);
  std::rewind(f);
  std::string out;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
  std::fclose(f);
  return out;
}

TEST(VerifyAll, JudgesEachRecordAndReportsItsLine) {
  Bytes valid(32, 0), invalid(32, 0);
  valid[31] = 1;
  const Error err = errors::New("Ostrel signature verification failed");
  const Fixed yes({valid, 1, {}}), no({invalid, 1, {}}), empty({{}, 1, {}}), failing({{}, 1, err}),
      shortWord({Bytes(31, 0), 1, {}});
  const auto addr = common::HexToAddress("0x12206");
  const Scheme schemes[] = {
      {"word", &yes, addr, true},         {"false", &no, addr, true},   {"noout", &empty, addr, false},
      {"error", &failing, addr, false},   {"short", &shortWord, addr, true}, {"emptyword", &empty, addr, true},
  };
  const std::vector<katOut> recs = {
      {"word", "0A0b"}, {"false", ""},  {"noout", ""},  {"error", ""},        {"short", ""},
      {"emptyword", ""}, {"Word", ""},  {"word", "abc"}, {"word", "0g"},      {"nothing", "zz"},
  };
  bool ok = true;
  std::string out = RunAll(recs, schemes, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(out,
            "word       VERIFY=1 (real precompile accepted KAT input)\n"
            "false      VERIFY=FAIL err=<nil>\n"
            "noout      VERIFY=1 (real precompile accepted KAT input)\n"
            "error      VERIFY=FAIL err=Ostrel signature verification failed\n"
            "short      VERIFY=FAIL err=<nil>\n"
            "emptyword  VERIFY=FAIL err=<nil>\n"
            "unknown scheme Word\n"
            "word hex decode FAIL odd length hex string\n"
            "word hex decode FAIL invalid hex byte U+0067\n"
            "nothing hex decode FAIL invalid hex byte U+007A\n");
  EXPECT_EQ(yes.lastInput, (Bytes{0x0a, 0x0b})) << "the decoded input reaches the precompile";

  out = RunAll({{"word", "00"}, {"noout", ""}}, schemes, ok);
  EXPECT_TRUE(ok);
  out = RunAll({}, schemes, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace zelo::morvaverify
