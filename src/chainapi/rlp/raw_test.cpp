/*
 * Runs Split, SplitString and SplitList over hex inputs and compares error, kind, content and
 * rest. The table covers short and long headers, sizes written in a longer form than needed, and
 * inputs that end too early; the second test covers the kind checks and how errors from Split pass
 * through them.
 */
#include <gtest/gtest.h>

#include "base/bytes.h"
#include "chainapi/rlp/rlp.h"
#include "testutil/testutil.h"

namespace zelo::rlp {
namespace {

using testutil::Unhex;

TEST(Split, Table) {
  struct Case {
    std::string in;
    Kind kind;
    std::string content, rest;
    Error err;
  };
  // Two hex digits make a byte: the 112 digits are the 56 bytes that b838 and f838 announce, the
  // smallest long form, while 20 digits are only 10 bytes. The ff row declares the largest 64-bit
  // size with one byte following, which would overflow a sum of header and content.
  std::vector<Case> cases = {
      {"05ff", Kind::Byte, "05", "ff", {}},
      {"82616263", Kind::String, "6162", "63", {}},
      {"8105", Kind::Byte, "", "8105", ErrCanonSize},
      {"81", Kind::Byte, "", "81", ErrValueTooLarge},
      {"8190", Kind::String, "90", "", {}},
      {"80", Kind::String, "", "", {}},
      {"c0c0", Kind::List, "", "c0", {}},
      {"c20102", Kind::List, "0102", "", {}},
      {"b837", Kind::Byte, "", "b837", ErrCanonSize},
      {"b8", Kind::Byte, "", "b8", ErrUnexpectedEOF},
      {"b90040", Kind::Byte, "", "b90040", ErrCanonSize},
      {"b838" + std::string(20, '0'), Kind::Byte, "", "b838" + std::string(20, '0'), ErrValueTooLarge},
      {"b838" + std::string(112, '1') + "00", Kind::String, std::string(112, '1'), "00", {}},
      {"f838" + std::string(112, '1'), Kind::List, std::string(112, '1'), "", {}},
      {"f8", Kind::Byte, "", "f8", ErrUnexpectedEOF},
      {"ffffffffffffffffff00", Kind::Byte, "", "ffffffffffffffffff00", ErrValueTooLarge},
      {"", Kind::Byte, "", "", ErrUnexpectedEOF},
  };
  for (const Case& c : cases) {
    Bytes in = Unhex(c.in);
    SplitResult r = Split(in);
    EXPECT_EQ(r.err, c.err) << c.in << ": " << (r.err ? r.err.Message() : "<nil>");
    EXPECT_EQ(r.kind, c.kind) << c.in;
    EXPECT_EQ(base::Hex(r.content), c.content) << c.in;
    EXPECT_EQ(base::Hex(r.rest), c.rest) << c.in;
    if (r.err) {
      // Same address, not just equal bytes: on an error rest is the input itself.
      EXPECT_EQ(r.rest.data(), in.data());
    }
  }
}

TEST(Split, StringAndList) {
  Bytes l = Unhex("c20102"), s = Unhex("80"), b = Unhex("05");
  auto r = SplitList(l);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(base::Hex(r.content), "0102");
  EXPECT_TRUE(r.rest.empty());
  r = SplitList(s);
  EXPECT_EQ(r.err, ErrExpectedList);
  EXPECT_EQ(r.rest.size(), 1u);
  EXPECT_TRUE(r.content.empty());
  EXPECT_EQ(SplitList(b).err, ErrExpectedList);
  r = SplitString(l);
  EXPECT_EQ(r.err, ErrExpectedString);
  EXPECT_EQ(r.rest.size(), 3u);
  r = SplitString(b);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(base::Hex(r.content), "05");
  Bytes bad = Unhex("8105");
  EXPECT_EQ(SplitString(bad).err, ErrCanonSize);
  EXPECT_EQ(SplitList(bad).err, ErrCanonSize);
}

}  // namespace
}  // namespace zelo::rlp
