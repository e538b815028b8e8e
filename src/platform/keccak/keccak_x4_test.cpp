#include "platform/keccak/keccak_x4.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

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
  Shake4 runner;
  for (const ShakeJob& job : jobs) runner.Add(job);
  runner.Finish();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Bytes want(outputs[i].size());
    Sponge one(cases[i].rate, 0x1f);
    one.Absorb(inputs[i]);
    one.Squeeze(want);
    EXPECT_EQ(outputs[i], want) << "job " << i;
  }
  Shake4 idle;
  EXPECT_FALSE(idle.Step());  // nothing to do
  idle.Finish();
}

Bytes Expected(std::size_t rate, ByteView input, std::size_t blocks) {
  Bytes want(blocks * rate);
  Sponge one(rate, 0x1f);
  one.Absorb(input);
  one.Squeeze(want);
  return want;
}

// Input handed over piece by piece while other jobs run, a job that can only
// start from another's output, and a lone job at the end (the one-state path):
// every output is the job's SHAKE output, whatever the order of the steps.
TEST(KeccakX4, StepwiseJobsMatchShake) {
  std::mt19937 rng(7);
  Bytes stream(1952), seed(34);
  for (auto& b : stream) b = static_cast<std::uint8_t>(rng());
  for (auto& b : seed) b = static_cast<std::uint8_t>(rng());
  for (const std::size_t piece : {1, 100, 136, 320, 2000}) {
    SCOPED_TRACE(piece);
    Shake4 runner;
    Bytes streamed(kRate256), chained_input(64 + 10), chained(2 * kRate128);
    std::vector<Bytes> fixed(9, Bytes(5 * kRate128));
    const std::size_t first = runner.Add({kRate256, stream, streamed.data(), 1}, 0);
    const std::size_t second = runner.Add({kRate128, chained_input, chained.data(), 2}, 0);
    for (auto& out : fixed) runner.Add({kRate128, seed, out.data(), 5});
    std::size_t ready = 0;
    bool second_started = false;
    int steps = 0;
    for (;;) {
      if (ready < stream.size() && steps % 3 == 0) {
        ready = std::min(ready + piece, stream.size());
        runner.SetReady(first, ready);
      }
      if (runner.Done(first) && !second_started) {
        std::memcpy(chained_input.data(), streamed.data(), 64);
        runner.SetReady(second, Shake4::kAll);
        second_started = true;
      }
      if (!runner.Step() && ready == stream.size() && second_started) break;
      ++steps;
    }
    runner.Finish();
    EXPECT_EQ(streamed, Expected(kRate256, stream, 1));
    std::memcpy(chained_input.data(), streamed.data(), 64);
    EXPECT_EQ(chained, Expected(kRate128, chained_input, 2));
    for (const auto& out : fixed) EXPECT_EQ(out, Expected(kRate128, seed, 5));
  }
}

// A job without output is done at once and writes nothing; taking back input
// already handed over changes nothing (the job still waits for the rest).
TEST(KeccakX4, EdgeJobs) {
  Bytes in(300, 0), none(8, 0xa5), out(2 * kRate256);
  std::fill(in.begin(), in.begin() + kRate256, 7);
  Shake4 runner;
  const std::size_t empty = runner.Add({kRate256, in, none.data(), 0});
  const std::size_t job = runner.Add({kRate256, in, out.data(), 2}, kRate256);
  EXPECT_TRUE(runner.Done(empty));
  EXPECT_TRUE(runner.Step());
  runner.SetReady(job, 10);
  EXPECT_FALSE(runner.Step());
  std::fill(in.begin() + kRate256, in.end(), 9);  // the rest, written only now
  runner.SetReady(job, Shake4::kAll);
  runner.Finish();
  EXPECT_EQ(none, Bytes(8, 0xa5));
  EXPECT_EQ(out, Expected(kRate256, in, 2));
}

// A job whose input never becomes ready is a fault of the caller, not a hang.
TEST(KeccakX4DeathTest, WaitingForeverStops) {
  auto wait_forever = [] {
    Bytes in(300), out(kRate256);
    Shake4 runner;
    runner.Add({kRate256, in, out.data(), 1}, 200);
    runner.Finish();
  };
  EXPECT_EXIT(wait_forever(), testing::ExitedWithCode(2), "never comes");
}

}  // namespace
}  // namespace zelo::keccak
