/*
 * Feeds short hex inputs to the decoding stream and compares the kinds, values and errors it
 * returns. In-memory inputs exercise the direct memory paths, while the Trickle source hands out
 * at most three bytes a read and so exercises buffering and inputs of unknown length. Inputs that
 * a stream reads later are kept in named locals, because an in-memory source holds a view and not
 * a copy. Each entry of the error table gets its own stream, since a stream's position is
 * undefined once it has failed.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/bytes.h"
#include "chainapi/rlp/rlp.h"
#include "chainapi/rlp/testsource.h"
#include "testutil/testutil.h"

namespace zelo::rlp {
namespace {

using testutil::Unhex;

// Gives success a printable form, so the table in Errors can hold expected successes and expected
// messages in one string column.
std::string Msg(const Error& err) { return err ? err.Message() : "<nil>"; }

TEST(Stream, Kinds) {
  Bytes in = Unhex("c3010203");
  Stream s;
  s.ResetBytes(in);
  auto [k, size, err] = s.Kind();
  EXPECT_EQ(k, Kind::List);
  EXPECT_EQ(size, 3u);
  EXPECT_FALSE(err);
  // Kind has already taken the header byte from the source. List uses that pending header, so the
  // loop below starts at the first element.
  ASSERT_TRUE(s.List());
  for (std::uint64_t want = 1; want <= 3; ++want) {
    auto [k1, s1, e1] = s.Kind();
    auto [k2, s2, e2] = s.Kind();  // twice without a read: the same value
    EXPECT_EQ(k1, Kind::Byte);
    EXPECT_EQ(k2, Kind::Byte);
    EXPECT_FALSE(e1 || e2);
    EXPECT_EQ(*s.Uint64(), want);
  }
  // EOL does not leave the list. ListEnd has to close it before Kind can report what follows at
  // the outer level, here the end of the input.
  EXPECT_EQ(std::get<2>(s.Kind()), EOL);
  EXPECT_FALSE(s.ListEnd());
  EXPECT_EQ(std::get<2>(s.Kind()), errors::ErrEOF);

  s.ResetBytes(in);
  ASSERT_TRUE(s.List());
  (void)s.Uint64(), (void)s.Uint64();
  // Two of the three payload bytes are read, so the open list still has a budget of one and cannot
  // be closed.
  EXPECT_EQ(s.ListEnd(), errNotAtEOL);
  s.ResetBytes(in);
  EXPECT_EQ(s.ListEnd(), errNotInList);

  EXPECT_EQ(KindString(Kind::String), "String");
  EXPECT_EQ(KindString(static_cast<Kind>(7)), "Unknown(7)");
}

TEST(Stream, Errors) {
  struct Case {
    std::string in;
    std::function<Error(Stream&)> op;
    std::string want;
  };
  auto uintOf = [](int bits) {
    return [bits](Stream& s) {
      auto v = s.Uint(bits);
      return v ? Error{} : v.error();
    };
  };
  auto bytes = [](Stream& s) {
    auto v = s.Bytes();
    return v ? Error{} : v.error();
  };
  auto kind = [](Stream& s) { return std::get<2>(s.Kind()); };
  auto innerKind = [](Stream& s) {
    auto l = s.List();
    return l ? std::get<2>(s.Kind()) : l.error();
  };
  // Non-canonical sizes come first: 8105 wraps a byte below 0x80 that must stand alone, and b805
  // spends a size byte on a length under 56, which fits the short form.
  std::vector<Case> cases = {
      {"8105", bytes, "rlp: non-canonical size information"},
      {"05", bytes, "<nil>"},
      {"b805" + std::string(10, 'a'), kind, "rlp: non-canonical size information"},
      {"b90040" + std::string(128, 'a'), kind, "rlp: non-canonical size information"},
      {"00", uintOf(64), "rlp: non-canonical integer format"},
      {"820001", uintOf(64), "rlp: non-canonical integer format"},
      {"817f", uintOf(64), "rlp: non-canonical size information"},
      {"80", uintOf(64), "<nil>"},
      {"89" + std::string(18, '1'), uintOf(64), "rlp: uint overflow"},
      {"820100", uintOf(8), "rlp: uint overflow"},
      {"c0", uintOf(64), "rlp: expected String or Byte"},
      {"02", [](Stream& s) { auto b = s.Bool(); return b ? Error{} : b.error(); }, "rlp: invalid boolean value: 2"},
      {"c18361626", innerKind, ""},  // placeholder replaced below
      {"c183616263", innerKind, "rlp: element is larger than containing list"},
      {"", kind, "EOF"},
      {"c2", innerKind, "rlp: value size exceeds available input length"},
      {"8361", bytes, "rlp: value size exceeds available input length"},
      {"83616263", [](Stream& s) { Bytes b(2); return s.ReadBytes(b); }, "input value has wrong size 3, want 2"},
      {"05", [](Stream& s) { Bytes b(2); return s.ReadBytes(b); }, "input value has wrong size 1, want 2"},
      {"8105", [](Stream& s) { Bytes b(1); return s.ReadBytes(b); }, "rlp: non-canonical size information"},
      {"a1" + std::string(66, '1'), [](Stream& s) { big::Uint256 z; return s.ReadUint256(z); }, "rlp: value too large for uint256"},
      {"820001", [](Stream& s) { big::Int z; return s.DecodeBigInt(z); }, "rlp: non-canonical integer format"},
      {"00", [](Stream& s) { big::Int z; return s.DecodeBigInt(z); }, "rlp: non-canonical integer format"},
      {"8100", [](Stream& s) { big::Int z; return s.DecodeBigInt(z); }, "rlp: non-canonical size information"},
      {"c0", [](Stream& s) { big::Int z; return s.DecodeBigInt(z); }, "rlp: expected String or Byte"},
      {"80", [](Stream& s) { auto l = s.List(); return l ? Error{} : l.error(); }, "rlp: expected List"},
      // An inner list that fits before its header but not after it.
      {"c3c301020000", [](Stream& s) { (void)s.List(); auto l = s.List(); return l ? Error{} : l.error(); },
       "rlp: element is larger than containing list"},
  };
  // Drops the placeholder at index 12, counted from the top of the table. A case added above it
  // shifts that index, so the two must change together. The case numbers printed on failure are
  // those after the removal.
  cases.erase(cases.begin() + 12);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Bytes in = Unhex(cases[i].in);
    Stream s;
    s.ResetBytes(in);
    EXPECT_EQ(Msg(cases[i].op(s)), cases[i].want) << "case " << i << " " << cases[i].in;
  }
}

TEST(Stream, InputLimit) {
  Bytes in = Unhex("8401020304");
  BytesReader r(in);
  // The header uses one of the three permitted bytes, which leaves two for a declared payload of
  // four, so the value is refused before its content is read.
  Stream s(r, 3);
  EXPECT_EQ(std::get<2>(s.Kind()), ErrValueTooLarge);

  // With no limit, an in-memory source is limited to its length.
  Bytes huge = Unhex("bf7fffffffffffffff01");
  BytesReader r2(huge);
  Stream s2(r2, 0);
  EXPECT_EQ(std::get<2>(s2.Kind()), ErrValueTooLarge);
}

TEST(Stream, UnlimitedSource) {
  Trickle t;
  // The list payload is eight bytes, two strings of 1 + 3 each. With chunks of three bytes the
  // strings straddle reads, and the integer 0x0400 = 1024 follows the list.
  t.data = Unhex("c8836361748364 6f67 820400");
  Stream s(t, 0);
  std::vector<std::string> v;
  EXPECT_FALSE(s.Decode(&v));
  EXPECT_EQ(v, (std::vector<std::string>{"cat", "dog"}));
  EXPECT_EQ(*s.Uint64(), 1024u);
  EXPECT_EQ(std::get<2>(s.Kind()), errors::ErrEOF);

  // A huge declared size costs no more than the bytes that arrive.
  struct Case {
    std::string in;
    bool raw;
    Error want;
  };
  for (const Case& c : std::vector<Case>{
           {"bb7fffffff01020304", false, ErrUnexpectedEOF},
           {"ff7fffffffffffffff0102", true, ErrUnexpectedEOF},
           {"bfffffffffffffffff01", true, ErrValueTooLarge},  // header + size does not fit in 64 bits
       }) {
    Trickle h;
    h.data = Unhex(c.in);
    Stream hs(h, 0);
    // A Trickle reports no length, so these declared sizes cannot be refused against a limit. The
    // first two fail when the bytes run out.
    auto got = c.raw ? hs.Raw() : hs.Bytes();
    ASSERT_FALSE(got) << c.in;
    EXPECT_EQ(got.error(), c.want) << c.in;
  }
}

TEST(Stream, ContentReads) {
  Stream s;
  Bytes in = Unhex("c20102");
  s.ResetBytes(in);
  EXPECT_EQ(base::Hex(*s.Raw()), "c20102");
  Bytes in2 = Unhex("05");
  s.ResetBytes(in2);
  EXPECT_EQ(base::Hex(*s.Raw()), "05");
  Bytes in3 = Unhex("b838" + std::string(112, 'e'));
  s.ResetBytes(in3);
  EXPECT_EQ(base::Hex(*s.Raw()), "b838" + std::string(112, 'e'));

  // Four integers in a row: 15 bytes, then 33 bytes (one followed by 32 zero bytes, too wide for
  // Uint256), then zero as the empty string, then a single byte.
  Bytes ints = Unhex("8f0102030405060708090a0b0c0d0e0f a1010000000000000000000000000000000000000000000000000000000000000000 80 7f");
  s.ResetBytes(ints);
  EXPECT_EQ(s.BigInt()->get_str(16), "102030405060708090a0b0c0d0e0f");
  EXPECT_EQ(s.BigInt()->get_str(16), "1" + std::string(64, '0'));
  // A non-zero start shows that decoding the empty string really stores zero and does not leave
  // the target untouched.
  big::Uint256 z = 5;
  EXPECT_FALSE(s.ReadUint256(z));
  EXPECT_EQ(z, 0);
  EXPECT_FALSE(s.ReadUint256(z));
  EXPECT_EQ(z, 0x7f);
}

TEST(DecodeBytes, TopLevel) {
  std::uint64_t x = 0;
  EXPECT_EQ(DecodeBytes({}, &x), errors::ErrEOF);
  // The first byte decodes as a complete value, and the byte left over makes the input an error.
  EXPECT_EQ(DecodeBytes(Unhex("0102"), &x), ErrMoreThanOneValue);
  EXPECT_EQ(DecodeBytes(Unhex("820400"), static_cast<std::uint64_t*>(nullptr)), errDecodeIntoNil);
  EXPECT_FALSE(DecodeBytes(Unhex("820400"), &x));
  EXPECT_EQ(x, 1024u);
}

}  // namespace
}  // namespace zelo::rlp
