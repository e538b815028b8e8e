/*
 * Tests the SP 800-185 encodings and hashes in three stages: short encodings written out by hand,
 * published sample values, and generated inputs compared with a second implementation. For the
 * last stage all requests are collected first and sent to the oracle in one batch. Its answer
 * lines are then matched to the cases by position, so the order of the cases must not change in
 * between.
 */
#include "mlwe/transcript/transcript.h"

#include <random>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testutil/testutil.h"

namespace zelo::transcript {
namespace {

using testutil::Unhex;

// The upper end is excluded: Range(0, 4) is the bytes 00 01 02 03.
Bytes Range(int from, int to) {
  Bytes b;
  for (int i = from; i < to; ++i) b.push_back(static_cast<std::uint8_t>(i));
  return b;
}

TEST(Encodings, StandardForms) {
  // Zero still takes one value byte, so its encoding is the count 01 followed by 00.
  EXPECT_EQ(LeftEncode(0), Unhex("0100"));
  EXPECT_EQ(LeftEncode(136), Unhex("0188"));
  EXPECT_EQ(LeftEncode(256), Unhex("020100"));
  EXPECT_EQ(LeftEncode(~std::uint64_t{0}), Unhex("08ffffffffffffffff"));
  EXPECT_EQ(RightEncode(0), Unhex("0001"));
  EXPECT_EQ(RightEncode(256), Unhex("010002"));
  EXPECT_EQ(EncodeString({}), Unhex("0100"));
  // The length is counted in bits: two bytes are 16 bits, written as 01 10 before the data.
  EXPECT_EQ(EncodeString(Unhex("abcd")), Unhex("0110abcd"));
}

TEST(Encodings, BytePadLengths) {
  // The encoded width 01 88 takes two bytes, so 134 more fill a block of 136 exactly and no
  // padding is added. One byte more makes 137, which is padded to 272.
  EXPECT_EQ(BytePad(Bytes(134, 7), 136).size(), 136u);
  EXPECT_EQ(BytePad(Bytes(135, 7), 136).size(), 272u);
  Bytes padded = BytePad(EncodeString({}), 136);  // KMAC's block for an empty key
  // 01 88 is the encoded width 136 and 01 00 is the encoded empty string; zeros fill the rest of
  // the block.
  Bytes want = Unhex("01880100");
  want.resize(136, 0);
  EXPECT_EQ(padded, want);
}

// The sample values NIST publishes for SP 800-185 (512-bit outputs).
TEST(Sp800185, NistSamples) {
  // The inputs are 4 and 200 counting bytes and a 32-byte key, 40 to 5f. At 200 bytes the message
  // is longer than one 136-byte block.
  Bytes d4 = Range(0, 4), d200 = Range(0, 200), key = Range(0x40, 0x60);
  EXPECT_EQ(base::Hex(CShake256("", "Email Signature", d4, 64)),
            "d008828e2b80ac9d2218ffee1d070c48b8e4c87bff32c9699d5b6896eee0edd164020e2be0560858d9c00c037e34a969"
            "37c561a74c412bb4c746469527281c8c");
  EXPECT_EQ(base::Hex(CShake256("", "Email Signature", d200, 64)),
            "07dc27b11e51fbac75bc7b3c1d983e8b4b85fb1defaf218912ac86430273091727f42b17ed1df63e8ec118f04b23633c"
            "1dfb1574c8fb55cb45da8e25afb092bb");
  EXPECT_EQ(base::Hex(KMAC256(key, d4, 64, "My Tagged Application")),
            "20c570c31346f703c9ac36c61c03cb64c3970d0cfc787e9b79599d273a68d2f7f69d4cc3de9d104a351689f27cf6f595"
            "1f0103f33f4f24871024d9c27773a8dd");
  EXPECT_EQ(base::Hex(KMAC256(key, d200, 64, "")),
            "75358cf39e41494e949707927cee0af20a3ff553904c86b08f21cc414bcfd691589d27cf5e15369cbbff8b9a4c2eb178"
            "00855d0235ff635da82533ec6b759b69");
  // Key, message and length are those of the check before, so only the customization string
  // accounts for the different output.
  EXPECT_EQ(base::Hex(KMAC256(key, d200, 64, "My Tagged Application")),
            "b58618f71f92e1d56c1b8c55ddd7cd188b97b4ca4d99831eb2699a837da2e4d970fbacfde50033aea585f1a2708510c3"
            "2d07880801bd182898fe476876fc8965");
  Bytes t1 = Range(0, 3), t2 = Range(0x10, 0x16), t3 = Range(0x20, 0x29);
  // The views point into t1, t2 and t3 and do not own the bytes, so those must stay alive and
  // unchanged while the arrays are used.
  ByteView two[] = {t1, t2}, three[] = {t1, t2, t3};
  EXPECT_EQ(base::Hex(TupleHash256(two, 64, "")),
            "cfb7058caca5e668f81a12a20a2195ce97a925f1dba3e7449a56f82201ec607311ac2696b1ab5ea2352df1423bde7bd4"
            "bb78c9aed1a853c78672f9eb23bbe194");
  EXPECT_EQ(base::Hex(TupleHash256(two, 64, "My Tuple App")),
            "147c2191d5ed7efd98dbd96d7ab5a11692576f5fe2a5065f3e33de6bba9f3aa1c4e9a068a289c61c95aab30aee1e410b"
            "0b607de3620e24a4e3bf9852a1d4367e");
  EXPECT_EQ(base::Hex(TupleHash256(three, 64, "My Tuple App")),
            "45000be63f9b6bfd89f54717670f69a9bc763591a4f05c50d68891a744bcc6e7d6d5b5e82c018da999ed35b0bb49c967"
            "8e526abd8e85c13ed254021db9e790ce");
}

TEST(Sp800185, EdgeForms) {
  // With N and S empty cSHAKE256 is SHAKE256.
  EXPECT_EQ(base::Hex(CShake256("", "", {}, 32)),
            "46b9dd2b0ba88d13233b3feb743eeb243fcd52ea62b81b82b50c27646ed5762f");
  EXPECT_TRUE(CShake256("", "x", {}, 0).empty());
  EXPECT_EQ(KMAC256({}, {}, 17, "").size(), 17u);
  // Each part carries its own length, so regrouping the bytes changes the hash.
  Bytes ab = {'a', 'b'}, c = {'c'}, a = {'a'}, bc = {'b', 'c'};
  // Both tuples join to the same bytes "abc" and differ only in where the parts divide.
  ByteView x[] = {ab, c}, y[] = {a, bc};
  EXPECT_NE(TupleHash256(x, 32, ""), TupleHash256(y, 32, ""));
  // An empty tuple hashes right_encode(L) alone.
  EXPECT_EQ(TupleHash256({}, 32, "S"), CShake256("TupleHash", "S", RightEncode(256), 32));
}

// Random inputs, keys longer than a block (the scheme's KMAC keys reach 14,456
// bytes), empty keys, parts and messages, checked against @noble/hashes.
TEST(Sp800185, MatchesNoble) {
  // The fixed seed gives the same inputs on each run, so a mismatch can be reproduced.
  std::mt19937_64 rng(4);
  auto random = [&](std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
  };
  struct Case {
    nlohmann::json request;
    Bytes ours;
  };
  std::vector<Case> cases;
  // 135, 136 and 137 lie just below, at and just above the block size, where mistakes in padding
  // would show.
  const std::size_t lens[] = {0, 1, 135, 136, 137, 1000, 14456};
  // 137 output bytes are one more than a block supplies, so the sponge has to be squeezed past its
  // first block.
  const std::size_t outs[] = {1, 32, 137};
  for (std::size_t i = 0; i < std::size(lens); ++i) {
    std::size_t out = outs[i % 3];
    std::string s = i % 2 ? "NIMBREL-MAC-v1" : "";
    // Offsetting the message index by three pairs unlike lengths: the empty key meets a message of
    // 136 bytes, and the key of 137 bytes meets an empty message.
    Bytes key = random(lens[i]), msg = random(lens[(i + 3) % std::size(lens)]);
    cases.push_back({{{"fn", "kmac256"}, {"key", base::Hex(key)}, {"msg", base::Hex(msg)}, {"S", s}, {"dkLen", out}},
                     KMAC256(key, msg, out, s)});
    cases.push_back({{{"fn", "cshake256"}, {"N", ""}, {"S", "NIMBREL-HU-v1"}, {"msg", base::Hex(msg)}, {"dkLen", out}},
                     CShake256("", "NIMBREL-HU-v1", msg, out)});
    std::vector<Bytes> parts;
    // Round i has i parts, so the first round hashes an empty tuple. The remainder keeps parts
    // below 300 bytes: 1000 becomes 100 and 14456 becomes 56. Length 0 remains, so empty parts
    // occur as well.
    for (std::size_t k = 0; k < i; ++k) parts.push_back(random(lens[(i + k) % std::size(lens)] % 300));
    // The views refer to the buffers in parts, which must not change before TupleHash256 has run.
    std::vector<ByteView> views(parts.begin(), parts.end());
    nlohmann::json hex = nlohmann::json::array();
    for (const Bytes& p : parts) hex.push_back(base::Hex(p));
    cases.push_back({{{"fn", "tuplehash256"}, {"parts", hex}, {"S", s}, {"dkLen", out}}, TupleHash256(views, out, s)});
  }
  std::string input;
  // Each request is one line of JSON. dump() without an indent writes no line breaks, so a newline
  // can separate the requests.
  for (const Case& c : cases) input += c.request.dump() + "\n";
  auto got = testutil::Oracle("sp800185.mjs", {}, input);
  if (!got) GTEST_SKIP() << "Node.js is missing";
  std::istringstream lines(*got);
  for (const Case& c : cases) {
    std::string line;
    // Stops at the first missing answer, since without its line a case has nothing to be compared
    // with.
    ASSERT_TRUE(std::getline(lines, line));
    // The request is cut to 120 characters in the failure message, because a key of 14456 bytes
    // alone takes 28912 hex digits.
    EXPECT_EQ(base::Hex(c.ours), line) << c.request.dump().substr(0, 120);
  }
}

}  // namespace
}  // namespace zelo::transcript
