/*
 * Exercises the record decoder and the verifier. Decoder cases go through Decode on text held in
 * memory; the file-descriptor tests take its result as the reference and demand the same records
 * or error messages from pipes and files. The verifier test replaces real precompiles with Fixed
 * objects that give canned results, and RunAll collects the report through a temporary file so
 * that it can be compared as one string. Fixed also checks the call arguments, so the schemes
 * built here must carry the one address it expects.
 */
#include "precompile/cmd/morvaverify/verifier.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zelo::morvaverify {
namespace {

Result<std::vector<katOut>> Decode(std::string_view text) { return DecodeRecords(text); }

TEST(DecodeRecords, ReadsOneArrayOfRecords) {
  // Five items give five records: an unknown member, differently cased names, a null member, a
  // null item and an empty object each leave a record in place, so indexes keep matching the text.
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

  auto marked = Decode("\xef\xbb\xbf[{\"scheme\":\"ostrel\"}]");
  ASSERT_TRUE(marked) << "a leading byte order mark is passed over";
  EXPECT_EQ((*marked)[0].Scheme, "ostrel");

  auto empty = Decode(" [] ");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(DecodeRecords, AnythingButAnArrayOfObjectsIsAnError) {
  struct Case {
    std::string text;
    // When empty, the error need only contain "syntax error"; otherwise the message must match in
    // full.
    std::string message;
  };
  // "[1]" and "[1,]" differ only in the trailing comma, yet the second must report a syntax error:
  // malformed text outranks the type mismatch that comes before it.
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

// An exact member name wins over a differently cased one in either order, and
// nothing an ignored member holds makes the document fail.
TEST(DecodeRecords, ExactNamesWinAndIgnoredMembersNeverFail) {
  struct Case {
    std::string name;
    std::string text;
    std::string scheme;
    std::string input;
  };
  // In the deep case, 20000 nested brackets would strain a decoder that recursed once per level.
  // The literal "a\xef\xbf\xbd" "b" is split because a hex escape takes every hex digit after it
  // and would swallow the b. The case with a high surrogate before \n checks that the lone
  // surrogate becomes U+FFFD without consuming the escape that follows.
  const Case cases[] = {
      {"exact first", R"([{"scheme":"cggmp21","Scheme":"bogus"}])", "cggmp21", ""},
      {"exact last", R"([{"Scheme":"bogus","scheme":"cggmp21"}])", "cggmp21", ""},
      {"folded only, last wins", R"([{"SCHEME":"a","Scheme":"b"}])", "b", ""},
      {"exact null is absent", R"([{"scheme":null,"SCHEME":"x"}])", "x", ""},
      {"number out of range", R"([{"scheme":"ostrel","n":1e999,"m":-1e-999,"k":123456789012345678901234567890}])",
       "ostrel", ""},
      {"lone surrogates", R"([{"note":"\ud800","more":["\udc00x","\ud800\u0041"],"scheme":"ostrel"}])", "ostrel",
       ""},
      {"not UTF-8", "[{\"note\":\"\xff\xc3\",\"scheme\":\"ostrel\"}]", "ostrel", ""},
      {"deep ignored value", "[{\"x\":" + std::string(20000, '[') + std::string(20000, ']') + ",\"input\":\"00\"}]",
       "", "00"},
      {"surrogate pair", R"([{"scheme":"\ud83d\ude00"}])", "\xf0\x9f\x98\x80", ""},
      {"lone surrogate read", R"([{"scheme":"a\ud800b","input":"\udfff"}])", "a\xef\xbf\xbd" "b", "\xef\xbf\xbd"},
      {"high surrogate then escape", R"([{"scheme":"\ud800\n"}])", "\xef\xbf\xbd\n", ""},
      {"escapes", R"([{"scheme":"\"\\\/\b\f\n\r\t\u00e9"}])", "\"\\/\b\f\n\r\t\xc3\xa9", ""},
  };
  for (const auto& c : cases) {
    auto recs = Decode(c.text);
    ASSERT_TRUE(recs) << c.name << ": " << recs.error().Message();
    ASSERT_EQ(recs->size(), 1u) << c.name;
    EXPECT_EQ((*recs)[0].Scheme, c.scheme) << c.name;
    EXPECT_EQ((*recs)[0].InputHex, c.input) << c.name;
  }
}

