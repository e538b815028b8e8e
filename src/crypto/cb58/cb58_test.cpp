#include "crypto/cb58/cb58.h"

#include <sys/mman.h>

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace zelo::cb58 {
namespace {

TEST(CB58, Encode) {
  // Computed independently: base58 of the bytes followed by the last four bytes
  // of their SHA-256.
  struct Case {
    const char* hex;
    const char* text;
  } cases[] = {
      {"", "45PJLL"},
      {"616263", "4h3cAa8JbE"},
      {"00000000", "1111XiaYg"},
      {"0000ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
       "116nfFzYQPHsjA4QTuXt2NuGReV9J4BdXBwZ8cgeJTrWdr4Rt"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "16qJFWMMHFy3xDdLmvUeyc2S6FrWRhJP51HsvDYdz9cWcm5W"},
  };
  for (const auto& c : cases) {
    auto text = Encode(testutil::Unhex(c.hex));
    ASSERT_TRUE(text.has_value()) << c.hex;
    EXPECT_EQ(*text, c.text) << c.hex;
  }
}

TEST(CB58, RefusesInputPastTheLimit) {
  // Address space only: the pages are never touched, the length alone is refused.
  const std::size_t len = kMaxEncodeLen + 1;
  void* p = mmap(nullptr, len, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  auto text = Encode(ByteView(static_cast<const std::uint8_t*>(p), len));
  munmap(p, len);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), errEncodingOverFlow);
  EXPECT_EQ(text.error().Message(), "encoding overflow");
}

}  // namespace
}  // namespace zelo::cb58
