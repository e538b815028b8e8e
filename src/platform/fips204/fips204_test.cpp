/*
 * Tests ML-DSA key generation, signing, verification and decoding through the public interface,
 * for each of the three parameter sets. Expected bytes come from a JSON fixture parsed once and
 * shared, and from a Node.js script that answers requests in the order they are sent. The decoding
 * tests start from valid keys or signatures, change one thing by byte offset and expect a refusal,
 * so they depend on the standard layouts of the secret key and of the hint field. Fixed seeds make
 * the inputs repeatable; only the hedged signatures and freshly generated keys differ between
 * runs.
 */
#include "platform/fips204/fips204.h"

#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testutil/testutil.h"

namespace zelo::fips204 {
namespace {

using testutil::Unhex;

// The order matters: the size table and the cross-check's list of set numbers are indexed in step
// with this array.
constexpr ParameterSet kSets[] = {ParameterSet::MLDSA44, ParameterSet::MLDSA65, ParameterSet::MLDSA87};

struct SetInfo {
  ParameterSet set;
  // Number of polynomials that carry hints, and so of count bytes at the end of a signature.
  int k;
  // Most hints a signature may hold over all its polynomials, and so the number of position bytes.
  int omega;
};
constexpr SetInfo kInfo[] = {{ParameterSet::MLDSA44, 4, 80}, {ParameterSet::MLDSA65, 6, 55}, {ParameterSet::MLDSA87, 8, 75}};

const nlohmann::json& Fixtures() {
  // The lambda runs on the first call only. If the file is missing or malformed, parse throws and
  // the calling test fails.
  static const nlohmann::json fixtures = [] {
    std::ifstream in(testutil::SourcePath("testdata/mldsa/fixtures.json"));
    return nlohmann::json::parse(in);
  }();
  return fixtures;
}

// The context of the fixtures' deterministic signatures: the ML-DSA precompile's.
Bytes PrecompileContext() {
  return Unhex(Fixtures()["sets"][0]["keys"][0]["signatures"][0]["context"].get<std::string>());
}

// The failure is recorded without stopping the test, since the fatal ASSERT macros cannot be used
// in a function that returns a value; the set returned after it only satisfies the return type.
ParameterSet SetNamed(const std::string& name) {
  for (ParameterSet set : kSets) {
    if (Name(set) == name) return set;
  }
  ADD_FAILURE() << "unknown set " << name;
  return ParameterSet::MLDSA44;
}

// Gives the fixed-size array that Seed and Randomness can view. A wrong length is only recorded as
// a failure, so the copy is bounded by the shorter of the two sizes and the rest stays zero.
std::array<std::uint8_t, 32> Array32(ByteView b) {
  std::array<std::uint8_t, 32> a{};
  EXPECT_EQ(b.size(), 32u);
  std::copy_n(b.begin(), std::min<std::size_t>(32, b.size()), a.begin());
  return a;
}

TEST(Fips204, Sizes) {
  const Sizes want[] = {{1312, 2560, 2420}, {1952, 4032, 3309}, {2592, 4896, 4627}};
  for (int i = 0; i < 3; ++i) {
    Sizes got = SizesOf(kSets[i]);
    EXPECT_EQ(got.public_key, want[i].public_key);
    EXPECT_EQ(got.secret_key, want[i].secret_key);
    EXPECT_EQ(got.signature, want[i].signature);
  }
}

// Keys from the same seed and signatures with the same rnd are byte for byte those
// of @noble/post-quantum; its signatures verify, and not under another context or
// for another message.
TEST(Fips204, MatchesNobleFixtures) {
  ASSERT_EQ(Fixtures()["sets"].size(), 3u);
  int signatures = 0;
  for (const auto& s : Fixtures()["sets"]) {
    ParameterSet set = SetNamed(s["name"]);
    for (const auto& key : s["keys"]) {
      auto seed = Array32(Unhex(key["seed"].get<std::string>()));
      KeyPair kp = GenerateKeyFromSeed(set, seed);
      // Fatal, because with a wrong key every signature comparison below would fail too and hide
      // the cause.
      ASSERT_EQ(base::Hex(kp.public_key), key["publicKey"].get<std::string>()) << Name(set);
      ASSERT_EQ(base::Hex(kp.secret_key), key["secretKey"].get<std::string>()) << Name(set);
      // An Error tests true when it holds a failure, so false here means the key was accepted.
      EXPECT_FALSE(CheckSecretKey(set, kp.secret_key));
      for (const auto& f : key["signatures"]) {
        Bytes message = Unhex(f["message"].get<std::string>());
        Bytes context = Unhex(f["context"].get<std::string>());
        Bytes want = Unhex(f["signature"].get<std::string>());
        auto rnd = Array32(Unhex(f["rnd"].get<std::string>()));
        Result<Bytes> sig = SignWithRandomness(set, kp.secret_key, message, context, rnd);
        ASSERT_TRUE(sig.has_value()) << sig.error().Message();
        EXPECT_EQ(base::Hex(*sig), base::Hex(want)) << Name(set) << " message " << f["message"];
        // Verifies the fixture's signature, not ours, so verification is tested even where signing
        // went wrong.
        EXPECT_TRUE(Verify(set, kp.public_key, message, context, want));

        Bytes other_context = context;
        other_context.push_back('x');
        EXPECT_FALSE(Verify(set, kp.public_key, message, other_context, want));
        Bytes other_message = message;
        other_message.push_back(0);
        EXPECT_FALSE(Verify(set, kp.public_key, other_message, context, want));
        ++signatures;
      }
    }
  }
  // Guards against a shortened fixture file, with which the loops would pass while checking
  // little: 12 signatures for each set, 36 in all.
  EXPECT_EQ(signatures, 3 * (8 + 4));
}

TEST(Fips204, HedgedSigningIsFreshEachTime) {
  for (ParameterSet set : kSets) {
    KeyPair kp = GenerateKey(set);
    ASSERT_EQ(kp.public_key.size(), SizesOf(set).public_key);
    const Bytes ctx = PrecompileContext();
    ByteView msg = base::AsBytes("hedged");
    Result<Bytes> a = Sign(set, kp.secret_key, msg, ctx);
    Result<Bytes> b = Sign(set, kp.secret_key, msg, ctx);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), SizesOf(set).signature);
    // Same key, message and context, so only the fresh rnd of each call can make the two differ.
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(Verify(set, kp.public_key, msg, ctx, *a));
    EXPECT_TRUE(Verify(set, kp.public_key, msg, ctx, *b));
    // A signature of one set is no signature of another.
    for (ParameterSet other : kSets) {
      if (other != set) {
        EXPECT_FALSE(Verify(other, kp.public_key, msg, ctx, *a));
      }
    }
  }
}

