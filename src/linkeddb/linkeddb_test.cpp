/*
 * Checks that Init can run twice and that a manager refuses a taken version.
 */
#include <gtest/gtest.h>

#include "linkeddb/linkeddb.h"

namespace zelo::linkeddb {
namespace {

TEST(Codec, VersionZeroIsTakenOnce) {
  Init();
  Init();
  EXPECT_EQ(Codec().MaxBlobSize(), linear::MaxInt);
  const Error err = Codec().RegisterCodec(CodecVersion, std::make_shared<linear::LinearCodec>());
  EXPECT_EQ(err.Message(), "codec version 0 already registered");
  linear::Manager m(linear::DefaultMaxBlobSize);
  EXPECT_FALSE(m.RegisterCodec(7, std::make_shared<linear::LinearCodec>()));
  // The version is checked first, so even a null codec gets the duplicate error.
  EXPECT_EQ(m.RegisterCodec(7, nullptr).Message(), "codec version 7 already registered");
  // A free version accepts null.
  EXPECT_FALSE(m.RegisterCodec(8, nullptr));
}

}  // namespace
}  // namespace zelo::linkeddb
