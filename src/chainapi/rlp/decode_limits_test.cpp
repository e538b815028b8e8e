#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "base/bytes.h"
#include "chainapi/common/types.h"
#include "chainapi/rlp/decodetest.h"
#include "chainapi/rlp/rlp.h"
#include "testutil/testutil.h"

namespace zelo::rlp {
namespace {

// Nesting [[[...]]] n deep.
Bytes Nested(int n) {
  std::vector<std::uint64_t> payload(n, 0);  // payload[k]: the list k levels up from the innermost
  for (int k = 1; k < n; ++k) payload[k] = ListSize(payload[k - 1]);
  Bytes b;
  for (int k = n - 1; k >= 0; --k) {
    std::uint8_t head[9];
    int h = puthead(head, 0xc0, 0xf7, payload[k]);
    b.insert(b.end(), head, head + h);
  }
  return b;
}

}  // namespace
struct Node2 {
  std::vector<Node2> Kids;
  static constexpr auto RLPFields() { return std::tuple{ZELO_RLP_FIELD(Node2, Kids, "tail")}; }
};

namespace {
TEST(Decode, NestingDepth) {
  Any a;
  EXPECT_FALSE(DecodeBytes(Nested(1024), &a));
  EXPECT_EQ(base::Hex(*EncodeToBytes(a)), base::Hex(Nested(1024)));
  EXPECT_EQ(DecodeBytes(Nested(1025), &a), ErrTooDeep);
  EXPECT_EQ(DecodeBytes(Nested(100000), &a), ErrTooDeep);
  Node2 n;
  Error ok = DecodeBytes(Nested(1024), &n);
  EXPECT_FALSE(ok) << ok.Message();
  Error err = DecodeBytes(Nested(5000), &n);
  EXPECT_TRUE(errors::Is(err, ErrTooDeep)) << err.Message();
}

struct Auth {  // six fields, the smallest encoding 27 bytes
  big::Uint256 ChainID = 0;
  common::Address Address;
  std::uint64_t Nonce = 0;
  std::uint8_t V = 0;
  big::Uint256 R = 0, S = 0;
  static constexpr auto RLPFields() {
    return std::tuple{ZELO_RLP_FIELD(Auth, ChainID), ZELO_RLP_FIELD(Auth, Address), ZELO_RLP_FIELD(Auth, Nonce),
                      ZELO_RLP_FIELD(Auth, V),       ZELO_RLP_FIELD(Auth, R),       ZELO_RLP_FIELD(Auth, S)};
  }
};

// The list header of a payload of n bytes, then n bytes 00.
Bytes ListOfZeros(std::size_t n) {
  Bytes out{0xf8};
  std::size_t len = 0;
  for (std::size_t v = n; v > 0; v >>= 8) ++len;
  out[0] = static_cast<std::uint8_t>(0xf7 + len);
  for (std::size_t i = len; i-- > 0;) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  out.resize(out.size() + n, 0x00);
  return out;
}

// A list of many one-byte values decoded into a sequence of large elements fails
// at the first element; the room made for elements before that stays within what
// the input could encode, however many values the list holds.
template <class E>
void ExpectRoomBounded(std::size_t smallest) {
  const std::size_t n = 2000;
  std::vector<E> v;
  EXPECT_TRUE(DecodeBytes(ListOfZeros(n), &v)) << detail::nameOf<std::vector<E>>();
  EXPECT_LE(v.capacity(), std::max<std::size_t>(4, n / smallest + 1)) << detail::nameOf<std::vector<E>>();
}

TEST(Decode, RoomForElementsFollowsInput) {
  ExpectRoomBounded<std::array<std::uint8_t, 131072>>(131072 + 4);
  ExpectRoomBounded<common::Hash>(33);
  ExpectRoomBounded<Auth>(27);
  ExpectRoomBounded<std::array<common::Hash, 4>>(1 + 4 * 33);
  // Small elements still get their room at once.
  std::vector<std::uint64_t> ints;
  ASSERT_FALSE(DecodeBytes(Unhex("c3010203"), &ints));
  EXPECT_EQ(ints, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(ints.capacity(), 3u);
}

// A type that decodes itself, with a decode error from inside its hook.
struct SelfDecoding {
  std::uint64_t x = 0;
  Error DecodeRLP(Stream& s) {
    auto l = s.List();
    if (!l) return l.error();
    Two t;
    if (Error err = s.Decode(&t)) return err;
    x = t.A + t.B;
    return s.ListEnd();
  }
  Error EncodeRLP(Writer& w) const { return Encode(w, std::vector<Two>{{x, 0}}); }
};
struct HasSelf {
  std::vector<SelfDecoding> S;
  static constexpr auto RLPFields() { return std::tuple{ZELO_RLP_FIELD(HasSelf, S)}; }
  static constexpr std::string_view RLPName = "rlp.HasSelf";
};

TEST(Decode, Hooks) {
  HasSelf h;
  EXPECT_EQ(Dec("c5c4c3c20304", h), "<nil>");
  ASSERT_EQ(h.S.size(), 1u);
  EXPECT_EQ(h.S[0].x, 7u);
  EXPECT_EQ(Dec("c5c4c3c20300", h),
            "rlp: non-canonical integer (leading zero bytes) for uint64, decoding into (rlp.HasSelf).S[0](rlp.Two).B");
}

}  // namespace
}  // namespace zelo::rlp
