// End to end: morvadump's records through morvaverify.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "errors/error.h"
#include "testutil/testutil.h"

namespace zelo {
namespace {

using nlohmann::ordered_json;

// Lines follow the order of the records in the dump, not that of the scheme table in main, and
// names are padded to ten columns.
const std::string kAllPass =
    "ostrel     VERIFY=1 (real precompile accepted KAT input)\n"
    "velquist   VERIFY=1 (real precompile accepted KAT input)\n"
    "nimbrel    VERIFY=1 (real precompile accepted KAT input)\n"
    "cggmp21    VERIFY=1 (real precompile accepted KAT input)\n"
    "ALL KAT INPUTS VERIFY AGAINST REAL PRECOMPILES\n";

testutil::ProcessResult Dump() { return testutil::Run({testutil::BinaryPath("bin/morvadump")}); }

testutil::ProcessResult Verify(std::string_view input) {
  return testutil::Run({testutil::BinaryPath("bin/morvaverify")}, input);
}

// One dump shared by the tamper tests.
const ordered_json& Records() {
  // Built on first use and kept for the whole process, so the tests that start from it share the
  // same keys and signatures. A test copies it before changing a record.
  static const ordered_json records = [] {
    auto dump = Dump();
    if (dump.status != 0) errors::Stop("morvadump failed: " + dump.err);
    return ordered_json::parse(dump.out);
  }();
  return records;
}

// Keys and signatures are new in each dump, so the repeats cover values that one run would not
// reach. The first failing run ends the test, with the start of its records in the message.
TEST(Pipeline, EveryDumpVerifies) {
#ifdef ZELO_SANITIZED_BUILD
  constexpr int kRuns = 3;
#else
  constexpr int kRuns = 50;
#endif
  for (int run = 0; run < kRuns; ++run) {
    auto dump = Dump();
    ASSERT_EQ(dump.status, 0) << dump.err;
    ASSERT_EQ(dump.err, "");
    auto verify = Verify(dump.out);
    ASSERT_EQ(verify.status, 0) << "run " << run << "\n" << verify.out << verify.err << dump.out.substr(0, 4000);
    ASSERT_EQ(verify.out, kAllPass);
    ASSERT_EQ(verify.err, "");
  }
}

// Flips one hex digit of a record's input at a byte offset (negative: from the end).
ordered_json Tampered(std::size_t record, long offset) {
  ordered_json recs = Records();
  std::string input = recs[record]["input"];
  // Two hex digits make a byte, so -10 lands at size - 20, the high digit of the tenth byte from
  // the end. The negative product wraps when added to the unsigned size, and the sum still comes
  // out right. The offset must lie inside the input.
  std::size_t at = offset >= 0 ? 2 * static_cast<std::size_t>(offset) : input.size() + 2 * offset;
  // A 0 becomes 1 and any other digit becomes 0, so the value changes while the text stays valid
  // hex of the same length.
  input[at] = input[at] == '0' ? '1' : '0';
  recs[record]["input"] = input;
  return recs;
}

// Every start-up table builds, whatever the back-end settings say, and both
// programs still do their work.
TEST(Pipeline, RunsUnderEveryBackendSetting) {
  const std::vector<std::vector<std::string>> envs = {
      {"CRYPTO_BACKEND=gpu", "GPU_DISABLE=1"},
      {"CRYPTO_BACKEND= NATIVE ", "GPU_DISABLE=Off"},
      {"CRYPTO_BACKEND=cuda", "GPU_DISABLE="},
  };
  for (const auto& env : envs) {
    // env sets the variables for the child alone, so the settings do not reach the other tests.
    std::vector<std::string> dump = {"/usr/bin/env"}, verify = {"/usr/bin/env"};
    dump.insert(dump.end(), env.begin(), env.end());
    verify.insert(verify.end(), env.begin(), env.end());
    dump.push_back(testutil::BinaryPath("bin/morvadump"));
    verify.push_back(testutil::BinaryPath("bin/morvaverify"));
    auto d = testutil::Run(dump);
    ASSERT_EQ(d.status, 0) << d.err;
    auto v = testutil::Run(verify, d.out);
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(v.out, kAllPass);
    EXPECT_EQ(v.err, "");
  }
}

TEST(Pipeline, TamperedRecordsFailWithTheirLines) {
  struct Case {
    std::string name;
    std::size_t record;
    long offset;
    std::string line;
  };
  // The offsets follow the input layouts: the hash starts at 1 + 1952 + 32 = 1985 for ostrel, 3 +
  // 32 + 2 = 37 for velquist, 8 for nimbrel and 8 + 65 = 73 for cggmp21. For nimbrel, 40 + 2048 +
  // 3 passes the header and one whole polynomial and hits the first coefficient of the second.
  const Case cases[] = {
      {"ostrel signature", 0, -10, "ostrel     VERIFY=FAIL err=Ostrel signature verification failed"},
      {"ostrel message hash", 0, 1985, "ostrel     VERIFY=FAIL err=Ostrel signature verification failed"},
      {"velquist signature", 1, -10, "velquist   VERIFY=FAIL err=<nil>"},
      {"velquist message hash", 1, 37, "velquist   VERIFY=FAIL err=<nil>"},
      {"nimbrel signature", 2, 40 + 2048 + 3, "nimbrel    VERIFY=FAIL err=<nil>"},
      {"nimbrel message hash", 2, 8, "nimbrel    VERIFY=FAIL err=<nil>"},
      {"cggmp21 signature s", 3, -5, "cggmp21    VERIFY=FAIL err=<nil>"},
      {"cggmp21 message hash", 3, 73, "cggmp21    VERIFY=FAIL err=<nil>"},
  };
  for (const auto& c : cases) {
    auto r = Verify(Tampered(c.record, c.offset).dump());
    EXPECT_EQ(r.status, 1) << c.name;
    // The other three records still print their own lines, so the expected one is searched for in
    // the output.
    EXPECT_NE(r.out.find(c.line + "\n"), std::string::npos) << c.name << "\n" << r.out;
    EXPECT_EQ(r.out.find("ALL KAT INPUTS"), std::string::npos) << c.name;
  }
}

TEST(Pipeline, SwappedPublicKeysFail) {
  // Keys from a second run under the first run's signatures.
  auto second = Dump();
  ASSERT_EQ(second.status, 0);
  ordered_json other = ordered_json::parse(second.out);
  ordered_json recs = Records();
  // Record 2, nimbrel, has no pubkey member to swap, so its line below still reports success.
  for (std::size_t i : {0u, 1u, 3u}) {
    std::string input = recs[i]["input"];
    const std::string oldKey = recs[i]["pubkey"], newKey = other[i]["pubkey"];
    // Both keys have the same length, so everything after the key keeps its offset and the layout
    // stays intact.
    input.replace(input.find(oldKey), oldKey.size(), newKey);
    recs[i]["input"] = input;
  }
  auto r = Verify(recs.dump());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "ostrel     VERIFY=FAIL err=Ostrel signature verification failed\n"
            "velquist   VERIFY=FAIL err=<nil>\n"
            "nimbrel    VERIFY=1 (real precompile accepted KAT input)\n"
            "cggmp21    VERIFY=FAIL err=<nil>\n");
}

TEST(Pipeline, BadDocumentsAndRecords) {
  struct Case {
    std::string name;
    std::string input;
    int status;
    std::string out;
    std::string errPrefix;
  };
  // The cuts below count hex digits: 80 leave the 40-byte header and no blob, 78 leave 39 bytes,
  // and dropping the last 2 takes one byte from coefficient 255 of the last polynomial, bTilde[7].
  std::string truncated = Records()[2]["input"];
  const Case cases[] = {
      {"empty array", "[]", 0, "ALL KAT INPUTS VERIFY AGAINST REAL PRECOMPILES\n", ""},
      {"null", "null", 1, "", "decode: json: cannot unmarshal null into value of type []katOut\n"},
      {"object", R"({"scheme":"ostrel"})", 1, "", "decode: json: cannot unmarshal object"},
      {"not JSON", "garbage", 1, "", "decode: "},
      {"empty input", "", 1, "", "decode: "},
      {"trailing garbage", "[] }{ not read", 0, "ALL KAT INPUTS VERIFY AGAINST REAL PRECOMPILES\n", ""},
      {"unknown scheme", R"([{"scheme":"Ostrel","input":"65"}])", 1, "unknown scheme Ostrel\n", ""},
      {"odd hex", R"([{"scheme":"ostrel","input":"650"}])", 1, "ostrel hex decode FAIL odd length hex string\n", ""},
      {"header only", R"([{"scheme":"nimbrel","input":")" + truncated.substr(0, 80) + R"("}])", 1,
       "nimbrel    VERIFY=FAIL err=invalid input: expected at least 4096 bytes, got 0\n", ""},
      {"cut inside header", R"([{"scheme":"nimbrel","input":")" + truncated.substr(0, 78) + R"("}])", 1,
       "nimbrel    VERIFY=FAIL err=invalid input: expected at least 40 bytes, got 39\n", ""},
      {"cut blob", R"([{"scheme":"nimbrel","input":")" + truncated.substr(0, truncated.size() - 2) + R"("}])", 1,
       "nimbrel    VERIFY=FAIL err=verification error: failed to deserialize signature components: deserialize "
       "bTilde[7]: failed to read coefficient 255: EOF\n",
       ""},
  };
  for (const auto& c : cases) {
    auto r = Verify(c.input);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_TRUE(r.err.starts_with(c.errPrefix)) << c.name << ": " << r.err;
    // Every text starts with an empty prefix, so these cases need stderr compared in full.
    if (c.errPrefix.empty()) {
      EXPECT_EQ(r.err, "") << c.name;
    }
  }
}

TEST(Pipeline, EveryRecordIsCheckedAfterAFailure) {
  ordered_json recs = Tampered(0, -10);
  // With the failing record first and a second cggmp21 record last, the five lines show that
  // checking goes on and that a scheme may occur twice.
  recs.push_back(Records()[3]);
  auto r = Verify(recs.dump());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "ostrel     VERIFY=FAIL err=Ostrel signature verification failed\n"
            "velquist   VERIFY=1 (real precompile accepted KAT input)\n"
            "nimbrel    VERIFY=1 (real precompile accepted KAT input)\n"
            "cggmp21    VERIFY=1 (real precompile accepted KAT input)\n"
            "cggmp21    VERIFY=1 (real precompile accepted KAT input)\n");
}

}  // namespace
}  // namespace zelo
