// ML-DSA key generation, signing and verification at the three parameter sets.
// tools/oracle/mldsa_bench.mjs runs this with repetitions and times
// @noble/post-quantum on the same operations, side by side; with repetitions the
// "min" statistic is the least disturbed figure on a shared machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "platform/fips204/fips204.h"

namespace {

using zelo::fips204::ParameterSet;
namespace fips204 = zelo::fips204;

const std::uint8_t kSeed[32] = {1, 2, 3};
const std::string_view kContext = "zelo-evm-precompile-ostrel-v1";
const std::uint8_t kMessage[32] = {9, 8, 7};

ParameterSet SetOf(const benchmark::State& state) { return static_cast<ParameterSet>(state.range(0)); }

void BM_KeyGen(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fips204::GenerateKeyFromSeed(SetOf(state), kSeed));
  state.SetLabel(std::string(fips204::Name(SetOf(state))));
}

void BM_Sign(benchmark::State& state) {
  fips204::KeyPair kp = fips204::GenerateKeyFromSeed(SetOf(state), kSeed);
  for (auto _ : state)
    benchmark::DoNotOptimize(fips204::Sign(SetOf(state), kp.secret_key, kMessage, zelo::base::AsBytes(kContext)));
  state.SetLabel(std::string(fips204::Name(SetOf(state))));
}

void BM_Verify(benchmark::State& state) {
  fips204::KeyPair kp = fips204::GenerateKeyFromSeed(SetOf(state), kSeed);
  zelo::Bytes sig = *fips204::Sign(SetOf(state), kp.secret_key, kMessage, zelo::base::AsBytes(kContext));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        fips204::Verify(SetOf(state), kp.public_key, kMessage, zelo::base::AsBytes(kContext), sig));
  state.SetLabel(std::string(fips204::Name(SetOf(state))));
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

BENCHMARK(BM_KeyGen)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Min);
BENCHMARK(BM_Sign)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Min);
BENCHMARK(BM_Verify)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Min);
