// Decoders of outside text whose cost must grow linearly with what they read or
// fill: morvaverify's KAT record reader on one record of many members, and the
// ring's JSON form with a long chain of moduli (whose constants fill a triangle of
// words). Each runs at two sizes; the ratio of the two times shows the growth.
#include <benchmark/benchmark.h>

#include <string>

#include "lattice/ring/ring.h"
#include "precompile/cmd/morvaverify/verifier.h"

namespace {

// One record with `members` ignored members besides the two read ones.
std::string WideRecord(int members) {
  std::string doc = R"([{"scheme":"ostrel","input":"00")";
  for (int i = 0; i < members; ++i) doc += ",\"m" + std::to_string(i) + "\":" + std::to_string(i);
  return doc + "}]";
}

// Records of 30,000 and 60,000 members: the time per member stays the same.
void BM_RecordMembers(benchmark::State& state) {
  const std::string doc = WideRecord(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto recs = zelo::morvaverify::DecodeRecords(doc);
    if (!recs) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(recs);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_RecordMembers)->Arg(30000)->Arg(60000)->Unit(benchmark::kMillisecond);

// A chain of `count` distinct primes q = 2^4 p + 1 (p prime) below 2^60, as the
// ring's JSON form with their factor lists, for degree 8.
std::string ModuliChainJSON(int count) {
  std::string doc = "[";
  int found = 0;
  for (std::uint64_t p = (std::uint64_t{1} << 56) - 1; found < count; p -= 2) {
    if (!zelo::ring::IsPrime(p) || !zelo::ring::IsPrime(16 * p + 1)) continue;
    if (found++) doc += ',';
    doc += R"({"Type":0,"LogN":3,"NthRoot":2,"Modulus":)" + std::to_string(16 * p + 1) + R"(,"Factors":[2,)" +
           std::to_string(p) + "]}";
  }
  return doc + "]";
}

// Chains of 1,000 and 2,000 moduli: the rescale constants fill L(L+1)/2 words, so
// the time per filled word (items) stays the same when the construction is linear
// in what it fills.
void BM_RingChain(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  const std::string doc = ModuliChainJSON(count);
  for (auto _ : state) {
    zelo::ring::Ring r;
    if (zelo::Error err = r.UnmarshalJSON(doc)) state.SkipWithError(err.Message().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{count} * (count - 1) / 2);
}
BENCHMARK(BM_RingChain)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