TEST(Fips204, ContextLengthLimit) {
  KeyPair kp = GenerateKeyFromSeed(ParameterSet::MLDSA44, Array32(Bytes(32, 1)));
  // One length on each side of the limit: 255 is the largest value that the single length byte put
  // before the context can hold.
  Bytes longest(255, 'c'), too_long(256, 'c');
  Result<Bytes> ok = Sign(ParameterSet::MLDSA44, kp.secret_key, {}, longest);
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(Verify(ParameterSet::MLDSA44, kp.public_key, {}, longest, *ok));
  Result<Bytes> refused = Sign(ParameterSet::MLDSA44, kp.secret_key, {}, too_long);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(errors::Is(refused.error(), ErrContextTooLong));
  EXPECT_FALSE(Verify(ParameterSet::MLDSA44, kp.public_key, {}, too_long, *ok));
}

TEST(Fips204, KeyDecoding) {
  for (const SetInfo& info : kInfo) {
    Sizes sizes = SizesOf(info.set);
    KeyPair kp = GenerateKeyFromSeed(info.set, Array32(Bytes(32, 2)));
    EXPECT_FALSE(CheckPublicKey(info.set, kp.public_key));
    for (std::size_t n : {std::size_t{0}, sizes.public_key - 1, sizes.public_key + 1}) {
      // For the length one above the right one, min keeps the range inside the key and resize then
      // appends a zero byte.
      Bytes pk(kp.public_key.begin(), kp.public_key.begin() + std::min(n, sizes.public_key));
      pk.resize(n);
      EXPECT_TRUE(errors::Is(CheckPublicKey(info.set, pk), ErrInvalidPublicKey)) << n;
    }
    for (std::size_t n : {std::size_t{0}, sizes.secret_key - 1, sizes.secret_key + 1}) {
      Bytes sk(kp.secret_key.begin(), kp.secret_key.end());
      sk.resize(n);
      EXPECT_TRUE(errors::Is(CheckSecretKey(info.set, sk), ErrInvalidSecretKey)) << n;
      Result<Bytes> sig = Sign(info.set, sk, {}, {});
      EXPECT_TRUE(!sig && errors::Is(sig.error(), ErrInvalidSecretKey));
    }
    // The first s1 coefficient's code set to all ones lies outside [0, 2 eta]; the
    // last s2 coefficient likewise.
    const std::size_t eta_bits = sizes.secret_key == 4032 ? 4 : 3;
    // The first 128 bytes are rho, K and tr. Then come the polynomials of s1 and s2, 4+4, 5+6 or
    // 7+8 of them, each 256 coefficients of eta_bits bits, or 32 * eta_bits bytes. For ML-DSA-44
    // that is 128 + 8 * 96 = 896.
    const std::size_t s2_end = 128 + (sizes.secret_key == 2560 ? 8 : sizes.secret_key == 4032 ? 11 : 15) * 32 * eta_bits;
    Bytes first(kp.secret_key.begin(), kp.secret_key.end()), last = first;
    // Coefficients are packed from the low bits up, so the first sits in the low bits of byte 128.
    // All ones gives 7 where 4 is the largest code, or 15 where it is 8.
    first[128] |= static_cast<std::uint8_t>((1 << eta_bits) - 1);
    // The last coefficient fills the top bits of the last s2 byte: mask 0xE0 for 3 bits, 0xF0 for
    // 4.
    last[s2_end - 1] |= static_cast<std::uint8_t>(((1 << eta_bits) - 1) << (8 - eta_bits));
    for (const Bytes& sk : {first, last}) {
      EXPECT_TRUE(errors::Is(CheckSecretKey(info.set, sk), ErrInvalidSecretKey));
      Result<Bytes> sig = Sign(info.set, sk, {}, {});
      EXPECT_TRUE(!sig && errors::Is(sig.error(), ErrInvalidSecretKey));
    }
  }
}

