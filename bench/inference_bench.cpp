// The largest call the inference precompile accepts (a 192-token prompt and 64 new
// tokens) two ways: the model's generation, which keeps each layer's keys and
// values across steps, beside the full recomputation of the whole sequence for
// every new token. Both build the model and give the same tokens.
#include <benchmark/benchmark.h>

#include "precompile/inference/inference.h"
#include "precompile/inference/model.h"

namespace {

using zelo::inference::fixtureModel;

std::vector<std::uint32_t> Prompt() {
  std::vector<std::uint32_t> p(192);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint32_t>((29 * i + 4) % 48);
  return p;
}

void BM_LargestCall_Incremental(benchmark::State& state) {
  const auto prompt = Prompt();
  for (auto _ : state) benchmark::DoNotOptimize(fixtureModel().Generate(prompt, 64));
}

void BM_LargestCall_FullRecomputation(benchmark::State& state) {
  const auto prompt = Prompt();
  for (auto _ : state) {
    const auto model = fixtureModel();
    std::vector<std::uint32_t> seq = prompt;
    for (int i = 0; i < 64; ++i) seq.push_back(model.step(seq));
    benchmark::DoNotOptimize(seq);
  }
}

// The whole precompile call: charge, checks, model and output encoding.
void BM_LargestCall_Precompile(benchmark::State& state) {
  zelo::Bytes input = {1, 0, 0, 0, 0, 0, 0, 64};
  for (std::uint32_t t : Prompt()) input.insert(input.end(), {0, 0, 0, static_cast<std::uint8_t>(t)});
  const auto& contract = zelo::inference::InferencePrecompile;
  const std::uint64_t gas = contract.RequiredGas(input);
  for (auto _ : state) benchmark::DoNotOptimize(contract.Run(nullptr, {}, {}, input, gas, false));
}

}  // namespace

BENCHMARK(BM_LargestCall_Incremental)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargestCall_FullRecomputation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargestCall_Precompile)->Unit(benchmark::kMillisecond);
