#include "platform/keccak/keccak_x4.h"

#include <random>

#include <gtest/gtest.h>

#include "platform/keccak/keccak.h"

namespace zelo::keccak {
namespace {

// Jobs of both rates, inputs from empty to several blocks and outputs of one to
// several blocks, more jobs than lanes: each gets exactly its SHAKE output.
TEST(KeccakX4, JobsMatchShake) {
  std::mt19937 rng(13);
  struct Case {
    std::size_t rate, input, blocks;
  };
  const Case cases[] = {{kRate256, 1952, 1}, {kRate128, 34, 5}, {kRate128, 34, 5}, {kRate256, 66, 2},
                        {kRate256, 136, 3},  {kRate128, 0, 1},  {kRate256, 832, 1}, {kRate128, 168, 2},
                        {kRate256, 135, 1},  {kRate128, 500, 4}, {kRate256, 66, 5}};
  std::vector<Bytes> inputs, outputs;
  std::vector<ShakeJob> jobs;
  for (const Case& s : cases) {
    Bytes in(s.input);
    for (auto& b : in) b = static_cast<std::uint8_t>(rng());
    inputs.push_back(std::move(in));
    outputs.emplace_back(s.blocks * s.rate);
  }
  for (std::size_t i = 0; i < std::size(cases); ++i)
    jobs.push_back({cases[i].rate, inputs[i], outputs[i].data(), cases[i].blocks});
  RunShake4(jobs);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Bytes want(outputs[i].size());
    Sponge one(cases[i].rate, 0x1f);
    one.Absorb(inputs[i]);
    one.Squeeze(want);
    EXPECT_EQ(outputs[i], want) << "job " << i;
  }
  RunShake4({});  // nothing to do
}

}  // namespace
}  // namespace zelo::keccak
