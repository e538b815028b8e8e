/*
 * Pins the parser's results and exact error messages, the override of single parts, and the table
 * that Init builds. Several expected values repeat the default version and the embedded table, so
 * a new release or protocol means changing them here too.
 */
#include <gtest/gtest.h>

#include "version/version.h"

namespace zelo::version {
namespace {

TEST(Parse, ReleasesAndErrors) {
  auto v = Parse("v1.22.75");
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, (Semantic{1, 22, 75}));
  EXPECT_EQ(v->String(), "v1.22.75");
  EXPECT_EQ(*Parse("v0.0.0"), (Semantic{0, 0, 0}));

  struct Case {
    std::string_view text, message;
    // Null where Parse passes on a number error, which has no named error to compare with.
    const Error* is;
  };
  const Case cases[] = {
      {"1.22.75", "missing required version prefix: \"1.22.75\"", &errMissingVersionPrefix},
      {"", "missing required version prefix: \"\"", &errMissingVersionPrefix},
      {"v1.22", "missing version numbers: expected 3 only got 2", &errMissingVersions},
      {"v", "missing version numbers: expected 3 only got 1", &errMissingVersions},
      // The third part keeps the further dot.
      {"v1.2.3.4", "failed to parse 1.2.3.4 as a version: parsing \"3.4\": invalid syntax", nullptr},
      {"v1.x.3", "failed to parse 1.x.3 as a version: parsing \"x\": invalid syntax", nullptr},
      {"v1..3", "failed to parse 1..3 as a version: parsing \"\": invalid syntax", nullptr},
      {"v1.2.99999999999", "failed to parse 1.2.99999999999 as a version: parsing \"99999999999\": value out of range",
       nullptr},
  };
  for (const auto& c : cases) {
    auto r = Parse(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().Message(), c.message);
    if (c.is) {
      EXPECT_TRUE(errors::Is(r.error(), *c.is)) << c.text;
    }
  }
}

TEST(LinkTexts, ReplaceTheirPart) {
  EXPECT_EQ(*WithLinkTexts("", "", ""), (Semantic{1, 22, 75}));
  EXPECT_EQ(*WithLinkTexts("2", "", "9"), (Semantic{2, 22, 9}));
  EXPECT_EQ(WithLinkTexts("", "x1", "").error().Message(), "invalid VersionMinor: x1");
}

TEST(Compatibility, TableAndRefusals) {
  Init();
  EXPECT_EQ(Current(), (Semantic{1, 22, 75}));
  EXPECT_EQ(CurrentApp().String(), "zelod/1.22.75");
  const auto& table = RPCChainVMProtocolCompatibility();
  // Protocols 16 to 42 are 27 numbers; 32 has no entry, which leaves 26.
  ASSERT_EQ(table.size(), 26u);
  EXPECT_EQ(table.begin()->first, 16u);
  EXPECT_EQ(table.rbegin()->first, static_cast<std::uint32_t>(RPCChainVMProtocol));
  EXPECT_FALSE(table.contains(32));
  // The current version has to stand last in its protocol's list, so raising the default patch
  // also needs a new table entry.
  EXPECT_EQ(table.at(42).back(), Current());

  // Refused in turn: a release without its v, a key that is no number, an array for the object, a
  // text for the list.
  EXPECT_FALSE(ParseCompatibility(R"({"1": ["1.2.3"]})"));
  EXPECT_FALSE(ParseCompatibility(R"({"x": ["v1.2.3"]})"));
  EXPECT_FALSE(ParseCompatibility(R"([])"));
  EXPECT_FALSE(ParseCompatibility(R"({"1": "v1.2.3"})"));
}

}  // namespace
}  // namespace zelo::version
