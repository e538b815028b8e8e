/*
 * Checks the name table, the truth words and the environment start-up. The first two tests call
 * pure functions, while the last changes the process environment and fills the state behind
 * Current and GPUDisabled.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "crypto/backend/backend.h"

namespace zelo::backend {
namespace {

TEST(Parse, NamesAndAliases) {
  struct Case {
    std::string_view text;
    Backend want;
    bool found;
  };
  // Whitespace is trimmed at the ends only, so "nat ive" is not found, while blank text counts as
  // empty and is found as Auto.
  const Case cases[] = {
      {"", Backend::Auto, true},          {"auto", Backend::Auto, true},      {"  NATIVE \t", Backend::Native, true},
      {"c", Backend::Native, true},       {"cc", Backend::Native, true},      {"Pure", Backend::Vanilla, true},
      {"vanilla", Backend::Vanilla, true}, {"cpp", Backend::Vanilla, true},   {"GPU", Backend::GPU, true},
      {"accel", Backend::GPU, true},      {"cuda", Backend::Auto, false},     {"nat ive", Backend::Auto, false},
      {"   ", Backend::Auto, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parse(c.text), std::pair(c.want, c.found)) << c.text;
  }
}

TEST(Truthy, Words) {
  for (std::string_view no : {"", "0", "no", "off", "Off", " FALSE ", "\t"}) EXPECT_FALSE(Truthy(no)) << no;
  for (std::string_view yes : {"1", "2", "yes", "true", "on", "anything"}) EXPECT_TRUE(Truthy(yes)) << yes;
}

}  // namespace
}  // namespace zelo::backend

namespace zelo::backend {
namespace {

// The only test of this binary that runs Init, which reads the environment once.
TEST(Init, ReadsTheEnvironment) {
  // Both variables must be set before Init, since a later change would not be read.
  ASSERT_EQ(setenv("CRYPTO_BACKEND", " Native ", 1), 0);
  ASSERT_EQ(setenv("GPU_DISABLE", "Off", 1), 0);
  Init();
  EXPECT_EQ(Current(), Backend::Native);
  EXPECT_FALSE(GPUDisabled());
}

}  // namespace
}  // namespace zelo::backend
