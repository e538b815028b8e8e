/*
 * Tests the program that writes the KAT records, from the bytes of one polynomial up to its whole
 * JSON output. The first test calls serializePoly directly on chosen ring values. The others go
 * through DumpOnce, which starts the built binary and parses what it prints, so that binary must
 * exist before they run. Sizes, layouts and message hashes are compared with fixed values, while
 * keys and signatures, new in each run, are checked by length and by comparing two runs.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "precompile/cmd/morvadump/kat.h"
#include "precompile/wire/wire.h"
#include "testutil/testutil.h"

namespace zelo::morvadump {
namespace {

using nlohmann::ordered_json;
using testutil::Unhex;

// The checks are EXPECT ones because gtest's ASSERT macros do not compile in a function that
// returns a value. A failed check does not stop the helper, and output that is not JSON makes
// parse throw.
ordered_json DumpOnce() {
  auto r = testutil::Run({testutil::BinaryPath("bin/morvadump")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.ends_with("}\n]\n"));
  return ordered_json::parse(r.out);
}

// Reads word i of polynomial poly, each polynomial being 256 words of 8 bytes, or 2048 bytes. Poly
// 1, i 2 starts at 2048 + 16 = 2064. The caller must keep the whole word inside the blob.
std::uint64_t Coefficient(ByteView blob, std::size_t poly, std::size_t i) {
  std::uint64_t v = 0;
  for (std::size_t k = 0; k < 8; ++k) v = v << 8 | blob[poly * 2048 + 8 * i + k];
  return v;
}

// Each coefficient goes out reduced below its ring's modulus as an 8-byte big-endian
// word: values at and above the modulus (the 2^18 that rounding can leave in the
// key, a word of all ones) wrap as integers below the modulus would.
TEST(Morvadump, PolynomialWordsAreReducedBigEndian) {
  auto params = nimbrel::threshold::NewParams().value();
  struct Case {
    const ring::Ring* r;
    std::uint64_t x, want;
  } cases[] = {
      {params->RXi.get(), 1u << 18, 0},
      {params->RXi.get(), (1u << 18) - 1, (1u << 18) - 1},
      {params->RXi.get(), ~std::uint64_t{0}, (1u << 18) - 1},
      {params->RNu.get(), (1u << 19) + 7, 7},
      {params->R.get(), 281474976729601, 0},
      {params->R.get(), 281474976729600, 281474976729600},
      {params->R.get(), ~std::uint64_t{0}, ~std::uint64_t{0} % 281474976729601},
  };
  for (const Case& c : cases) {
    ring::Poly p = c.r->NewPoly();
    p.Coeffs[0][0] = c.x;
    p.Coeffs[0][255] = c.x;
    // One byte already in the buffer shows that serializePoly appends: the result must be 1 + 2048
    // bytes long, and the reads below skip that byte.
    Bytes buf = {0xAA};
    ASSERT_FALSE(serializePoly(buf, *c.r, p));
    ASSERT_EQ(buf.size(), 1u + 2048);
    EXPECT_EQ(Coefficient(ByteView(buf).subspan(1), 0, 0), c.want) << c.x;
    EXPECT_EQ(Coefficient(ByteView(buf).subspan(1), 0, 255), c.want) << c.x;
    EXPECT_EQ(Coefficient(ByteView(buf).subspan(1), 0, 1), 0u);
  }
}

TEST(Morvadump, RecordsHaveTheirMembersLayoutsAndFixedHashes) {
  const ordered_json recs = DumpOnce();
  ASSERT_TRUE(recs.is_array());
  ASSERT_EQ(recs.size(), 4u);

  struct Want {
    std::string scheme, address, context, mode;
    std::vector<std::string> members;
    std::size_t inputSize, pubkeySize, sigSize;
  };
  // Input sizes are the sums of their parts: 1 + 1952 + 32 + 32 + 3309 = 5326, 3 + 32 + 2 + 32 +
  // 7856 = 7925, 8 + 32 + 163840 = 163880 and 8 + 65 + 32 + 65 = 170. An empty mode or a zero
  // pubkeySize marks a record without that member.
  const Want want[] = {
      {"ostrel", std::string(wire::OstrelAddressHex), std::string(wire::OstrelContext), "0x65",
       {"scheme", "address", "context", "mode", "pubkey", "sig", "msgHash", "input"}, 5326, 1952, 3309},
      {"velquist", std::string(wire::VelquistAddressHex), std::string(wire::VelquistContext), "0x00",
       {"scheme", "address", "context", "mode", "pubkey", "sig", "msgHash", "input"}, 7925, 32, 7856},
      {"nimbrel", std::string(wire::NimbrelAddressHex), std::string(wire::NimbrelDomainLabel), "",
       {"scheme", "address", "context", "threshold", "parties", "sig", "msgHash", "input"}, 163880, 0, 163840},
      {"cggmp21", std::string(wire::CGGMP21AddressHex), "", "",
       {"scheme", "address", "context", "threshold", "parties", "pubkey", "sig", "msgHash", "input"}, 170, 65, 65},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& rec = recs[i];
    const auto& w = want[i];
    std::vector<std::string> members;
    for (const auto& [key, value] : rec.items()) members.push_back(key);
    EXPECT_EQ(members, w.members) << w.scheme;
    EXPECT_EQ(rec["scheme"], w.scheme);
    EXPECT_EQ(rec["address"], w.address);
    EXPECT_EQ(rec["context"], w.context);
    if (!w.mode.empty()) {
      EXPECT_EQ(rec["mode"], w.mode);
    }
    if (rec.contains("threshold")) {
      EXPECT_EQ(rec["threshold"], 2);
      EXPECT_EQ(rec["parties"], 3);
    }
    const Bytes input = Unhex(rec["input"].get<std::string>());
    EXPECT_EQ(input.size(), w.inputSize) << w.scheme;
    EXPECT_EQ(Unhex(rec["sig"].get<std::string>()).size(), w.sigSize) << w.scheme;
    if (w.pubkeySize) {
      EXPECT_EQ(Unhex(rec["pubkey"].get<std::string>()).size(), w.pubkeySize) << w.scheme;
    }
  }

  // Message hashes are fixed; the inputs carry them where the layouts say.
  // SHA-256 of "safe-ostrel KAT message", "safe-velquist KAT message" and
  // "safe-cggmp21 KAT message" (sha256sum).
  EXPECT_EQ(recs[0]["msgHash"], "af1aa67f6f22f9480fb02f3c4b0784f9b0197a3a3929120de95df89cb4a9f5fc");
  EXPECT_EQ(recs[1]["msgHash"], "98a7b26f9729be29fb78f511cfd76befa27c32f17b13739049179dfe456ff7b6");
  EXPECT_EQ(recs[3]["msgHash"], "a13cdcc607f1ff6a8e6e9aea2b42e0ca3c84a7c985fbb190da44f4d774878887");
  const Bytes ostrel = Unhex(recs[0]["input"].get<std::string>());
  EXPECT_EQ(ostrel[0], 0x65);
  // After the mode byte and the 1952-byte key, a 32-byte word holds 0x20, the length of the hash
  // that starts at 1985.
  EXPECT_EQ(base::Hex(ByteView(ostrel).subspan(1953, 32)), std::string(62, '0') + "20");
  const Bytes velquist = Unhex(recs[1]["input"].get<std::string>());
  EXPECT_EQ(base::Hex(ByteView(velquist).subspan(0, 3)), "000020");
  EXPECT_EQ(base::Hex(ByteView(velquist).subspan(35, 2)), "0020");
  const Bytes nimbrel = Unhex(recs[2]["input"].get<std::string>());
  EXPECT_EQ(base::Hex(ByteView(nimbrel).subspan(0, 8)), "0000000200000003");
  EXPECT_EQ(base::Hex(ByteView(nimbrel).subspan(8, 32)), recs[2]["msgHash"]);
  // This msgHash is the text itself and no digest: 15 bytes give 30 hex digits, and 34 zeros fill
  // them up to 64.
  EXPECT_EQ(recs[2]["msgHash"], base::Hex(base::AsBytes("nimbrel-kat-msg")) + std::string(34, '0'));
  const Bytes cggmp = Unhex(recs[3]["input"].get<std::string>());
  // The ninth byte, 04, is already the first of the 65-byte key, so the next slice starts at 8.
  EXPECT_EQ(base::Hex(ByteView(cggmp).subspan(0, 9)), "000000020000000304");
  EXPECT_EQ(base::Hex(ByteView(cggmp).subspan(8, 65)), recs[3]["pubkey"]);

  // Every coefficient lies below its ring's modulus: Q for c, z and A, 2^19 for
  // Delta, 2^18 for bTilde.
  const ByteView blob = ByteView(nimbrel).subspan(40);
  const std::uint64_t q = (std::uint64_t{1} << 48) + 18945;
  for (std::size_t p = 0; p < 80; ++p) {
    // The blob is 80 polynomials of 2048 bytes: 8 to 15 are Delta, 72 to 79 bTilde, and the rest
    // use Q. The comparison is strict, so a 2^18 left unreduced in bTilde fails.
    const std::uint64_t bound = p >= 72 ? 1u << 18 : (p >= 8 && p < 16) ? 1u << 19 : q;
    for (std::size_t i = 0; i < 256; ++i) ASSERT_LT(Coefficient(blob, p, i), bound) << p << " " << i;
  }
}

TEST(Morvadump, TwoRunsDifferButShareTheirMessageHashes) {
  const ordered_json a = DumpOnce(), b = DumpOnce();
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NE(a[i]["input"], b[i]["input"]) << i;
    EXPECT_NE(a[i]["sig"], b[i]["sig"]) << i;
    EXPECT_EQ(a[i]["msgHash"], b[i]["msgHash"]) << i;
    if (a[i].contains("pubkey")) {
      EXPECT_NE(a[i]["pubkey"], b[i]["pubkey"]) << i;
    }
  }
}

}  // namespace
}  // namespace zelo::morvadump
