// Keccak sponge throughput beside OpenSSL's SHA3-256 on the same inputs.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

#include "platform/keccak/keccak.h"
#include "platform/keccak/keccak_x4.h"

namespace {

void BM_Sha3_256(benchmark::State& state) {
  // The message is built once before the loop, so only hashing is timed. The range argument is the
  // message length in bytes.
  zelo::Bytes in(static_cast<std::size_t>(state.range(0)), 0x5a);
  for (auto _ : state) benchmark::DoNotOptimize(zelo::keccak::Sha3_256(in));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_OpenSSL_Sha3_256(benchmark::State& state) {
  zelo::Bytes in(static_cast<std::size_t>(state.range(0)), 0x5a);
  // Fetching the digest and creating the context once keeps provider lookup and allocation out of
  // the timed loop. Both are owned here and are freed after it.
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA3-256", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char out[32];
  for (auto _ : state) {
    // A finalised context takes no more data until it is initialised again, so each pass starts
    // with this call.
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, in.data(), in.size());
    EVP_DigestFinal_ex(ctx, out, nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
}

void BM_Keccak256(benchmark::State& state) {
  zelo::Bytes in(static_cast<std::size_t>(state.range(0)), 0x5a);
  for (auto _ : state) benchmark::DoNotOptimize(zelo::keccak::Keccak256(in));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_Permute4(benchmark::State& state) {
  // Each row holds four 64-bit words, 32 bytes, so the alignment puts every row on a 32-byte
  // boundary.
  alignas(32) std::uint64_t lanes[25][4] = {};
  for (auto _ : state) {
    zelo::keccak::Permute4(lanes);
    benchmark::DoNotOptimize(lanes);
  }
}

void BM_Permute(benchmark::State& state) {
  std::uint64_t lanes[25] = {};
  for (auto _ : state) {
    zelo::keccak::Permute(lanes);
    benchmark::DoNotOptimize(lanes);
  }
}

// The hashing of an ML-DSA-65 key generation: 30 matrix seeds (34 bytes, five
// SHAKE128 blocks each) and 11 secret seeds (66 bytes, two SHAKE256 blocks each),
// four lanes at a time: 43 or 44 four-way permutations and the bookkeeping.
void BM_Shake4(benchmark::State& state) {
  std::uint8_t seed[66] = {7};
  std::vector<zelo::Bytes> out;
  std::vector<zelo::keccak::ShakeJob> jobs;
  // In blocks, 30 × 5 + 11 × 2 = 172, which makes 43 four-way permutations when no lane idles.
  for (int i = 0; i < 30; ++i) out.emplace_back(5 * zelo::keccak::kRate128);
  for (int i = 0; i < 11; ++i) out.emplace_back(2 * zelo::keccak::kRate256);
  for (int i = 0; i < 41; ++i) {
    const bool matrix = i < 30;
    // Jobs hold raw pointers into out, so its buffers must stay alive and unresized while the
    // runner works.
    jobs.push_back({matrix ? zelo::keccak::kRate128 : zelo::keccak::kRate256, zelo::ByteView(seed, matrix ? 34 : 66),
                    out[i].data(), matrix ? 5u : 2u});
  }
  for (auto _ : state) {
    zelo::keccak::Shake4 runner;
    for (const auto& job : jobs) runner.Add(job);
    runner.Finish();
    benchmark::DoNotOptimize(out.data());
  }
}

}  // namespace

BENCHMARK(BM_Permute4);
BENCHMARK(BM_Permute);
BENCHMARK(BM_Shake4)->Unit(benchmark::kMicrosecond);
// 64 bytes fit in one 136-byte block with padding; 16384 = 120 × 136 + 64 bytes take 121
// permutations.
BENCHMARK(BM_Sha3_256)->Arg(64)->Arg(16384);
BENCHMARK(BM_OpenSSL_Sha3_256)->Arg(64)->Arg(16384);
BENCHMARK(BM_Keccak256)->Arg(64)->Arg(16384);