// A signature's hint field, split up: hint positions per polynomial.
struct HintField {
  std::size_t offset;  // of the field in the signature
  int omega;
  int k;
};

HintField HintsOf(const SetInfo& info) {
  // The hint field ends the signature: omega position bytes, then k counts. For ML-DSA-44 it
  // starts at 2420 - 80 - 4 = 2336.
  return {SizesOf(info.set).signature - info.omega - info.k, info.omega, info.k};
}

// Encodings of the very hint vector of a valid signature that are not its unique
// encoding: a lax decoder would accept them. Also cut and extended signatures.
TEST(Fips204, StrictSignatureDecoding) {
  for (const SetInfo& info : kInfo) {
    KeyPair kp = GenerateKeyFromSeed(info.set, Array32(Bytes(32, 3)));
    ByteView msg = base::AsBytes("strict");
    // Find a deterministic signature with two hints in one polynomial and a free
    // padding byte.
    Bytes sig;
    HintField hf = HintsOf(info);
    // Index, within the position bytes, of the first of two neighbouring hints of one polynomial;
    // -1 until found.
    int swap_at = -1;
    for (int attempt = 0; swap_at < 0; ++attempt) {
      ASSERT_LT(attempt, 50);
      std::array<std::uint8_t, 32> rnd{};
      // Each attempt changes rnd and thereby the signature, yet the search takes the same course
      // on every run.
      rnd[0] = static_cast<std::uint8_t>(attempt);
      sig = *SignWithRandomness(info.set, kp.secret_key, msg, {}, rnd);
      const std::uint8_t* y = sig.data() + hf.offset;
      // The last count is the total. If it reaches omega, no padding byte is left for the padding
      // case below.
      if (y[hf.omega + hf.k - 1] >= hf.omega) continue;
      // Counts are cumulative, so each polynomial's hints start where the previous one's end. With
      // counts 1, 1, 4 the third polynomial owns positions 1 to 3, and swap_at becomes 1.
      for (int i = 0, start = 0; i < hf.k && swap_at < 0; start = y[hf.omega + i++]) {
        if (y[hf.omega + i] - start >= 2) swap_at = start;
      }
    }
    // Shows that the unchanged signature verifies, so each refusal below comes from the change
    // made.
    ASSERT_TRUE(Verify(info.set, kp.public_key, msg, {}, sig));
    const int used = sig[hf.offset + hf.omega + hf.k - 1];

    struct Case {
      const char* name;
      Bytes sig;
    };
    std::vector<Case> cases;
    Bytes swapped = sig;
    // Both positions belong to one polynomial, so the set of hints stays the same; only the
    // required ascending order is broken.
    std::swap(swapped[hf.offset + swap_at], swapped[hf.offset + swap_at + 1]);
    cases.push_back({"hint positions out of order", swapped});
    Bytes padded = sig;
    // The last position byte is unused, as the search accepted only totals below omega.
    padded[hf.offset + hf.omega - 1] = 1;
    cases.push_back({"non-zero padding after the hints", padded});
    Bytes repeated = sig;
    repeated[hf.offset + swap_at + 1] = repeated[hf.offset + swap_at];
    cases.push_back({"repeated hint position", repeated});
    Bytes overfull = sig;
    // A decoder trusting this count would read past the position bytes into the counts.
    overfull[hf.offset + hf.omega + hf.k - 1] = static_cast<std::uint8_t>(hf.omega + 1);
    cases.push_back({"more than omega hints", overfull});
    Bytes decreasing = sig;
    decreasing[hf.offset + hf.omega] = static_cast<std::uint8_t>(used);  // first count above the last
    decreasing[hf.offset + hf.omega + hf.k - 1] = static_cast<std::uint8_t>(used > 0 ? used - 1 : 0);
    cases.push_back({"hint counts decreasing", decreasing});
    cases.push_back({"empty", {}});
    cases.push_back({"one byte short", Bytes(sig.begin(), sig.end() - 1)});
    Bytes longer = sig;
    longer.push_back(0);
    cases.push_back({"one byte long", longer});
    Bytes flipped = sig;
    // This one still decodes; it is refused because the recomputed challenge hash no longer
    // matches.
    flipped[0] ^= 1;
    cases.push_back({"challenge hash altered", flipped});

    for (const Case& c : cases) {
      EXPECT_FALSE(Verify(info.set, kp.public_key, msg, {}, c.sig)) << Name(info.set) << ": " << c.name;
    }
  }
}

