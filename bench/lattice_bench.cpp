// The inner loops of dealing and signing: transforms, coefficient-wise Montgomery
// products and polynomials drawn from the keyed stream, at N = 256, q = 2^48 + 18945.
#include <benchmark/benchmark.h>

#include <random>

#include "lattice/ring/ring.h"
#include "lattice/ring/sampler.h"
#include "lattice/utils/sampling/prng.h"

namespace {

using zelo::ring::Poly;
// q - 1 = 2^48 + 37 × 512 is a multiple of 2N = 512, as a negacyclic transform of degree 256
// needs.
constexpr std::uint64_t kQ = 281474976729601;

const zelo::ring::Ring& MainRing() {
  // The static is initialised on the first call and holds the ring for the rest of the process, so
  // later calls in timed loops cost little.
  static auto r = zelo::ring::NewRing(256, {kQ}).ring;
  return *r;
}

Poly RandomPoly() {
  // The seed is fixed, so every call returns the same polynomial and the two operands of the
  // product benchmarks are equal.
  std::mt19937_64 rng(1);
  Poly p = MainRing().NewPoly();
  for (auto& w : p.Coeffs[0]) w = rng() % kQ;
  return p;
}

void BM_NTT(benchmark::State& state) {
  Poly p = RandomPoly();
  for (auto _ : state) {
    // The transform works in place: each pass takes the previous result as its input, and no copy
    // is timed.
    MainRing().NTT(p, p);
    benchmark::DoNotOptimize(p.Coeffs[0].data());
  }
}

void BM_INTT(benchmark::State& state) {
  Poly p = RandomPoly();
  for (auto _ : state) {
    MainRing().INTT(p, p);
    benchmark::DoNotOptimize(p.Coeffs[0].data());
  }
}

void BM_MulCoeffsMontgomery(benchmark::State& state) {
  Poly a = RandomPoly(), b = RandomPoly(), c = MainRing().NewPoly();
  for (auto _ : state) {
    MainRing().MulCoeffsMontgomery(a, b, c);
    benchmark::DoNotOptimize(c.Coeffs[0].data());
  }
}

void BM_MulCoeffsMontgomeryThenAdd(benchmark::State& state) {
  Poly a = RandomPoly(), b = RandomPoly(), c = MainRing().NewPoly();
  for (auto _ : state) {
    // c is not reset between passes, so each one starts from what the last one left there.
    MainRing().MulCoeffsMontgomeryThenAdd(a, b, c);
    benchmark::DoNotOptimize(c.Coeffs[0].data());
  }
}

// Samplers take shared ownership of a ring, which MainRing's reference cannot give. Each call
// builds a new ring, so it belongs outside the timed loop.
std::shared_ptr<const zelo::ring::Ring> SharedRing() { return zelo::ring::NewRing(256, {kQ}).ring; }

void BM_UniformPoly(benchmark::State& state) {
  // A constant key makes the stream the same on every run, so timings compare the same draws.
  auto prng = *zelo::sampling::NewKeyedPRNG(zelo::Bytes(32, 1));
  auto sampler = zelo::ring::NewUniformSampler(prng, SharedRing());
  Poly p = MainRing().NewPoly();
  for (auto _ : state) {
    sampler.Read(p);
    benchmark::DoNotOptimize(p.Coeffs[0].data());
  }
}

void BM_GaussianPoly(benchmark::State& state) {
  auto prng = *zelo::sampling::NewKeyedPRNG(zelo::Bytes(32, 1));
  auto sampler = zelo::ring::NewGaussianSampler(prng, SharedRing(), {6.108187070284607, 12.216374140569213}, false);
  Poly p = MainRing().NewPoly();
  for (auto _ : state) {
    sampler.Read(p);
    benchmark::DoNotOptimize(p.Coeffs[0].data());
  }
}

void BM_KeyedStream1024(benchmark::State& state) {
  auto prng = *zelo::sampling::NewKeyedPRNG(zelo::Bytes(32, 1));
  std::uint8_t block[1024];
  for (auto _ : state) {
    benchmark::DoNotOptimize(prng->Read(block));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
}

}  // namespace

BENCHMARK(BM_NTT);
BENCHMARK(BM_INTT);
BENCHMARK(BM_MulCoeffsMontgomery);
BENCHMARK(BM_MulCoeffsMontgomeryThenAdd);
BENCHMARK(BM_UniformPoly);
BENCHMARK(BM_GaussianPoly);
BENCHMARK(BM_KeyedStream1024);
