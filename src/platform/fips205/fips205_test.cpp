/*
 * Checks SLH-DSA against independent references: libcrypto for the eight-lane SHA-256 compression,
 * the standard's sizes, stored fixtures and a live Node.js oracle. FixtureName ties a ParameterSet
 * to its fixture file, its test suffix and the oracle's set name, so the three must stay in step.
 * The fixture suites first establish that a genuine signature verifies, then compare our own
 * signing or damage one input at a time. Random inputs come from fixed seeds, except in the live
 * check, which reports its seed on failure, and in the fresh-key test, which uses GenerateKey.
 */
#include "platform/fips205/fips205.h"

#include <fstream>
#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "base/cpu.h"
#include "platform/fips205/sha256_avx512.h"
#include "testutil/testutil.h"

namespace zelo::fips205 {
namespace {

using nlohmann::json;
using testutil::Unhex;

// The set's name in the fixture files and in @noble/post-quantum: "sha2_128s".
std::string FixtureName(ParameterSet set) {
  std::string name(ParamsOf(set).name.substr(8));  // after "SLH-DSA-"
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The prefix is gone by now, so one hyphen is left: "SHA2-128s" has become "sha2-128s" and ends
  // as "sha2_128s". GoogleTest also needs this, as its parameter names may not contain hyphens.
  name[name.find('-')] = '_';
  return name;
}

json LoadFixture(ParameterSet set) {
  std::ifstream in(testutil::SourcePath("testdata/slhdsa/" + FixtureName(set) + ".json"));
  // EXPECT is used because ASSERT cannot return from a non-void function. With a missing file the
  // test goes on to json::parse, which throws on the empty input.
  EXPECT_TRUE(in.good()) << FixtureName(set);
  return json::parse(in);
}

// A missing key makes at() throw, so a fixture lacking a field fails its test rather than
// comparing against empty bytes.
Bytes Field(const json& j, const char* key) { return Unhex(j.at(key).get<std::string>()); }

Bytes Sha256(ByteView data) {
  Bytes out(SHA256_DIGEST_LENGTH);
  SHA256(data.data(), data.size(), out.data());
  return out;
}

// Each byte takes one draw from rng, so the same generator seed and the same order of calls
// reproduce the same data.
Bytes Random(std::mt19937_64& rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// Signing with a SHAKE set of 2^8 or 2^9 leaves per tree (the "s" sets) takes
// tens of seconds in an unoptimised, sanitized build; there the fixtures'
// signing is left to the other builds, and verification and key generation
// still run.
bool SlowToSign(ParameterSet set) {
#ifdef ZELO_SANITIZED_BUILD
  // Tree height separates the two kinds: the small SHAKE sets have hp 9, 9 and 8, the fast ones 3,
  // 3 and 4.
  return ParamsOf(set).shake && ParamsOf(set).hp >= 8;
#else
  (void)set;
  return false;
#endif
}

// The eight-lane compression gives each lane what libcrypto's one-block transform
// gives: blocks of zeros, of ones, of single set bits and random ones, from the
// initial chaining value, all ones and a random one.
TEST(Fips205, EightLaneCompressionEqualsOneBlockTransform) {
  if (!base::HasAvx512vl()) GTEST_SKIP() << "no AVX-512VL";
  std::mt19937 rng(7);
  SHA256_CTX init;
  SHA256_Init(&init);
  std::vector<std::array<std::uint32_t, 8>> starts(3);
  std::copy(std::begin(init.h), std::end(init.h), starts[0].begin());
  starts[1].fill(~0u);
  for (auto& w : starts[2]) w = rng();
  // The arrays start zeroed, so block 0 stays all zeros and block 3 is zero but for its last byte.
  // The loop below adds four more, which makes eight blocks, one per lane.
  std::vector<std::array<std::uint8_t, 64>> blocks(4);
  blocks[1].fill(0xff);
  for (auto& b : blocks[2]) b = static_cast<std::uint8_t>(rng());
  blocks[3][63] = 0x80;
  for (int bit : {0, 7, 255, 511}) {
    std::array<std::uint8_t, 64> b{};
    // Bits count from the low end of each byte: bit 255 is byte 31 with value 0x80, and bit 7 is
    // byte 0 with 0x80.
    b[static_cast<std::size_t>(bit / 8)] = static_cast<std::uint8_t>(1 << (bit % 8));
    blocks.push_back(b);
  }
  for (const auto& start : starts) {
    // Rotating the start sends every block through every lane. With first = 3, lane 6 gets block
    // (3 + 6) % 8 = 1, the all-ones one. A mix-up between lanes would thus show up as a wrong
    // word.
    for (std::size_t first = 0; first < blocks.size(); ++first) {
      const std::uint8_t* in[8];
      for (std::size_t j = 0; j < 8; ++j) in[j] = blocks[(first + j) % blocks.size()].data();
      std::uint32_t got[8][8];
      detail::internal::Sha256Compress8Avx512(start.data(), in, got);
      for (std::size_t j = 0; j < 8; ++j) {
        // Each lane is recomputed alone from the shared chaining value. SHA256_Transform handles
        // one raw block without padding and leaves its result in ctx.h, which makes the two
        // outputs directly comparable.
        SHA256_CTX ctx = init;
        std::copy(start.begin(), start.end(), std::begin(ctx.h));
        SHA256_Transform(&ctx, in[j]);
        for (std::size_t i = 0; i < 8; ++i) ASSERT_EQ(got[j][i], ctx.h[i]) << "lane " << j << " word " << i;
      }
    }
  }
}

TEST(Fips205, SizesOfTheStandard) {
  // FIPS 205, Table 2: public key, secret key and signature bytes.
  struct Row {
    ParameterSet set;
    std::size_t pk, sk, sig;
  };
  const Row rows[] = {
      {ParameterSet::SHA2_128s, 32, 64, 7856},   {ParameterSet::SHAKE_128f, 32, 64, 17088},
      {ParameterSet::SHA2_192s, 48, 96, 16224},  {ParameterSet::SHAKE_192f, 48, 96, 35664},
      {ParameterSet::SHA2_256s, 64, 128, 29792}, {ParameterSet::SHAKE_256f, 64, 128, 49856},
  };
  for (const Row& r : rows) {
    const Params& p = ParamsOf(r.set);
    EXPECT_EQ(p.PublicKeySize(), r.pk) << p.name;
    EXPECT_EQ(p.SecretKeySize(), r.sk) << p.name;
    // SignatureSize for SHA2_128s, traced: 14 FORS trees of 13 values are 182, the hypertree
    // height adds 63, 7 layers of 35 chains add 245, and R adds 1. That is 491 values of 16 bytes,
    // or 7856.
    EXPECT_EQ(p.SignatureSize(), r.sig) << p.name;
    EXPECT_EQ(p.h, p.d * p.hp) << p.name;
  }
  // The SHA2 and SHAKE sets of one level and speed share their numbers.
  for (std::size_t i = 0; i < std::size(kAllParameterSets); i += 2) {
    // The list alternates SHA2 and SHAKE, so entries i and i + 1 form a pair. The two shake checks
    // also catch a table row that has slipped out of step with the enum.
    const Params& sha2 = ParamsOf(kAllParameterSets[i]);
    const Params& shake = ParamsOf(kAllParameterSets[i + 1]);
    EXPECT_FALSE(sha2.shake);
    EXPECT_TRUE(shake.shake);
    EXPECT_EQ(sha2.SignatureSize(), shake.SignatureSize()) << sha2.name;
    EXPECT_EQ(sha2.m, shake.m) << sha2.name;
  }
}

class Fixture : public testing::TestWithParam<ParameterSet> {};

// Keys and signatures of @noble/post-quantum, made by tools/oracle/slhdsa_fixtures.mjs.
TEST_P(Fixture, MatchesNoble) {
  const ParameterSet set = GetParam();
  const json f = LoadFixture(set);
  Result<KeyPair> pair = GenerateKeyFromSeed(set, Field(f, "seed"));
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(pair->public_key, Field(f, "publicKey"));
  // The secret key is held in a SecretBytes, so it is copied into a Bytes to compare with the
  // fixture field.
  EXPECT_EQ(Bytes(pair->secret_key.begin(), pair->secret_key.end()), Field(f, "secretKey"));

  const json& det = f.at("deterministic");
  const Bytes message = Field(det, "message"), context = Field(det, "context"), signature = Field(det, "signature");
  // This comes before the skip below, so builds that leave out slow signing still check key
  // generation and verification for the set.
  EXPECT_TRUE(Verify(set, pair->public_key, message, context, signature));

  const json& rnd = f.at("randomized");
  const Bytes message2 = Field(rnd, "message"), context2 = Field(rnd, "context");
  if (SlowToSign(set)) GTEST_SKIP() << "signing left to the optimised builds";
  Result<Bytes> ours = SignDeterministic(set, pair->secret_key, message, context);
  ASSERT_TRUE(ours.has_value());
  EXPECT_EQ(*ours, signature);

  Result<Bytes> randomized = SignWithRandomness(set, pair->secret_key, message2, context2, Field(rnd, "randomness"));
  ASSERT_TRUE(randomized.has_value());
  // The fixture holds just the SHA-256 of the randomized signature, so equality is tested on
  // digests.
  EXPECT_EQ(Sha256(*randomized), Field(rnd, "signatureSha256"));
  EXPECT_TRUE(Verify(set, pair->public_key, message2, context2, *randomized));
  // Only the context differs from the accepted call above, so this shows that the context is bound
  // into what is signed. It relies on the fixture's two contexts being different.
  EXPECT_FALSE(Verify(set, pair->public_key, message2, context, *randomized));
}

INSTANTIATE_TEST_SUITE_P(AllSets, Fixture, testing::ValuesIn(kAllParameterSets),
                         [](const auto& info) { return FixtureName(info.param); });

// Every part of a signature counts, and nothing but a signature of the exact
// length for the exact key, message and context verifies.
class Refusal : public testing::TestWithParam<ParameterSet> {};

// The untouched signature must verify first. Without that, a Verify that refused everything would
// pass all the checks below.
TEST_P(Refusal, AltersAnyPartAndTheSignatureFails) {
  const ParameterSet set = GetParam();
  const Params& p = ParamsOf(set);
  const json f = LoadFixture(set);
  const Bytes pk = Field(f, "publicKey");
  const json& det = f.at("deterministic");
  const Bytes message = Field(det, "message"), context = Field(det, "context"), signature = Field(det, "signature");
  ASSERT_TRUE(Verify(set, pk, message, context, signature));

  // Offsets follow the signature's layout: R, then k FORS trees of one secret and a path nodes,
  // then d layers of len chains and hp path nodes. For SHA2_128s fors is 16 + 14 * 13 * 16 = 2928
  // and layer is (35 + 9) * 16 = 704, and 2928 + 7 * 704 gives the full 7856 bytes.
  const std::size_t n = p.n, fors = n + std::size_t{p.k} * (p.a + 1) * n;
  const std::size_t layer = std::size_t{p.len() + p.hp} * n;
  struct Flip {
    const char* part;
    std::size_t at;
  };
  // The positions fall in each kind of component. For SHA2_128s the checksum entry is the last of
  // 35 chains, at 2928 + 34 * 16 = 3472, and the middle layer entry lies in layer 3, at 2928 + 3 *
  // 704 + 5 = 5045.
  const Flip flips[] = {
      {"R", 0},
      {"first FORS secret", n},
      {"first FORS auth path", 2 * n},
      {"last FORS auth node", fors - 1},
      {"first WOTS+ chain", fors},
      {"checksum chain of layer 0", fors + (p.len() - 1) * n},
      {"XMSS auth path of layer 0", fors + p.len() * n},
      {"top layer's last auth node", signature.size() - 1},
      {"a middle layer", fors + (p.d / 2) * layer + 5},
  };
  for (const Flip& flip : flips) {
    // Each round starts from a fresh copy, so exactly one bit is wrong and a failure points to the
    // named part.
    Bytes bad = signature;
    bad[flip.at] ^= 0x01;
    EXPECT_FALSE(Verify(set, pk, message, context, bad)) << flip.part;
  }

  Bytes other_message = message;
  other_message[0] ^= 0x80;
  Bytes other_pk = pk;
  // The root starts at byte n, after PK.seed. Changing it alters the value the signature must lead
  // to, while changing byte 0 alters the seed the hash is built from.
  other_pk[p.n] ^= 0x01;  // PK.root
  Bytes other_seed = pk;
  other_seed[0] ^= 0x01;  // PK.seed
  Bytes longer = signature;
  longer.push_back(0);
  const Bytes empty;
  // One byte past the limit. If the size check were dropped, the length byte would wrap to 0, so
  // this case guards that check.
  const Bytes long_context(256, 'c');
  struct Case {
    const char* name;
    // These are views, so the altered buffers are named locals that outlive the loop over the
    // cases.
    ByteView pk, message, context, signature;
  };
  const Case cases[] = {
      {"other message", pk, other_message, context, signature},
      {"empty message", pk, empty, context, signature},
      {"empty context", pk, message, empty, signature},
      {"context one byte short", pk, message, ByteView(context).first(context.size() - 1), signature},
      {"context longer than 255 bytes", pk, message, long_context, signature},
      {"other PK.root", other_pk, message, context, signature},
      {"other PK.seed", other_seed, message, context, signature},
      {"public key one byte short", ByteView(pk).first(pk.size() - 1), message, context, signature},
      {"signature one byte short", pk, message, context, ByteView(signature).first(signature.size() - 1)},
      {"signature one byte long", pk, message, context, longer},
      {"empty signature", pk, message, context, empty},
  };
  for (const Case& c : cases) EXPECT_FALSE(Verify(set, c.pk, c.message, c.context, c.signature)) << c.name;
}

// These tests verify but never sign, which keeps the two small sets affordable. The four sets
// cover n = 16, 24 and 32 and both hash families.
INSTANTIATE_TEST_SUITE_P(FastSets, Refusal,
                         testing::Values(ParameterSet::SHA2_128s, ParameterSet::SHAKE_128f, ParameterSet::SHA2_192f,
                                         ParameterSet::SHAKE_256s),
                         [](const auto& info) { return FixtureName(info.param); });

TEST(Fips205, RefusesMalformedArguments) {
  const ParameterSet set = ParameterSet::SHA2_128f;
  // Sizes for n = 16: a 48-byte seed, a 64-byte secret key and 16 bytes of randomness. Some wrong
  // lengths below would fit other sets, such as a 96-byte secret key for n = 24 or 32 bytes of
  // randomness for n = 32.
  const Bytes seed(48, 7), sk(64, 7), rnd(16, 1), msg = {1, 2, 3};
  EXPECT_EQ(GenerateKeyFromSeed(set, Bytes(47, 7)).error(), ErrInvalidSeed);
  EXPECT_EQ(GenerateKeyFromSeed(set, Bytes(49, 7)).error(), ErrInvalidSeed);
  EXPECT_EQ(SignDeterministic(set, Bytes(63, 7), msg, {}).error(), ErrInvalidSecretKey);
  EXPECT_EQ(SignDeterministic(set, Bytes(96, 7), msg, {}).error(), ErrInvalidSecretKey);
  EXPECT_EQ(SignDeterministic(set, sk, msg, Bytes(256, 0)).error(), ErrContextTooLong);
  EXPECT_EQ(SignWithRandomness(set, sk, msg, {}, Bytes(15, 1)).error(), ErrInvalidRandomness);
  EXPECT_EQ(SignWithRandomness(set, sk, msg, {}, Bytes(32, 1)).error(), ErrInvalidRandomness);
  // An empty Error converts to false, so EXPECT_FALSE here means the key was accepted.
  EXPECT_FALSE(CheckPublicKey(set, Bytes(32, 0)));
  EXPECT_EQ(CheckPublicKey(set, Bytes(48, 0)), ErrInvalidPublicKey);
  EXPECT_FALSE(CheckSecretKey(set, sk));
  EXPECT_EQ(CheckSecretKey(set, Bytes(65, 0)), ErrInvalidSecretKey);

  // The longest context is allowed.
  Result<KeyPair> pair = GenerateKeyFromSeed(set, seed);
  ASSERT_TRUE(pair.has_value());
  // A generated pair is needed because sk above merely has the right length: its last 16 bytes are
  // not the root its seeds lead to.
  Result<Bytes> sig = SignWithRandomness(set, pair->secret_key, msg, Bytes(255, 9), rnd);
  ASSERT_TRUE(sig.has_value());
  EXPECT_TRUE(Verify(set, pair->public_key, msg, Bytes(255, 9), *sig));
}

TEST(Fips205, FreshKeysSignAndVerify) {
  for (ParameterSet set : {ParameterSet::SHA2_128f, ParameterSet::SHAKE_128f}) {
    KeyPair a = GenerateKey(set), b = GenerateKey(set);
    ASSERT_EQ(a.public_key.size(), ParamsOf(set).PublicKeySize());
    EXPECT_NE(a.public_key, b.public_key);
    // The secret key ends with the public key.
    EXPECT_TRUE(std::equal(a.public_key.begin(), a.public_key.end(), a.secret_key.end() - a.public_key.size()));
    const Bytes msg = {'h', 'i'};
    Result<Bytes> sig = SignDeterministic(set, a.secret_key, msg, {});
    ASSERT_TRUE(sig.has_value());
    // Signing again must give the same bytes, since the deterministic form takes opt_rand from the
    // key itself.
    EXPECT_EQ(*SignDeterministic(set, a.secret_key, msg, {}), *sig);
    EXPECT_TRUE(Verify(set, a.public_key, msg, {}, *sig));
    EXPECT_FALSE(Verify(set, b.public_key, msg, {}, *sig));
  }
}

// Fresh seeds, messages, contexts and randomness against the oracle, both ways.
TEST(Fips205, LiveCrossCheckWithNoble) {
  const std::uint64_t seed = std::random_device{}();
  // The seed differs on each run, so the trace prints it on failure, and putting it back in
  // reproduces the inputs.
  SCOPED_TRACE(testing::Message() << "generator seed " << seed);
  std::mt19937_64 rng(seed);
  struct Job {
    ParameterSet set;
    Bytes seed, message, context, randomness;
  };
  std::vector<Job> jobs;
  std::string requests;
  for (ParameterSet set : {ParameterSet::SHA2_128f, ParameterSet::SHAKE_128f, ParameterSet::SHA2_192f}) {
    const std::size_t n = ParamsOf(set).n;
    // Braced initializers are evaluated left to right, which fixes the order of the draws.
    // Messages have 0 to 299 bytes and contexts 0 to 255, so empty ones and the longest allowed
    // context can occur.
    Job job{set, Random(rng, 3 * n), Random(rng, rng() % 300), Random(rng, rng() % 256), Random(rng, n)};
    const std::string name = FixtureName(set);
    // The oracle is sent one JSON object per line, and its answers are matched to the jobs purely
    // by line order.
    requests += json{{"op", "keygen"}, {"set", name}, {"seed", base::Hex(job.seed)}}.dump() + "\n";
    jobs.push_back(std::move(job));
  }
  // Keys first; signing needs noble's secret keys, which must equal ours.
  std::optional<std::string> keys = testutil::Oracle("slhdsa.mjs", {}, requests);
  if (!keys) GTEST_SKIP() << "Node.js is not installed";
  std::istringstream key_lines(*keys);
  requests.clear();
  std::vector<KeyPair> pairs;
  std::vector<Bytes> ours_det, ours_rnd;
  for (const Job& job : jobs) {
    std::string line;
    std::getline(key_lines, line);
    const json k = json::parse(line);
    Result<KeyPair> pair = GenerateKeyFromSeed(job.set, job.seed);
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(pair->public_key, Field(k, "publicKey")) << FixtureName(job.set);
    EXPECT_EQ(Bytes(pair->secret_key.begin(), pair->secret_key.end()), Field(k, "secretKey")) << FixtureName(job.set);
    // Our signatures are made before the oracle is asked, and ours_det, ours_rnd and pairs grow in
    // step with jobs so that one index serves them all.
    ours_det.push_back(*SignDeterministic(job.set, pair->secret_key, job.message, job.context));
    ours_rnd.push_back(*SignWithRandomness(job.set, pair->secret_key, job.message, job.context, job.randomness));
    const std::string name = FixtureName(job.set), sk = base::Hex(pair->secret_key);
    const std::string pk = base::Hex(pair->public_key), msg = base::Hex(job.message), ctx = base::Hex(job.context);
    // Each job adds three requests: a deterministic signature, a randomized one and a verification
    // of our randomized signature. The loop that reads the answers depends on this order.
    requests += json{{"op", "sign"}, {"set", name}, {"secretKey", sk}, {"message", msg}, {"context", ctx}}.dump() + "\n";
    requests += json{{"op", "sign"},    {"set", name},    {"secretKey", sk},
                     {"message", msg}, {"context", ctx}, {"randomness", base::Hex(job.randomness)}}
                    .dump() +
                "\n";
    requests += json{{"op", "verify"}, {"set", name},    {"publicKey", pk},
                     {"message", msg}, {"context", ctx}, {"signature", base::Hex(ours_rnd.back())}}
                    .dump() +
                "\n";
    pairs.push_back(std::move(*pair));
  }
  std::optional<std::string> answers = testutil::Oracle("slhdsa.mjs", {}, requests);
  // The first call has shown that the oracle can run, so a missing answer is now a failure and not
  // a reason to skip.
  ASSERT_TRUE(answers.has_value());
  std::istringstream lines(*answers);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const std::string name = FixtureName(jobs[i].set);
    std::string det, rnd, verdict;
    std::getline(lines, det);
    std::getline(lines, rnd);
    std::getline(lines, verdict);
    const Bytes noble_det = Field(json::parse(det), "signature"), noble_rnd = Field(json::parse(rnd), "signature");
    EXPECT_EQ(ours_det[i], noble_det) << name;
    EXPECT_EQ(ours_rnd[i], noble_rnd) << name;
    // The two variants differ in opt_rand alone, so equal signatures would suggest that the given
    // randomness was ignored.
    EXPECT_NE(ours_det[i], ours_rnd[i]) << name;
    EXPECT_TRUE(json::parse(verdict).at("valid").get<bool>()) << name;
    // This closes the other direction: the oracle has judged our signature, and here Verify judges
    // the oracle's.
    EXPECT_TRUE(Verify(jobs[i].set, pairs[i].public_key, jobs[i].message, jobs[i].context, noble_rnd)) << name;
  }
}

}  // namespace
}  // namespace zelo::fips205
