// ML-DSA key generation, signing and verification at the three parameter sets.
// tools/oracle/mldsa_bench.mjs runs this with repetitions and times
// @noble/post-quantum on the same operations, side by side; with repetitions the
// "min" statistic is the least disturbed figure on a shared machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "platform/fips204/fips204.h"
#include "platform/fips204/ring.h"
#include "precompile/wire/wire.h"

namespace {

using zelo::fips204::ParameterSet;
namespace fips204 = zelo::fips204;

const std::uint8_t kSeed[32] = {1, 2, 3};
const std::string_view kContext = zelo::wire::OstrelContext;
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

// The transform and the products on one polynomial. Each iteration starts from
// a fresh copy of the input (a 1 KiB copy, included in the times), since the
// transforms assume bounded inputs.
namespace ring = fips204::ring;
using fips204::Poly;

Poly Sample(std::uint32_t seed, std::int32_t bound) {
  Poly p;
  std::uint32_t x = seed;
  for (auto& c : p) {
    x = x * 1664525 + 1013904223;
    c = static_cast<std::int32_t>(x % (2 * bound + 1)) - bound;
  }
  return p;
}

void BM_Ntt(benchmark::State& state) {
  const Poly in = Sample(1, fips204::kQ - 1);
  for (auto _ : state) {
    Poly p = in;
    ring::Ntt(p);
    benchmark::DoNotOptimize(p);
  }
}

void BM_InvNtt(benchmark::State& state) {
  const Poly in = Sample(2, fips204::kQ - 1);
  for (auto _ : state) {
    Poly p = in;
    ring::InvNttToMont(p);
    benchmark::DoNotOptimize(p);
  }
}

// A row of the matrix (uniform mod q) times a transformed vector of 4, 5 or 7.
void BM_DotMont(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Poly a[7], b[7], out;
  for (int j = 0; j < n; ++j) {
    a[j] = Sample(10 + j, fips204::kQ - 1);
    for (auto& c : a[j]) c += c < 0 ? fips204::kQ : 0;
    b[j] = Sample(20 + j, fips204::kQ - 1);
    ring::Ntt(b[j]);
  }
  for (auto _ : state) {
    ring::DotMont(out, a, b, n);
    benchmark::DoNotOptimize(out);
  }
}

void BM_PointwiseMont(benchmark::State& state) {
  Poly a = Sample(3, fips204::kQ - 1), b = Sample(4, fips204::kQ - 1), c;
  ring::Ntt(a);
  for (auto _ : state) {
    ring::PointwiseMont(c, a, b);
    benchmark::DoNotOptimize(c);
  }
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

BENCHMARK(BM_Ntt)->ComputeStatistics("min", Min);
BENCHMARK(BM_InvNtt)->ComputeStatistics("min", Min);
BENCHMARK(BM_DotMont)->Arg(4)->Arg(5)->Arg(7)->ComputeStatistics("min", Min);
BENCHMARK(BM_PointwiseMont)->ComputeStatistics("min", Min);
BENCHMARK(BM_KeyGen)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Min);
BENCHMARK(BM_Sign)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Min);
BENCHMARK(BM_Verify)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Min);
