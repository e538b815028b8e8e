#include "platform/keccak/keccak_x4.h"

#include <random>

#include <gtest/gtest.h>

#include "platform/keccak/keccak.h"

namespace zelo::keccak {
namespace {

TEST(KeccakX4, PermuteMatchesFourSinglePermutations) {
  std::mt19937_64 rng(5);
  State4 four;
  std::uint64_t one[4][25];
  for (int i = 0; i < 25; ++i) {
    for (int j = 0; j < 4; ++j) four.lanes[i][j] = one[j][i] = rng();
  }
  for (int round = 0; round < 3; ++round) {
    Permute4(four);
    for (int j = 0; j < 4; ++j) {
      Permute(one[j]);
      for (int i = 0; i < 25; ++i) ASSERT_EQ(four.lanes[i][j], one[j][i]) << "lane " << i << " instance " << j;
    }
  }
}

// Each instance squeezes exactly what a SHAKE sponge gives for its message, over
// message lengths around the rates and several blocks of output.
TEST(KeccakX4, SpongesMatchShake) {
  std::mt19937 rng(9);
  for (std::size_t rate : {kRate128, kRate256}) {
    for (std::size_t len : {0, 1, 34, 66, 135, 136, 137, 167, 168, 169, 400}) {
      Bytes msgs[4];
      for (auto& m : msgs) {
        m.resize(len);
        for (auto& b : m) b = static_cast<std::uint8_t>(rng());
      }
      Sponge4 four(rate, 0x1f);
      four.AbsorbOnce({msgs[0], msgs[1], msgs[2], msgs[3]});
      const int blocks = 3;
      Bytes out[4];
      for (auto& o : out) o.resize(blocks * rate);
      for (int b = 0; b < blocks; ++b) {
        four.SqueezeBlocks({out[0].data() + b * rate, out[1].data() + b * rate, out[2].data() + b * rate,
                            out[3].data() + b * rate});
      }
      for (int j = 0; j < 4; ++j) {
        Bytes want(blocks * rate);
        Sponge one(rate, 0x1f);
        one.Absorb(msgs[j]);
        one.Squeeze(want);
        EXPECT_EQ(out[j], want) << "rate " << rate << " length " << len << " instance " << j;
      }
    }
  }
}

}  // namespace
}  // namespace zelo::keccak