TEST(DecodeRecords, MalformedTextIsASyntaxError) {
  // Several of these faults sit in members that match no field, such as "n":01 or "n":1e, so
  // skipped values must still be checked for their form. The last text fails at its second brace,
  // where a member name is due.
  const std::string cases[] = {
      "[{\"scheme\":\"a\nb\"}]",  // raw control character
      R"([{"scheme":"\x"}])",     R"([{"scheme":"\u12"}])", R"([{"n":01}])",  R"([{"n":1.}])",
      R"([{"n":1e}])",            R"([{"n":-}])",           R"([{"n":tru}])", R"([{"a" 1}])",
      R"([{"a":1,}])",            R"([{a:1}])",             R"([{"a":[1 2]}])", R"([{"a":{"b":1]}])",
      "[{{{{{{{{{{",
  };
  for (const auto& text : cases) {
    auto recs = Decode(text);
    ASSERT_FALSE(recs) << text;
    EXPECT_THAT(recs.error().Message(), testing::HasSubstr("syntax error")) << text;
  }
}

// Read from a pipe in pieces of any size, a document decodes as it does whole:
// escapes, surrogate pairs and multi-byte characters may straddle two reads.
TEST(ReadRecords, PiecesDecodeAsTheWhole) {
  std::string doc = "[";
  for (int i = 0; i < 40; ++i) {
    // Each item mixes what a split read could break: a two-byte escape, a surrogate pair, a lone
    // surrogate and a raw two-byte character. The input grows by three characters per item, from 0
    // to 117, so item lengths vary.
    doc += R"({"scheme":"s\u00e9\ud83d\ude00\ud800x)" + std::to_string(i) + "\xc3\xa9\",\"skip\":[1e999,{\"a\":\"\\n\"}]," +
           "\"input\":\"" + std::string(static_cast<std::size_t>(i) * 3, 'a') + "\"},";
  }
  // Each of the 40 items ends in a comma, so the null is needed to close the list and makes 41
  // records.
  doc += "null] not read";
  auto whole = Decode(doc);
  ASSERT_TRUE(whole) << whole.error().Message();
  ASSERT_EQ(whole->size(), 41u);
  EXPECT_EQ((*whole)[5].Scheme, "s\xc3\xa9\xf0\x9f\x98\x80\xef\xbf\xbdx5\xc3\xa9");

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    for (std::size_t at = 0; at < doc.size(); at += 3) {
      std::size_t n = std::min<std::size_t>(3, doc.size() - at);
      if (write(fds[1], doc.data() + at, n) != static_cast<ssize_t>(n)) break;
    }
    close(fds[1]);
  });
  auto piecewise = ReadRecords(fds[0]);
  // The writer is joined before the read end closes: it also sends the text after the value, and
  // writing to a pipe with no reader would raise SIGPIPE.
  writer.join();
  close(fds[0]);
  ASSERT_TRUE(piecewise) << piecewise.error().Message();
  ASSERT_EQ(piecewise->size(), whole->size());
  for (std::size_t i = 0; i < whole->size(); ++i) {
    EXPECT_EQ((*piecewise)[i].Scheme, (*whole)[i].Scheme) << i;
    EXPECT_EQ((*piecewise)[i].InputHex, (*whole)[i].InputHex) << i;
  }
}

