/*
 * Checks decoding into pointers, fixed byte arrays, scalars and the dynamic Any, one hex input per
 * expectation. The small records differ just in the tag on their pointer field, which decides
 * whether an empty value becomes a null pointer or a new object. Most variables are reused between
 * inputs, so the order of the expectations matters where a value is read back after a successful
 * decoding.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "chainapi/rlp/decodetest.h"
#include "chainapi/rlp/rlp.h"
#include "testutil/testutil.h"

namespace zelo::rlp {
namespace {

struct Empty {
  static constexpr auto RLPFields() { return std::tuple{}; }
};
// Without a tag, c0 is an ordinary empty record, so P points to a new Empty afterwards.
struct PtrRec {
  std::unique_ptr<Empty> P;
  static constexpr auto RLPFields() { return std::tuple{ZELO_RLP_FIELD(PtrRec, P)}; }
};
// With "nil" the empty value that means null follows the pointee: Empty is a record, so c0 gives
// null and 80 is an error.
struct NilRec {
  std::unique_ptr<Empty> P;
  static constexpr auto RLPFields() { return std::tuple{ZELO_RLP_FIELD(NilRec, P, "nil")}; }
  static constexpr std::string_view RLPName = "rlp.NilRec";
};
// The tag overrides the pointee's kind: null is 80 here although Empty itself is encoded as a
// list.
struct NilStringRec {
  std::unique_ptr<Empty> P;
  static constexpr auto RLPFields() { return std::tuple{ZELO_RLP_FIELD(NilStringRec, P, "nilString")}; }
};
TEST(Decode, Pointers) {
  PtrRec p;
  EXPECT_EQ(Dec("c1c0", p), "<nil>");
  EXPECT_NE(p.P, nullptr);
  NilRec n;
  // P is set first so that the null afterwards proves that decoding cleared it.
  n.P = std::make_unique<Empty>();
  EXPECT_EQ(Dec("c1c0", n), "<nil>");
  EXPECT_EQ(n.P, nullptr);
  EXPECT_EQ(Dec("c180", n), "rlp: wrong kind of empty value (got String, want List) for *rlp.Empty, decoding into (rlp.NilRec).P");
  NilStringRec ns;
  EXPECT_EQ(Dec("c180", ns), "<nil>");
  EXPECT_EQ(base::Hex(*EncodeToBytes(ns)), "c180");

  std::unique_ptr<std::uint64_t> u;
  // 80 is the integer 0, and without a nil tag it gives a pointer to 0, not a null pointer.
  EXPECT_EQ(Dec("80", u), "<nil>");
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(*u, 0u);
  std::optional<std::string> os;
  EXPECT_EQ(Dec("83646f67", os), "<nil>");
  EXPECT_EQ(os, "dog");
  std::shared_ptr<big::Int> sb;
  EXPECT_EQ(Dec("820400", sb), "<nil>");
  EXPECT_EQ(*sb, 1024);
  std::unique_ptr<big::Uint256> ub;
  // a1 announces 0xa1 - 0x80 = 33 bytes, one more than the 32 that fit in 256 bits.
  EXPECT_EQ(Dec("a1" + std::string(66, '1'), ub), "rlp: value too large for uint256");
  // A failed decoding into an absent pointer leaves it absent.
  std::unique_ptr<Two> t;
  EXPECT_EQ(Dec("c101", t), "rlp: too few elements for rlp.Two");
  EXPECT_EQ(t, nullptr);
  const std::uint64_t* raw = nullptr;
  EXPECT_EQ(Dec("01", raw), "rlp: type *uint64 is not RLP-serializable");
}

TEST(Decode, ByteArrays) {
  std::array<std::uint8_t, 4> a4{};
  EXPECT_EQ(Dec("850102030405", a4), "rlp: input string too long for [4]uint8");
  EXPECT_EQ(Dec("83010203", a4), "rlp: input string too short for [4]uint8");
  // A byte below 0x80 is a complete one-byte string, so 05 fails on its length and not on its
  // kind.
  EXPECT_EQ(Dec("05", a4), "rlp: input string too short for [4]uint8");
  EXPECT_EQ(Dec("c0", a4), "rlp: expected input string or byte for [4]uint8");
  std::array<std::uint8_t, 1> a1{};
  // 05 must stand for itself; the prefix 81 is allowed just for a single byte of 0x80 or more, as
  // in 8180 below.
  EXPECT_EQ(Dec("8105", a1), "rlp: non-canonical size information for [1]uint8");
  EXPECT_EQ(Dec("05", a1), "<nil>");
  EXPECT_EQ(a1[0], 5);
  EXPECT_EQ(Dec("8180", a1), "<nil>");
  EXPECT_EQ(a1[0], 0x80);
  std::array<std::uint8_t, 0> a0{};
  EXPECT_EQ(Dec("05", a0), "rlp: input string too long for [0]uint8");
  EXPECT_EQ(Dec("80", a0), "<nil>");
  common::Address addr;
  // 94 announces 20 bytes, 19 zeros and ff, so the last index is 19. With 93 the string has 19
  // bytes and is refused instead of padded.
  EXPECT_EQ(Dec("94" + std::string(38, '0') + "ff", addr), "<nil>");
  EXPECT_EQ(addr.bytes[19], 0xff);
  EXPECT_EQ(Dec("93" + std::string(38, '0'), addr), "rlp: input string too short for common.Address");
}

TEST(Decode, Scalars) {
  bool b = false;
  EXPECT_EQ(Dec("01", b), "<nil>");
  EXPECT_TRUE(b);
  EXPECT_EQ(Dec("02", b), "rlp: invalid boolean value: 2");
  std::uint8_t u8 = 0;
  // The same two bytes, 256, are too long for uint8 but fit uint16: the target's width sets the
  // limit.
  EXPECT_EQ(Dec("820100", u8), "rlp: input string too long for uint8");
  std::uint16_t u16 = 0;
  EXPECT_EQ(Dec("820100", u16), "<nil>");
  EXPECT_EQ(u16, 256);
  std::string s;
  EXPECT_EQ(Dec("8105", s), "rlp: non-canonical size information for string");
  big::Int i;
  EXPECT_EQ(Dec("00", i), "rlp: non-canonical integer (leading zero bytes) for big.Int");
  // Nine bytes, 01 and eight zeros, are 2^64, the first value beyond 64 bits.
  EXPECT_EQ(Dec("89010000000000000000", i), "<nil>");
  EXPECT_EQ(i, big::BigPow(2, 64));
  RawValue r;
  EXPECT_EQ(Dec("c3c20102", r), "<nil>");
  // A RawValue keeps the item's own header, here the outer c3, as well as its payload.
  EXPECT_EQ(base::Hex(r), "c3c20102");
  std::int32_t bad = 0;
  EXPECT_EQ(Dec("01", bad), "rlp: type int32 is not RLP-serializable");
}

// Without a static type the input decides: a string becomes Bytes and a list becomes a vector of
// Any, nested to the same rule. Encoding the result gives the input back.
TEST(Decode, Interface) {
  Any a;
  EXPECT_EQ(Dec("c201c0", a), "<nil>");
  const auto* items = a.Get<std::vector<Any>>();
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->size(), 2u);
  ASSERT_NE((*items)[0].Get<Bytes>(), nullptr);
  EXPECT_EQ(*(*items)[0].Get<Bytes>(), Bytes{1});
  ASSERT_NE((*items)[1].Get<std::vector<Any>>(), nullptr);
  EXPECT_TRUE((*items)[1].Get<std::vector<Any>>()->empty());
  EXPECT_EQ(base::Hex(*EncodeToBytes(a)), "c201c0");
}

}  // namespace
}  // namespace zelo::rlp