// Live cross-check with @noble/post-quantum: keys and signatures for fresh seeds,
// randomness and lengths; each side verifies the other's hedged signatures.
TEST(Fips204, CrossCheckWithNoble) {
  // The fixed seed repeats the same inputs on every run.
  std::mt19937 rng(2024);
  auto random_bytes = [&](std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
  };
  struct Job {
    ParameterSet set;
    int number;
    Bytes seed, message, context, rnd;
    KeyPair kp;
    Bytes signature;  // ours, with rnd
    Bytes hedged;     // ours, fresh randomness
  };
  std::vector<Job> jobs;
  std::ostringstream requests;
  const int numbers[] = {44, 65, 87};
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 3; ++i) {
      // Braced initializers are evaluated left to right, which keeps the sequence of draws fixed.
      // Messages have 0 to 299 bytes and contexts 0 to 255, the full permitted range. The first
      // round uses the all-zero rnd of the deterministic variant.
      Job j{kSets[i], numbers[i], random_bytes(32), random_bytes(rng() % 300), random_bytes(rng() % 256),
            round == 0 ? Bytes(32, 0) : random_bytes(32), {}, {}, {}};
      j.kp = GenerateKeyFromSeed(j.set, Array32(j.seed));
      j.signature = *SignWithRandomness(j.set, j.kp.secret_key, j.message, j.context, Array32(j.rnd));
      j.hedged = *Sign(j.set, j.kp.secret_key, j.message, j.context);
      nlohmann::json keygen = {{"op", "keygen"}, {"set", j.number}, {"seed", base::Hex(j.seed)}};
      nlohmann::json sign = {{"op", "sign"},
                             {"set", j.number},
                             {"secretKey", base::Hex(j.kp.secret_key)},
                             {"message", base::Hex(j.message)},
                             {"context", base::Hex(j.context)},
                             {"rnd", base::Hex(j.rnd)}};
      nlohmann::json verify = {{"op", "verify"},
                               {"set", j.number},
                               {"publicKey", base::Hex(j.kp.public_key)},
                               {"message", base::Hex(j.message)},
                               {"context", base::Hex(j.context)},
                               {"signature", base::Hex(j.hedged)}};
      // Three lines for each job; the replies are read back in this same order.
      requests << keygen.dump() << '\n' << sign.dump() << '\n' << verify.dump() << '\n';
      jobs.push_back(std::move(j));
    }
  }
  std::optional<std::string> out = testutil::Oracle("mldsa.mjs", {}, requests.str());
  if (!out) GTEST_SKIP() << "Node.js is not installed";
  std::istringstream lines(*out);
  for (Job& j : jobs) {
    std::string a, b, c;
    ASSERT_TRUE(std::getline(lines, a) && std::getline(lines, b) && std::getline(lines, c));
    auto keygen = nlohmann::json::parse(a), sign = nlohmann::json::parse(b), verify = nlohmann::json::parse(c);
    EXPECT_EQ(keygen["publicKey"], base::Hex(j.kp.public_key)) << j.number;
    EXPECT_EQ(keygen["secretKey"], base::Hex(j.kp.secret_key)) << j.number;
    EXPECT_EQ(sign["signature"], base::Hex(j.signature)) << j.number;
    // The hedged signature's rnd is not known here, so it cannot be compared byte for byte, only
    // verified by the other side.
    EXPECT_EQ(verify["valid"], true) << j.number;
  }
}

}  // namespace
}  // namespace zelo::fips204
