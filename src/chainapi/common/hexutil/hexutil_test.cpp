/*
 * Pins down the "0x" encoders and decoders with tables of accepted and rejected texts, comparing
 * the exact error as well as the value. Many destinations start from a nonzero value, so a failed
 * parse that wrote anything would show. The text forms come first; the JSON tests then confirm
 * that the same errors are wrapped with a type name and stay reachable through errors::Is. The
 * fixed-size parsers come last, because their length error follows a different rule and is passed
 * on unwrapped.
 */
#include "chainapi/common/hexutil/hexutil.h"
#include "chainapi/common/hexutil/u256.h"

#include <array>

#include <gtest/gtest.h>

namespace zelo::hexutil {
namespace {

const big::Int kMax256 = big::BigPow(2, 256) - 1;

TEST(Hexutil, BigText) {
  struct Case {
    std::string in;
    Error err;
    big::Int want;
  };
  // An empty Error marks a row that must succeed. Sixty-four digits are the limit: "0x1" followed
  // by 64 zeros is 2^256, one more than kMax256.
  const Case cases[] = {
      {"", {}, 0},
      {"0x0", {}, 0},
      {"0x00", ErrLeadingZero, 0},
      {"0x", ErrEmptyNumber, 0},
      {"0xABCdef", {}, 11259375},
      {"0x" + std::string(64, 'f'), {}, kMax256},
      {"0x1" + std::string(64, '0'), ErrBig256Range, 0},
      {"0x" + std::string(65, 'g'), ErrBig256Range, 0},  // length is tested before the digits
      {"123", ErrMissingPrefix, 0},
      {"0X12", {}, 0x12},
      {"0x1g", ErrSyntax, 0},
  };
  for (const auto& c : cases) {
    // No row decodes to 77, so finding it afterwards proves that a failed parse left the value
    // alone.
    Big b{77};
    Error err = b.UnmarshalText(c.in);
    EXPECT_EQ(err, c.err) << c.in << ": " << err.Message();
    EXPECT_EQ(b.value, c.err ? big::Int(77) : c.want) << c.in;
  }
}

TEST(Hexutil, Uint64AndUintText) {
  Uint64 u;
  EXPECT_FALSE(u.UnmarshalText("0x" + std::string(16, 'f')));
  EXPECT_EQ(u.value, ~std::uint64_t{0});
  EXPECT_EQ(u.UnmarshalText("0x1" + std::string(16, '0')), ErrUint64Range);
  // u still holds 2^64 - 1 from the first parse, as the overflow in between wrote nothing, so the
  // zero checked next must come from this call.
  EXPECT_FALSE(u.UnmarshalText(""));
  EXPECT_EQ(u.value, 0u) << "empty text is zero";
  EXPECT_EQ(u.UnmarshalText("0x01"), ErrLeadingZero);
  EXPECT_EQ(u.UnmarshalText("0xz"), ErrSyntax);

  Uint w{5};
  EXPECT_EQ(w.UnmarshalText("0x1" + std::string(16, '0')), ErrUintRange);
  EXPECT_EQ(ErrUintRange.Message(), "hex number > 64 bits");
  // Both range errors carry the same message, so they can be told apart only by comparing the
  // Error values.
  EXPECT_NE(ErrUintRange, ErrUint64Range);
  EXPECT_EQ(w.value, 5u);
  EXPECT_FALSE(w.UnmarshalText("0x2a"));
  EXPECT_EQ(w.value, 42u);
}

TEST(Hexutil, DecodeUint64) {
  // Unlike Uint64::UnmarshalText, the bare function treats empty text as an error and not as zero.
  EXPECT_EQ(DecodeUint64("").error(), ErrEmptyString);
  EXPECT_EQ(DecodeUint64("0x").error(), ErrEmptyNumber);
  EXPECT_EQ(DecodeUint64("12").error(), ErrMissingPrefix);
  EXPECT_EQ(DecodeUint64("0x0"), 0u);
  EXPECT_EQ(DecodeUint64("0xFFFFFFFFFFFFFFFF"), ~std::uint64_t{0});
  EXPECT_EQ(DecodeUint64("0x10000000000000000").error(), ErrUint64Range);
}

TEST(Hexutil, BytesText) {
  struct Case {
    std::string_view in;
    Error err;
    base::Bytes want;
  };
  // Leading zeros are data in a byte string, so "0X01aB" gives 01 ab where a quantity would be
  // refused. Both empty text and a bare "0x" mean no bytes.
  const Case cases[] = {
      {"", {}, {}},           {"0x", {}, {}},
      {"0x0", ErrOddLength, {}}, {"0x0g", ErrSyntax, {}},
      {"00", ErrMissingPrefix, {}}, {"0X01aB", {}, {0x01, 0xab}},
  };
  for (const auto& c : cases) {
    Bytes b{{0xee}};
    EXPECT_EQ(b.UnmarshalText(c.in), c.err) << c.in;
    EXPECT_EQ(b.value, c.err ? base::Bytes{0xee} : c.want) << c.in;
  }
  EXPECT_EQ(Bytes{}.MarshalText(), "0x");
}

TEST(Hexutil, Encoders) {
  // The sign goes in front of the prefix, followed by the magnitude 0xff.
  EXPECT_EQ(EncodeBig(-255), "-0xff");
  EXPECT_EQ(EncodeBig(0), "0x0");
  EXPECT_EQ(EncodeBig(kMax256), "0x" + std::string(64, 'f'));
  EXPECT_EQ(EncodeUint64(0), "0x0");
  EXPECT_EQ(EncodeUint64(0x1234abcd), "0x1234abcd");
  // Byte strings keep their zero digits; as a quantity the same number, 15, would be "0xf".
  EXPECT_EQ(Encode(base::Bytes{0x00, 0x0f}), "0x000f");
  EXPECT_EQ(U256{0}.String(), "0x0");
  EXPECT_EQ(U256{0xABCDEF}.String(), "0xabcdef");
}

TEST(Hexutil, JSONFormsWrapTextErrors) {
  // The lone quote is the delicate entry: one character is both first and last, so a test of the
  // two ends without a length check would take it for a string.
  const std::string_view non_strings[] = {"null", "1", "\"", "", "'0x1'"};
  for (auto json : non_strings) {
    Uint64 u{9};
    Error err = u.UnmarshalJSON(json);
    EXPECT_EQ(err.Message(), "json: cannot unmarshal non-string into value of type hexutil.Uint64") << json;
    EXPECT_EQ(u.value, 9u);
    Big b;
    // Big is named with a leading star and Uint64 without one. The whole message is compared, so
    // changing either name breaks the test.
    EXPECT_EQ(b.UnmarshalJSON(json).Message(),
              "json: cannot unmarshal non-string into value of type *hexutil.Big");
  }

  Bytes b;
  Error err = b.UnmarshalJSON("\"0x0\"");
  EXPECT_EQ(err.Message(), "json: cannot unmarshal hex string of odd length into value of type hexutil.Bytes");
  EXPECT_TRUE(errors::Is(err, ErrOddLength));
  ASSERT_FALSE(b.UnmarshalJSON("\"0xc0de\""));
  EXPECT_EQ(b.value, (base::Bytes{0xc0, 0xde}));
  // Escapes are not interpreted: the backslash is a bad digit.
  EXPECT_TRUE(errors::Is(b.UnmarshalJSON(R"("0x\u0030")"), ErrSyntax));

  Uint w;
  EXPECT_TRUE(errors::Is(w.UnmarshalJSON("\"0x10000000000000000\""), ErrUintRange));
}

TEST(Hexutil, U256TextAndJSON) {
  struct Case {
    std::string in;
    Error err;
  };
  // U256 refuses empty text, which Big reads as zero; only its JSON form accepts an empty string.
  const Case cases[] = {
      {"", ErrEmptyString},          {"12", ErrMissingPrefix}, {"0x", ErrEmptyNumber},
      {"0x01", ErrLeadingZero},      {"0x1" + std::string(64, '0'), ErrBig256Range},
      {"0xfg", ErrSyntax},           {"0x" + std::string(64, 'f'), {}},
  };
  for (const auto& c : cases) {
    U256 u;
    EXPECT_EQ(u.UnmarshalText(c.in), c.err) << c.in;
  }
  U256 u{7};
  ASSERT_FALSE(u.UnmarshalJSON("\"\""));
  EXPECT_EQ(u.value, 0u) << "the empty JSON string is zero";
  Error err = u.UnmarshalJSON("\"0x\"");
  EXPECT_EQ(err.Message(), "json: cannot unmarshal hex string \"0x\" into value of type *hexutil.U256");
  EXPECT_TRUE(errors::Is(err, ErrEmptyNumber));
  ASSERT_FALSE(u.UnmarshalJSON("\"0x" + std::string(64, 'f') + "\""));
  EXPECT_EQ(u.String(), "0x" + std::string(64, 'f'));
  EXPECT_EQ(u.UnmarshalJSON("7").Message(), "json: cannot unmarshal non-string into value of type *hexutil.U256");
}

TEST(Hexutil, FixedArrays) {
  std::array<std::uint8_t, 20> a{};
  // A nonzero fill makes even a partial write visible in the comparison with before.
  a.fill(0xaa);
  const auto before = a;
  // Thirty-eight digits are 19 whole bytes, so the odd-length test passes and the length test
  // fails.
  Error err = UnmarshalFixedJSON("common.Address", "\"0x" + std::string(38, '1') + "\"", a);
  EXPECT_EQ(err.Message(), "hex string has length 38, want 40 for common.Address");
  EXPECT_FALSE(IsDecError(err)) << "the length error is not wrapped";
  EXPECT_EQ(UnmarshalFixedText("Address", "", a).Message(), "hex string has length 0, want 40 for Address");
  // Thirty-nine digits are both odd and too few; the odd length is the error reported.
  EXPECT_EQ(UnmarshalFixedText("Address", "0x" + std::string(39, '1'), a), ErrOddLength);
  EXPECT_EQ(UnmarshalFixedText("Address", std::string(40, '1'), a), ErrMissingPrefix);
  // The bad digit is the very last one, so a parser that stored bytes as it went would already
  // have changed 19 of them.
  EXPECT_EQ(UnmarshalFixedText("Address", "0x" + std::string(39, '1') + "g", a), ErrSyntax);
  EXPECT_EQ(a, before) << "failed parses leave the array alone";
  ASSERT_FALSE(UnmarshalFixedJSON("common.Address", "\"0X" + std::string(40, 'F') + "\"", a));
  for (auto b : a) EXPECT_EQ(b, 0xff);
}

}  // namespace
}  // namespace zelo::hexutil
