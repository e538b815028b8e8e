// SLH-DSA key generation, signing and verification. The keys, message and context
// are those of testdata/slhdsa (seed SHAKE256("slhdsa fixture seed <set>"), the
// velquist KAT message and context), so tools/oracle/slhdsa_bench.mjs times
// @noble/post-quantum on exactly the same work and prints the ratios.
#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <map>
#include <string>

#include "platform/fips205/fips205.h"
#include "platform/keccak/keccak.h"
#include "precompile/wire/wire.h"

namespace {

using zelo::Bytes;
using zelo::ByteView;
using namespace zelo::fips205;

// All that signing and verifying one parameter set needs. The signature belongs to exactly this
// key pair, message and context, so changing one field alone makes BM_Verify fail.
struct Work {
  KeyPair pair;
  Bytes message, context, signature;
};

// The fixture's name of a set: "sha2_128s".
std::string FixtureName(ParameterSet set) {
  // The cut drops the eight characters of the family prefix, then the letters are lowered and the
  // first hyphen becomes an underscore: "SLH-DSA-SHA2-128s" gives "SHA2-128s", "sha2-128s" and at
  // last "sha2_128s".
  std::string name(ParamsOf(set).name.substr(8));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  name[name.find('-')] = '_';
  return name;
}

// Builds a set's inputs on first use and keeps them for the rest of the run. A std::map doesn't
// move its elements when others are added, so the returned reference stays valid while further
// sets are built.
const Work& WorkFor(ParameterSet set) {
  static std::map<ParameterSet, Work> cache;
  auto it = cache.find(set);
  if (it != cache.end()) return it->second;
  Work w;
  // The label decides the seed and so the keys; a changed character here or in FixtureName would
  // give keys other than the fixture's.
  const std::string label = "slhdsa fixture seed " + FixtureName(set);
  // Sized before the hash call because the length varies with the set and tells Shake256 how many
  // bytes to write.
  Bytes seed(ParamsOf(set).SeedSize());
  zelo::keccak::Shake256(zelo::base::AsBytes(label), seed);
  w.pair = std::move(*GenerateKeyFromSeed(set, seed));
  // What gets signed is the 32-byte SHA-256 digest of the text below, not the text itself.
  w.message.resize(SHA256_DIGEST_LENGTH);
  const std::string kat = "safe-velquist KAT message";
  SHA256(reinterpret_cast<const unsigned char*>(kat.data()), kat.size(), w.message.data());
  const std::string_view ctx = zelo::wire::VelquistContext;
  w.context.assign(ctx.begin(), ctx.end());
  // Comes last, as it reads the key, message and context set above. Deterministic signing gives
  // the same signature in each run.
  w.signature = std::move(*SignDeterministic(set, w.pair.secret_key, w.message, w.context));
  return cache.emplace(set, std::move(w)).first->second;
}

void BM_KeyGen(benchmark::State& state, ParameterSet set) {
  // A constant seed keeps random number generation out of the measured time.
  Bytes seed(ParamsOf(set).SeedSize(), 0x42);
  for (auto _ : state) benchmark::DoNotOptimize(GenerateKeyFromSeed(set, seed));
}

void BM_Sign(benchmark::State& state, ParameterSet set) {
  // Fetched before the loop, so that key generation and the first signature aren't timed.
  const Work& w = WorkFor(set);
  for (auto _ : state) benchmark::DoNotOptimize(SignDeterministic(set, w.pair.secret_key, w.message, w.context));
}

void BM_Verify(benchmark::State& state, ParameterSet set) {
  const Work& w = WorkFor(set);
  for (auto _ : state) {
    bool ok = Verify(set, w.pair.public_key, w.message, w.context, w.signature);
    if (!ok) state.SkipWithError("signature refused");
    benchmark::DoNotOptimize(ok);
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_KeyGen, sha2_128s, ParameterSet::SHA2_128s)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sign, sha2_128s, ParameterSet::SHA2_128s)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeyGen, shake_128s, ParameterSet::SHAKE_128s)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sign, shake_128s, ParameterSet::SHAKE_128s)->Unit(benchmark::kMillisecond);
// Verification covers all twelve sets, in microseconds; key generation and signing cover the two
// 128s sets, in milliseconds.
BENCHMARK_CAPTURE(BM_Verify, sha2_128s, ParameterSet::SHA2_128s)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Verify, shake_128s, ParameterSet::SHAKE_128s)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Verify, sha2_128f, ParameterSet::SHA2_128f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Verify, shake_128f, ParameterSet::SHAKE_128f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Verify, sha2_192s, ParameterSet::SHA2_192s)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Verify, shake_192s, ParameterSet::SHAKE_192s)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Verify, sha2_192f, ParameterSet::SHA2_192f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Verify, shake_192f, ParameterSet::SHAKE_192f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Verify, sha2_256s, ParameterSet::SHA2_256s)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Verify, shake_256s, ParameterSet::SHAKE_256s)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Verify, sha2_256f, ParameterSet::SHA2_256f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Verify, shake_256f, ParameterSet::SHAKE_256f)->Unit(benchmark::kMicrosecond);
