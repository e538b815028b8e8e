/*
 * Tests for Set's length, membership and JSON form. Text goes in through UnmarshalJSON, whose
 * result is true in a condition when parsing failed, and the tests then look at the set to see
 * whether it was replaced or left alone.
 */
#include "math/set/set.h"
#include "math/set/set_json.h"

#include <gtest/gtest.h>

namespace zelo::set {
namespace {

TEST(Set, OfLenAndJSON) {
  Set<std::uint32_t> s = Of<std::uint32_t>({3, 1, 2});
  EXPECT_EQ(s.Len(), 3u);
  auto arr = nlohmann::json::parse(s.MarshalJSON()).get<std::vector<std::uint32_t>>();
  // Sorting first keeps this check independent of the order in which MarshalJSON writes the
  // elements.
  std::sort(arr.begin(), arr.end());
  EXPECT_EQ(arr, (std::vector<std::uint32_t>{1, 2, 3}));

  // Parsing replaces the old elements 1, 2 and 3 rather than adding to them, and the repeated 4
  // counts once, so the length is 2.
  ASSERT_FALSE(s.UnmarshalJSON("[4,4,5]"));
  EXPECT_EQ(s.Len(), 2u);
  EXPECT_TRUE(s.Contains(4) && s.Contains(5));

  EXPECT_TRUE(s.UnmarshalJSON("[4,"));
  EXPECT_TRUE(s.UnmarshalJSON("[\"x\"]"));
  EXPECT_EQ(s.Len(), 2u) << "a failed parse leaves the set unchanged";

  ASSERT_FALSE(s.UnmarshalJSON("null"));
  EXPECT_EQ(s.Len(), 0u);
  EXPECT_EQ(s.MarshalJSON(), "[]");
}

// Numbers that are no unsigned 32-bit value are a parse error, not wrapped or cut.
TEST(Set, NumbersThatDoNotFitAreRefused) {
  // 4294967296 is 2^32, one past the largest element, and 18446744073709551616 is 2^64. -0.0 and
  // 1e3 have whole values but are written as floating-point numbers, and -0.0 comes after two good
  // elements, so a partial result would show.
  const char* cases[] = {"[-1]", "[4294967296]", "[1.5]", "[1,2,-0.0]", "[18446744073709551616]", "[1e3]"};
  for (const char* text : cases) {
    Set<std::uint32_t> s = Of<std::uint32_t>({7});
    EXPECT_TRUE(s.UnmarshalJSON(text)) << text;
    EXPECT_EQ(s.Len(), 1u) << text;
    EXPECT_TRUE(s.Contains(7)) << text << ": unchanged";
  }
  Set<std::uint32_t> s;
  ASSERT_FALSE(s.UnmarshalJSON("[0,4294967295]"));
  EXPECT_TRUE(s.Contains(0) && s.Contains(4294967295u));
  Set<int> signedSet;
  // 2147483648 is 2^31, one above the largest 32-bit int, while -2^31 on the next line is the
  // smallest and must be accepted.
  EXPECT_TRUE(signedSet.UnmarshalJSON("[2147483648]"));
  ASSERT_FALSE(signedSet.UnmarshalJSON("[-2147483648,5]"));
  EXPECT_TRUE(signedSet.Contains(-2147483648));
}

TEST(Set, SignedElementsMarshalSorted) {
  EXPECT_EQ(Of<int>({5, -1, 3}).MarshalJSON(), "[-1,3,5]");
  Set<std::string> names = Of<std::string>({"b", "a"});
  EXPECT_EQ(names.MarshalJSON(), R"(["a","b"])");
  names.Clear();
  EXPECT_EQ(names.Len(), 0u);
}

}  // namespace
}  // namespace zelo::set
