/*
 * Checks Encode against a table of hex inputs and expected texts, from empty input to 32 bytes of
 * ff.
 */
#include "platform/base58/base58.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace zelo::base58 {
namespace {

// The case 0000ff shows both parts of the result: two zero bytes give "11", and 255 = 4 * 58 + 23
// gives digits 4 and 23, "5Q".
TEST(Base58, Encode) {
  // Bitcoin's published encode vectors, and a few more from an independent
  // big-integer encoder: leading zeros, all-ones bytes.
  struct Case {
    const char* hex;
    const char* text;
  } cases[] = {
      {"", ""},
      {"61", "2g"},
      {"626262", "a3gV"},
      {"636363", "aPEr"},
      {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
      {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
      {"516b6fcd0f", "ABnLTmg"},
      {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
      {"572e4794", "3EFU7m"},
      {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
      {"10c8511e", "Rt5zm"},
      {"00000000000000000000", "1111111111"},
      {"0000ff", "115Q"},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
       "JEKNVnkbo3jma5nREBBJCDoXFVeKkD56V3xKrvRmWxFG"},
  };
  // Compares contents, not pointers, as Encode returns a std::string; a failure prints the hex
  // input to name the case.
  for (const auto& c : cases) EXPECT_EQ(Encode(testutil::Unhex(c.hex)), c.text) << c.hex;
}

}  // namespace
}  // namespace zelo::base58
