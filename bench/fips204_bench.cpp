// ML-DSA key generation, signing and verification at the three parameter sets.
// tools/oracle/mldsa_bench.mjs times @noble/post-quantum on the same operations.
#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK(BM_KeyGen)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sign)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Verify)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
