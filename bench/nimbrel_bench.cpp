// The Nimbrel threshold scheme at the 2-of-3 committee of the KAT: dealing, each
// round of one signer, the combination, verification and morvadump's whole record.
#include <benchmark/benchmark.h>

#include "nimbrel/threshold/threshold.h"
#include "precompile/cmd/morvadump/kat.h"

namespace {

using namespace zelo;
using nimbrel::threshold::Round1Data;
using nimbrel::threshold::Round2Data;

const Bytes kPRFKey(32, 0x3c);
const std::vector<int> kSet = {0, 1, 2};
constexpr std::string_view kMessage =
    "zelo-evm-precompile-nimbrel-v1|0000000000000000000000000000000000000000000000000000000000000000";

struct Committee {
  std::shared_ptr<const nimbrel::threshold::GroupKey> groupKey;
  std::vector<std::unique_ptr<nimbrel::threshold::Signer>> signers;
  std::map<int, Round1Data> round1;
  std::map<int, Round2Data> round2;

  Committee() {
    auto [shares, gk] = nimbrel::threshold::GenerateKeysTrustedDealer(2, 3).value();
    groupKey = gk;
    for (auto& share : shares) signers.push_back(nimbrel::threshold::NewSigner(share));
  }
  void Round1() {
    for (int i : kSet) round1[i] = signers[static_cast<std::size_t>(i)]->Round1(1, kPRFKey, kSet).value();
  }
  void Round2() {
    for (int i : kSet)
      round2[i] = signers[static_cast<std::size_t>(i)]->Round2(1, kMessage, kPRFKey, kSet, round1).value();
  }
};

void BM_Deal(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nimbrel::threshold::GenerateKeysTrustedDealer(2, 3));
}

void BM_Round1(benchmark::State& state) {
  Committee c;
  for (auto _ : state) benchmark::DoNotOptimize(c.signers[0]->Round1(1, kPRFKey, kSet));
}

// One signer's Round 2: MAC checks, transcript hash, rank test and response.
void BM_Round2(benchmark::State& state) {
  Committee c;
  for (auto _ : state) {
    state.PauseTiming();
    c.Round1();
    state.ResumeTiming();
    benchmark::DoNotOptimize(c.signers[0]->Round2(1, kMessage, kPRFKey, kSet, c.round1));
  }
}

void BM_Finalize(benchmark::State& state) {
  Committee c;
  c.Round1();
  c.Round2();
  for (auto _ : state) benchmark::DoNotOptimize(c.signers[0]->Finalize(c.round2));
}

void BM_Verify(benchmark::State& state) {
  Committee c;
  c.Round1();
  c.Round2();
  nimbrel::threshold::Signature sig = c.signers[0]->Finalize(c.round2).value();
  for (auto _ : state) benchmark::DoNotOptimize(nimbrel::threshold::Verify(c.groupKey.get(), kMessage, &sig));
}

// morvadump's threshold record: dealing, both rounds of all three signers, the
// combination, the sanity verification and the blob.
void BM_ThresholdRecord(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(morvadump::nimbrelKAT(2, 3));
}

BENCHMARK(BM_Deal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Round1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Round2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Finalize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Verify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThresholdRecord)->Unit(benchmark::kMillisecond);

}  // namespace