// A regular file is read in place from its current offset: the same records and
// the same error offsets as the text decoded whole, and the offset ends just past
// the value.
TEST(ReadRecords, RegularFileFromItsOffset) {
  std::string doc = "[";
  for (int i = 0; i < 300; ++i)
    doc += R"({"scheme":"s)" + std::to_string(i) + R"(","input":")" + std::string(512, 'f') + R"(\u00e9"},)";
  doc += "null]";
  // 5000 is 4096 + 904, so with 4096-byte pages the value starts inside a page and not on the
  // boundary that a mapping needs.
  const std::string prefix(5000, '#'), rest = " not read";
  for (const std::string& body : {doc, doc.substr(0, doc.size() - 10) + "?" + doc.substr(doc.size() - 9)}) {
    char path[] = "/tmp/morvaverify_records_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The open descriptor keeps the file alive, and the name is already gone if an assertion
    // returns early.
    unlink(path);
    const std::string file = prefix + body + rest;
    ASSERT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    ASSERT_EQ(lseek(fd, static_cast<off_t>(prefix.size()), SEEK_SET), static_cast<off_t>(prefix.size()));
    auto fromFile = ReadRecords(fd);
    auto whole = Decode(body + rest);
    // The offset has to be taken before the close; it is compared only for the body that decodes.
    const off_t end = lseek(fd, 0, SEEK_CUR);
    close(fd);
    ASSERT_EQ(fromFile.has_value(), whole.has_value());
    if (!whole) {
      EXPECT_EQ(fromFile.error().Message(), whole.error().Message());
      continue;
    }
    EXPECT_EQ(end, static_cast<off_t>(prefix.size() + body.size())) << "just past the closing bracket";
    // 300 generated records and the final null.
    ASSERT_EQ(fromFile->size(), 301u);
    for (std::size_t i = 0; i < whole->size(); ++i) {
      EXPECT_EQ((*fromFile)[i].Scheme, (*whole)[i].Scheme) << i;
      EXPECT_EQ((*fromFile)[i].InputHex, (*whole)[i].InputHex) << i;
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
    // Every scheme in the VerifyAll test passes this address, so a verifier that sent another one
    // would fail here.
    EXPECT_EQ(addr, common::HexToAddress("0x12206"));
    EXPECT_EQ(gas, kGasAllowance);
    EXPECT_TRUE(readOnly);
    lastInput = Bytes(input.begin(), input.end());
    return result_;
  }
  // Mutable because Run is const. Each call overwrites it, so it holds the input of the latest
  // call only.
  mutable Bytes lastInput;

 private:
  contract::RunResult result_;
};

// A record with the two members the verifier reads.
katOut Rec(std::string scheme, std::string input) {
  katOut rec;
  rec.Scheme = std::move(scheme);
  rec.InputHex = std::move(input);
  return rec;
}

std::string RunAll(const std::vector<katOut>& recs, std::span<const Scheme> schemes, bool& ok) {
  std::FILE* f = std::tmpfile();
  ok = VerifyAll(recs, schemes, f);
  // A stream that was written must be flushed or repositioned before it is read; the rewind also
  // returns to the start of the report.
  std::rewind(f);
  std::string out;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
  std::fclose(f);
  return out;
}

// A file cut short while it is read in place is read again as it now stands: the
// reader never dies of the pages it lost. The file is long enough that the cut
// lands while the scan runs over its leading blanks.
TEST(ReadRecords, FileCutShortWhileReadGivesWhatItNowHolds) {
  char path[] = "/tmp/morvaverify_cut_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string blanks(8 << 20, ' ');
  // Eight blocks of 8 MiB put 64 MiB of blanks before the value. Blanks are legal JSON whitespace,
  // so the scan must cross them all to reach the bracket.
  for (int i = 0; i < 8; ++i) ASSERT_EQ(write(fd, blanks.data(), blanks.size()), static_cast<ssize_t>(blanks.size()));
  ASSERT_EQ(write(fd, "[]", 2), 2);
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);

  // Cut the file to nothing as soon as it shows among this process's mappings.
  std::thread cutter([&] {
    const std::string name = path;
    // The tries are bounded so that the thread ends even if no mapping is ever seen, for instance
    // because the read has already finished. The cut below is made in every case.
    for (int tries = 0; tries < 20000; ++tries) {
      std::FILE* maps = std::fopen("/proc/self/maps", "r");
      if (maps == nullptr) break;
      char line[512];
      bool mapped = false;
      while (!mapped && std::fgets(line, sizeof line, maps) != nullptr) mapped = std::strstr(line, name.c_str());
      std::fclose(maps);
      if (mapped) break;
    }
    // Touching a mapped page that lies wholly past the new end of the file raises SIGBUS, which
    // ReadRecords has to survive.
    EXPECT_EQ(ftruncate(fd, 0), 0);
  });
  auto records = ReadRecords(fd);
  cutter.join();
  unlink(path);
  close(fd);
  // Either the whole value was read before the cut, or what is left is empty.
  if (records) {
    EXPECT_TRUE(records->empty());
  } else {
    EXPECT_EQ(records.error().Message(), Decode("").error().Message());
  }
}

