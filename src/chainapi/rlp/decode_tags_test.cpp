/*
 * Checks how field options in a record's RLPFields shape its encoding, and which texts bad
 * combinations give. The malformed records exist only to be refused: the type error built for each
 * comes back from decoding, and for one of them from encoding too. The last test sends a
 * transaction-like record through encode, decode and encode again, then repeats the decode into
 * the same object with its optional parts left out.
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

// Option errors and their texts.
struct OptBeforePlain {
  // D is required but follows the optional C. If a list ended after B, nothing could supply D, so
  // the type itself is refused. D has no options, hence the empty tag in the error text.
  std::uint64_t A = 0, B = 0, C = 0, D = 0;
  static constexpr auto RLPFields() {
    return std::tuple{ZELO_RLP_FIELD(OptBeforePlain, A), ZELO_RLP_FIELD(OptBeforePlain, B),
                      ZELO_RLP_FIELD(OptBeforePlain, C, "optional"), ZELO_RLP_FIELD(OptBeforePlain, D)};
  }
  static constexpr std::string_view RLPName = "rlp.OptBeforePlain";
};
// Paired with OptTail: options are read left to right, and the error names the second one, so both
// orders are needed to cover both texts.
struct TailOpt {
  std::vector<std::uint64_t> T;
  static constexpr auto RLPFields() { return std::tuple{ZELO_RLP_FIELD(TailOpt, T, "tail,optional")}; }
  static constexpr std::string_view RLPName = "rlp.TailOpt";
};
struct OptTail {
  std::vector<std::uint64_t> T;
  static constexpr auto RLPFields() { return std::tuple{ZELO_RLP_FIELD(OptTail, T, "optional,tail")}; }
  static constexpr std::string_view RLPName = "rlp.OptTail";
};
struct TailNotLast {
  std::vector<std::uint64_t> T;
  std::uint64_t X = 0;
  static constexpr auto RLPFields() {
    // X is left out of the encoding, yet it still counts as a field after T, so the tail is not
    // last.
    return std::tuple{ZELO_RLP_FIELD(TailNotLast, T, "tail"), ZELO_RLP_FIELD(TailNotLast, X, "-")};
  }
  static constexpr std::string_view RLPName = "rlp.TailNotLast";
};
struct TailNotSlice {
  std::uint64_t T = 0;
  static constexpr auto RLPFields() { return std::tuple{ZELO_RLP_FIELD(TailNotSlice, T, "tail")}; }
  static constexpr std::string_view RLPName = "rlp.TailNotSlice";
};
struct NilNotPtr {
  std::uint64_t N = 0;
  static constexpr auto RLPFields() { return std::tuple{ZELO_RLP_FIELD(NilNotPtr, N, "nil")}; }
  static constexpr std::string_view RLPName = "rlp.NilNotPtr";
};
struct Capital {
  std::uint64_t N = 0;
  // Option names are case-sensitive; the capital makes this one unknown.
  static constexpr auto RLPFields() { return std::tuple{ZELO_RLP_FIELD(Capital, N, "Optional")}; }
  static constexpr std::string_view RLPName = "rlp.Capital";
};
struct Blanks {
  std::uint64_t A = 0, N = 0;
  std::uint64_t Skip = 77;
  static constexpr auto RLPFields() {
    // Skip starts at 77, so a decoder that touched it would show.
    return std::tuple{ZELO_RLP_FIELD(Blanks, A), ZELO_RLP_FIELD(Blanks, N, ", optional "),
                      ZELO_RLP_FIELD(Blanks, Skip, "-")};
  }
};

TEST(Tags, Errors) {
  // The input hardly matters: a type error is returned before the value is read. An empty list
  // would otherwise be valid for TailOpt and OptTail.
  EXPECT_EQ(DecErr<OptBeforePlain>("c0"),
            "rlp: invalid struct tag \"\" for rlp.OptBeforePlain.D (must be optional because preceding field \"C\" is "
            "optional)");
  EXPECT_EQ(DecErr<TailOpt>("c0"), "rlp: invalid struct tag \"optional\" for rlp.TailOpt.T (also has \"tail\" tag)");
  EXPECT_EQ(DecErr<OptTail>("c0"), "rlp: invalid struct tag \"tail\" for rlp.OptTail.T (also has \"optional\" tag)");
  EXPECT_EQ(DecErr<TailNotLast>("c0"), "rlp: invalid struct tag \"tail\" for rlp.TailNotLast.T (must be on last field)");
  EXPECT_EQ(DecErr<TailNotSlice>("c0"),
            "rlp: invalid struct tag \"tail\" for rlp.TailNotSlice.T (field type is not slice)");
  EXPECT_EQ(DecErr<NilNotPtr>("c0"), "rlp: invalid struct tag \"nil\" for rlp.NilNotPtr.N (field is not a pointer)");
  EXPECT_EQ(DecErr<Capital>("c0"), "rlp: invalid struct tag \"Optional\" for rlp.Capital.N (unknown tag)");
  // The encoder reports the same error, from the cache.
  auto enc = EncodeToBytes(Capital{});
  ASSERT_FALSE(enc);
  EXPECT_EQ(enc.error().Message(), "rlp: invalid struct tag \"Optional\" for rlp.Capital.N (unknown tag)");

  Blanks b;
  // c101 is a list of one byte, 01: A becomes 1 and the list ends, which is accepted only if the
  // blanks and the empty part before the comma in N's options are ignored.
  EXPECT_EQ(Dec("c101", b), "<nil>");
  // The third value, 3, is not written: the list holds just 01 and 02.
  EXPECT_EQ(base::Hex(*EncodeToBytes(Blanks{1, 2, 3})), "c20102");
  EXPECT_EQ(b.Skip, 77u);
}

TEST(RoundTrip, Values) {
  // A local struct cannot have static data members, so this one has no RLPName.
  struct Tx {
    std::uint64_t Nonce = 0;
    std::unique_ptr<big::Int> GasPrice;
    std::uint64_t Gas = 0;
    std::optional<common::Address> To;
    big::Uint256 Value;
    Bytes Data;
    std::vector<common::Hash> Hashes;
    std::optional<big::Int> V;
    std::vector<RawValue> Extra;
    static constexpr auto RLPFields() {
      return std::tuple{ZELO_RLP_FIELD(Tx, Nonce), ZELO_RLP_FIELD(Tx, GasPrice), ZELO_RLP_FIELD(Tx, Gas),
                        ZELO_RLP_FIELD(Tx, To, "nil"), ZELO_RLP_FIELD(Tx, Value), ZELO_RLP_FIELD(Tx, Data),
                        ZELO_RLP_FIELD(Tx, Hashes), ZELO_RLP_FIELD(Tx, V, "optional"),
                        ZELO_RLP_FIELD(Tx, Extra, "tail")};
    }
  };
  Tx tx;
  tx.Nonce = 9;
  tx.GasPrice = std::make_unique<big::Int>("20000000000");
  tx.Gas = 21000;
  tx.To = common::HexToAddress("0x3535353535353535353535353535353535353535");
  tx.Value = big::Uint256("1000000000000000000");
  // Above 55 bytes, so the string needs a long header (b8 3c), and so does the list around it.
  tx.Data = Bytes(60, 0xab);
  tx.Hashes.resize(2);
  tx.V = big::Int(37);
  // Raw values are already encoded: an empty list, and the one-byte string 80, which needs its 81
  // prefix.
  tx.Extra = {RawValue(Unhex("c0")), RawValue(Unhex("8180"))};
  auto enc = EncodeToBytes(tx);
  ASSERT_TRUE(enc);
  Tx back;
  ASSERT_FALSE(DecodeBytes(*enc, &back));
  EXPECT_EQ(*back.GasPrice, *tx.GasPrice);
  EXPECT_EQ(back.To, tx.To);
  EXPECT_EQ(back.Value, tx.Value);
  EXPECT_EQ(back.Data, tx.Data);
  EXPECT_EQ(back.V, tx.V);
  EXPECT_EQ(back.Extra, tx.Extra);
  // Also covers the fields not compared one by one, such as Nonce, Gas and Hashes.
  EXPECT_EQ(*EncodeToBytes(back), *enc);

  // Without its optional and tail fields it is the shorter list, and decodes back so.
  tx.V.reset();
  tx.Extra.clear();
  tx.To.reset();
  auto shortEnc = EncodeToBytes(tx);
  ASSERT_TRUE(shortEnc);
  EXPECT_LT(shortEnc->size(), enc->size());
  // back still holds the first transaction, so this decode must clear V, To and Extra rather than
  // leave the old values.
  ASSERT_FALSE(DecodeBytes(*shortEnc, &back));
  EXPECT_FALSE(back.V.has_value());
  EXPECT_FALSE(back.To.has_value());
  EXPECT_TRUE(back.Extra.empty());
}

}  // namespace
}  // namespace zelo::rlp
