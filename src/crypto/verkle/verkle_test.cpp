/*
 * Checks the Verkle constants by computing them another way, such as hashing empty input afresh
 * for EmptyCodeHash.
 */
#include <gtest/gtest.h>

#include "base/bytes.h"
#include "crypto/verkle/verkle.h"
#include "platform/keccak/keccak.h"

namespace zelo::verkle {
namespace {

TEST(Init, Constants) {
  const auto empty = keccak::Keccak256({});
  EXPECT_EQ(base::Hex(EmptyCodeHash), base::Hex(empty));
  EXPECT_EQ(FrZero, field::Limbs{});
  // FrOne is held in Montgomery form, so its limbs are not simply 1 and it is converted back
  // before the comparison. Zero is all zero limbs in either form.
  EXPECT_EQ(field::FromMont(FrOne, fr::_modulus), 1);
  EXPECT_EQ(NodeWidth, 256);
}

}  // namespace
}  // namespace zelo::verkle
