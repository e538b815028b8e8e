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

// Steps run once their jobs and the step before them are done: a chain of
// hashes whose inputs are earlier outputs, a step joining several jobs, a step
// declared from inside another, and one whose jobs are done already.
TEST(KeccakX4, StepsFollowTheirJobs) {
  Bytes seed(34, 5), first_out(kRate256), second_in(64), second_out(kRate256), joined_in(2 * 64),
      joined_out(kRate128), late_out(kRate256);
  std::vector<Bytes> fixed(6, Bytes(2 * kRate128));
  Shake4 run;
  std::vector<int> order;
  const std::size_t first = run.Add({kRate256, seed, first_out.data(), 1});
  const std::size_t second = run.Add({kRate256, second_in, second_out.data(), 1}, 0);
  const std::size_t joined = run.Add({kRate128, joined_in, joined_out.data(), 1}, 0);
  const std::size_t fixed_first = run.Add({kRate128, seed, fixed[0].data(), 2});
  for (std::size_t k = 1; k < fixed.size(); ++k) run.Add({kRate128, seed, fixed[k].data(), 2});
  const auto after_first = run.Then({{first}}, [&] {
    order.push_back(1);
    EXPECT_FALSE(run.Done(second));
    std::memcpy(second_in.data(), first_out.data(), 64);
    run.SetReady(second, Shake4::kAll);
  });
  run.Then({{second}, {fixed_first, fixed.size()}}, after_first, [&] {
    order.push_back(2);
    EXPECT_TRUE(run.Done(fixed_first, fixed.size()));
    std::memcpy(joined_in.data(), second_out.data(), 64);
    std::memcpy(joined_in.data() + 64, fixed.back().data(), 64);
    run.SetReady(joined, Shake4::kAll);
    const std::size_t late = run.Add({kRate256, joined_out, late_out.data(), 1}, 0);
    run.Then({{joined}}, [&run, late, &order] {
      order.push_back(3);
      run.SetReady(late, Shake4::kAll);
    });
  });
  run.Finish();
  run.Then({{first}}, [&] { order.push_back(4); });  // done already: runs at once
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(first_out, Expected(kRate256, seed, 1));
  EXPECT_EQ(second_out, Expected(kRate256, ByteView(first_out).first(64), 1));
  EXPECT_EQ(joined_out, Expected(kRate128, joined_in, 1));
  EXPECT_EQ(late_out, Expected(kRate256, joined_out, 1));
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
  auto two_waiters = [] {
    Bytes in(10), out(kRate256);
    Shake4 runner;
    const std::size_t id = runner.Add({kRate256, in, out.data(), 1});
    runner.Then({{id}}, [] {});
    runner.Then({{id}}, [] {});
  };
  EXPECT_EXIT(two_waiters(), testing::ExitedWithCode(2), "two steps wait");
  auto too_many = [] {
    Bytes in(10), out(kRate256);
    BasicShake4<Shake4Capacity{2, 1, 1, 1}> runner;
    for (int k = 0; k < 3; ++k) runner.Add({kRate256, in, out.data(), 1});
  };
  EXPECT_EXIT(too_many(), testing::ExitedWithCode(2), "too many jobs");
  // Two jobs that run out of ready input mid-way, with room to park one.
  auto too_many_parked = [] {
    Bytes in(3 * kRate256), out(kRate256);
    BasicShake4<Shake4Capacity{4, 4, 1, 1}> runner;
    for (int k = 0; k < 2; ++k) runner.Add({kRate256, in, out.data(), 1}, kRate256);
    while (runner.Step()) {
    }
  };
  EXPECT_EXIT(too_many_parked(), testing::ExitedWithCode(2), "too many four-way jobs parked mid-input");
}

}  // namespace
}  // namespace zelo::keccak