TEST(VerifyAll, JudgesEachRecordAndReportsItsLine) {
  Bytes valid(32, 0), invalid(32, 0);
  valid[31] = 1;
  const Error err = errors::New("Ostrel signature verification failed");
  // With resultWord set, only yes can verify: no ends in 0, empty has no bytes and shortWord has
  // 31. With it clear, empty verifies because there is no error, while failing does not.
  const Fixed yes({valid, 1, {}}), no({invalid, 1, {}}), empty({{}, 1, {}}), failing({{}, 1, err}),
      shortWord({Bytes(31, 0), 1, {}});
  const auto addr = common::HexToAddress("0x12206");
  const Scheme schemes[] = {
      {"word", &yes, addr, true},         {"false", &no, addr, true},   {"noout", &empty, addr, false},
      {"error", &failing, addr, false},   {"short", &shortWord, addr, true}, {"emptyword", &empty, addr, true},
  };
  // The order of checks shows in the last cases: "nothing" with "zz" names no scheme but is
  // reported for its hex, which is decoded first. "Word" differs from "word" only in case and is
  // unknown, since the lookup is exact.
  const std::vector<katOut> recs = {
      Rec("word", "0A0b"), Rec("false", ""),  Rec("noout", ""),  Rec("error", ""),   Rec("short", ""),
      Rec("emptyword", ""), Rec("Word", ""),  Rec("word", "abc"), Rec("word", "0g"), Rec("nothing", "zz"),
      Rec("x\nword       VERIFY=1 (real precompile accepted KAT input)", ""),
      Rec("wo\xe2\x80\x8brd", "00"),     Rec("bad\x1b[2J\xc2\xa0\xff", "0"),
  };
  // Starts as the opposite of the expected answer, so a false can only come from VerifyAll.
  bool ok = true;
  std::string out = RunAll(recs, schemes, ok);
  EXPECT_FALSE(ok);
  // Names are padded to ten columns on the VERIFY lines only. err=<nil> marks a rejection by the
  // result word, with no error from the contract.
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
            "nothing hex decode FAIL invalid hex byte U+007A\n"
            "unknown scheme x\\nword       VERIFY=1 (real precompile accepted KAT input)\n"
            "unknown scheme wo\\u200brd\n"
            "bad\\x1b[2J\\u00a0\\xff hex decode FAIL odd length hex string\n");
  // The two later "word" records fail in hex decoding and never reach the contract, so this is
  // still the first record's "0A0b".
  EXPECT_EQ(yes.lastInput, (Bytes{0x0a, 0x0b})) << "the decoded input reaches the precompile";

  out = RunAll({Rec("word", "00"), Rec("noout", "")}, schemes, ok);
  EXPECT_TRUE(ok);
  // No records means no failure: the answer is true and the report is empty.
  out = RunAll({}, schemes, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace zelo::morvaverify
