// Keccak sponge throughput beside OpenSSL's SHA3-256 on the same inputs.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "platform/keccak/keccak.h"

namespace {

void BM_Sha3_256(benchmark::State& state) {
  zelo::Bytes in(static_cast<std::size_t>(state.range(0)), 0x5a);
  for (auto _ : state) benchmark::DoNotOptimize(zelo::keccak::Sha3_256(in));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_OpenSSL_Sha3_256(benchmark::State& state) {
  zelo::Bytes in(static_cast<std::size_t>(state.range(0)), 0x5a);
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA3-256", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char out[32];
  for (auto _ : state) {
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

}  // namespace

BENCHMARK(BM_Sha3_256)->Arg(64)->Arg(16384);
BENCHMARK(BM_OpenSSL_Sha3_256)->Arg(64)->Arg(16384);
BENCHMARK(BM_Keccak256)->Arg(64)->Arg(16384);
