/*
 * Checks the text and JSON forms of an id, the lettered chains of both builds, and the id table
 * that Init fills. An Error that tests true means the parse was refused.
 */
#include <algorithm>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

#include "ids/ids.h"

namespace zelo::ids {
namespace {

TEST(ID, TextForms) {
  ID id;
  id.bytes[31] = 'C';
  EXPECT_FALSE(id.IsZero());
  EXPECT_TRUE(Empty.IsZero());
  EXPECT_EQ(id.Hex(), std::string(62, '0') + "43");
  ID back;
  EXPECT_FALSE(back.UnmarshalJSON(id.MarshalJSON()));
  EXPECT_EQ(back, id);
  // Two digits are too few and the JSON form needs quotes, so both parses fail.
  EXPECT_TRUE(back.UnmarshalText("43"));
  EXPECT_TRUE(back.UnmarshalJSON("43"));
}

TEST(Builds, LetteredChainsDifferInThreeLetters) {
  std::set<char> a, b, diff;
  for (const auto& c : Chains(Build::kPrecompile)) a.insert(c.letter);
  for (const auto& c : Chains(Build::kCustody)) b.insert(c.letter);
  EXPECT_EQ(a.size(), 13u);
  EXPECT_EQ(b.size(), 12u);
  std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(diff, diff.end()));
  // T and Z are in the first set only and Y in the second only, which makes three.
  EXPECT_EQ(diff.size(), 3u);
  EXPECT_EQ(Chains(Build::kPrecompile)[0].letter, kPlatformLetter);
  EXPECT_EQ(Chains(Build::kCustody)[0].letter, kPlatformLetter);
}

TEST(Init, ChainIDsAreZeroBytesAndTheLetter) {
  Init();
  ASSERT_EQ(ChainIDs().size(), 13u);
  for (const ChainID& c : ChainIDs()) {
    for (int i = 0; i < 31; ++i) ASSERT_EQ(c.id.bytes[i], 0);
    EXPECT_EQ(c.id.bytes[31], static_cast<std::uint8_t>(c.letter));
    EXPECT_EQ(ChainIDOf(c.letter), c.id);
  }
  EXPECT_EQ(ChainIDOf('Y'), Empty);  // a custody-build letter
}

}  // namespace
}  // namespace zelo::ids
