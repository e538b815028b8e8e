/*
 * Decodes short hex inputs into sequences, records and a self-referencing type, and compares the
 * outcome as text, "<nil>" standing for success. Dec writes into a variable the test keeps, so
 * several inputs in turn can show what happens to older contents; DecErr starts from a fresh value
 * where just the error counts. Errors from inside a value end in a path to the failing element,
 * and the tests match that path in full.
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

struct Three {
  std::uint64_t A = 0, B = 0, C = 0;
  static constexpr auto RLPFields() {
    return std::tuple{ZELO_RLP_FIELD(Three, A), ZELO_RLP_FIELD(Three, B), ZELO_RLP_FIELD(Three, C, "optional")};
  }
};
struct Holder {
  std::uint64_t N = 0;
  std::vector<Item> Items;
  static constexpr auto RLPFields() { return std::tuple{ZELO_RLP_FIELD(Holder, N), ZELO_RLP_FIELD(Holder, Items)}; }
  static constexpr std::string_view RLPName = "rlp.Holder";
};
struct Node {
  std::uint64_t V = 0;
  std::unique_ptr<Node> Next;
  static constexpr auto RLPFields() { return std::tuple{ZELO_RLP_FIELD(Node, V), ZELO_RLP_FIELD(Node, Next, "nil")}; }
};

TEST(Decode, Sequences) {
  // The six old elements must not survive: c0 leaves the vector empty, and c3010203 leaves three
  // elements, not six.
  std::vector<std::uint64_t> v{9, 9, 9, 9, 9, 9};
  EXPECT_EQ(Dec("c0", v), "<nil>");
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(Dec("c3010203", v), "<nil>");
  EXPECT_EQ(v, (std::vector<std::uint64_t>{1, 2, 3}));
  std::array<std::uint64_t, 3> a{};
  EXPECT_EQ(Dec("c20102", a), "rlp: input list has too few elements for [3]uint64");
  EXPECT_EQ(Dec("c401020304", a), "rlp: input list has too many elements for [3]uint64");
  EXPECT_EQ(Dec("c3010203", a), "<nil>");
  EXPECT_EQ(a, (std::array<std::uint64_t, 3>{1, 2, 3}));
  std::vector<std::string> s;
  EXPECT_EQ(Dec("c88363617483646f67", s), "<nil>");
  EXPECT_EQ(s, (std::vector<std::string>{"cat", "dog"}));
  // Element 1 is the byte 00, refused because zero is encoded as 80. The 82 after it, a string
  // header without its content, is not what gets reported.
  EXPECT_EQ(DecErr<std::vector<std::uint64_t>>("c3010082"),
            "rlp: non-canonical integer (leading zero bytes) for uint64, decoding into ([]uint64)[1]");
  EXPECT_EQ(DecErr<std::vector<std::uint64_t>>("80"), "rlp: expected input list for []uint64");
}

TEST(Decode, Records) {
  Two t;
  EXPECT_EQ(Dec("c101", t), "rlp: too few elements for rlp.Two");
  EXPECT_EQ(Dec("c3010203", t), "rlp: input list has too many elements for rlp.Two");
  EXPECT_EQ(Dec("c20102", t), "<nil>");
  EXPECT_EQ(t.A, 1u);
  EXPECT_EQ(t.B, 2u);
  EXPECT_EQ(Dec("c4820001 02", t), "rlp: non-canonical integer (leading zero bytes) for uint64, decoding into (rlp.Two).A");
  // C starts at 5 to show that an optional field absent from the input is set to 0 instead of
  // keeping its old value.
  Three th{5, 5, 5};
  EXPECT_EQ(Dec("c20102", th), "<nil>");
  EXPECT_EQ(th.C, 0u);
  EXPECT_EQ(Dec("c3010203", th), "<nil>");
  EXPECT_EQ(th.C, 3u);
  // After N = 1 the list c4 holds the items c101 and c1c0; the second has a list where Value needs
  // an integer, hence Items[1].Value.
  EXPECT_EQ(DecErr<Holder>("c601c4c101c1c0"),
            "rlp: expected input string or byte for uint64, decoding into (rlp.Holder).Items[1].Value");
  EXPECT_EQ(DecErr<Holder>("c50bc3c20707"),
            "rlp: input list has too many elements for rlp.Item, decoding into (rlp.Holder).Items[0]");
}

TEST(Decode, RecursiveType) {
  Node chain{1, std::make_unique<Node>(Node{2, std::make_unique<Node>(Node{3, nullptr})})};
  auto enc = EncodeToBytes(chain);
  ASSERT_TRUE(enc);
  // From the inside out: the null Next of the last node is c0, so node 3 is c203c0, node 2 is c4
  // 02 plus those three bytes, and node 1 is c6 01 plus those five.
  EXPECT_EQ(base::Hex(*enc), "c601c402c203c0");
  Node back;
  ASSERT_FALSE(DecodeBytes(*enc, &back));
  EXPECT_EQ(back.Next->Next->V, 3u);
  EXPECT_EQ(back.Next->Next->Next, nullptr);
  EXPECT_EQ(cachedInfo(typeOf<Node>()), cachedInfo(typeOf<Node>()));
}

}  // namespace
}  // namespace zelo::rlp
