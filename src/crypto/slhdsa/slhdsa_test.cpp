/*
 * Checks the SLH-DSA wrapper by its sizes and refusals, against a stored key and signature, and
 * with fresh keys. The random source handed to a call is part of the check: a fixed one replays
 * the fixture's seed, the system one makes keys differ, and Untouchable records a failure when a
 * call reads randomness it has no need of. Context and OtherContext differ by one trailing byte,
 * so a signature made under one must fail under the other.
 */
#include "crypto/slhdsa/slhdsa.h"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testutil/testutil.h"

namespace zelo::slhdsa {
namespace {

using testutil::Unhex;

// Reads and parses the file anew on each call. A file that cannot be opened reads as empty input,
// which the parser rejects with an exception, so the calling test fails instead of running on no
// data.
nlohmann::json Fixture(const std::string& set) {
  std::ifstream in(testutil::SourcePath("testdata/slhdsa/" + set + ".json"));
  return nlohmann::json::parse(in);
}

// The context of the fixtures' deterministic signatures (the SLH-DSA
// precompile's), and another: the same with one byte more.
Bytes Context() { return Unhex(Fixture("sha2_128s").at("deterministic").at("context").get<std::string>()); }
Bytes OtherContext() {
  Bytes other = Context();
  other.push_back('x');
  return other;
}

RandomSource SystemRandom() {
  return [](std::span<std::uint8_t> out) { base::RandomBytes(out); };
}

// A source that must not be read.
RandomSource Untouchable() {
  // ADD_FAILURE is not fatal: the test is marked failed, the buffer stays unfilled and the caller
  // carries on.
  return [](std::span<std::uint8_t>) { ADD_FAILURE() << "the random source was read"; };
}

TEST(Slhdsa, ModesAreTheirParameterSets) {
  struct Row {
    int mode;
    const char* name;  // empty: no parameter set
    std::size_t public_key;
  };
  const Row rows[] = {
      {0, "SLH-DSA-SHA2-128s", 32},  {1, "SLH-DSA-SHAKE-128s", 32}, {2, "SLH-DSA-SHA2-128f", 32},
      {3, "SLH-DSA-SHAKE-128f", 32}, {4, "SLH-DSA-SHA2-192s", 48},  {5, "SLH-DSA-SHAKE-192s", 48},
      {6, "SLH-DSA-SHA2-192f", 48},  {7, "SLH-DSA-SHAKE-192f", 48}, {8, "SLH-DSA-SHA2-256s", 64},
      {9, "SLH-DSA-SHAKE-256s", 64}, {10, "SLH-DSA-SHA2-256f", 64}, {11, "SLH-DSA-SHAKE-256f", 64},
      {12, "", 0},                   {-1, "", 0},                   {0x10, "", 0},
  };
  for (const Row& r : rows) {
    // Mode has int as its fixed underlying type, so the cast is defined for 12, -1 and 16 too and
    // passes them on unchanged.
    const Mode mode = static_cast<Mode>(r.mode);
    std::optional<fips205::ParameterSet> set = modeToID(mode);
    EXPECT_EQ(set ? fips205::ParamsOf(*set).name : "", r.name) << r.mode;
    EXPECT_EQ(GetPublicKeySize(mode), r.public_key) << r.mode;
  }
}

TEST(Slhdsa, UnknownModesAreRefused) {
  for (int m : {12, -1}) {
    const Mode mode = static_cast<Mode>(m);
    // Untouchable shows that the mode is refused before a seed is drawn.
    Result<PrivateKey> key = GenerateKey(Untouchable(), mode);
    ASSERT_FALSE(key.has_value());
    EXPECT_TRUE(errors::Is(key.error(), ErrInvalidMode));
    EXPECT_EQ(key.error().Message(), "invalid SLH-DSA mode");
    // An unknown mode has a key size of 0, so 32 bytes would also be a wrong length. Expecting
    // ErrInvalidMode fixes the order: the mode is checked before the length.
    EXPECT_EQ(PublicKeyFromBytes(Bytes(32), mode).error(), ErrInvalidMode);
    // The constructor takes an unknown mode without complaint, so verification has to refuse it
    // itself. 7856 bytes is the length of a SHA2_128s signature.
    EXPECT_FALSE(PublicKey(mode, Bytes(32)).VerifySignatureCtx({}, Bytes(7856), {}));
    // Built directly, bypassing GenerateKey, so that SignCtx meets the unknown mode on its own.
    PrivateKey odd(mode, base::SecretBytes(64), PublicKey(mode, Bytes(32)));
    EXPECT_EQ(odd.SignCtx(Untouchable(), {}, {}).error(), ErrInvalidMode);
  }
}

TEST(Slhdsa, PublicKeyFromBytesChecksTheLength) {
  struct Case {
    Mode mode;
    std::size_t length;
    bool ok;
  };
  // Covers a size that is right for another mode (48 for SHA2_128s, 32 for SHA2_256s), lengths one
  // off (31 and 65) and empty input.
  const Case cases[] = {
      {SHA2_128s, 32, true},   {SHA2_128s, 48, false},  {SHA2_128s, 31, false}, {SHAKE_192f, 48, true},
      {SHA2_256s, 32, false},  {SHAKE_256f, 64, true},  {SHA2_128f, 0, false},  {SHA2_256f, 65, false},
  };
  for (const Case& c : cases) {
    // The filler is no generated key. At the right length it is still accepted, so a successful
    // parse does not prove that a matching private key exists.
    Bytes data(c.length, 0x5a);
    Result<PublicKey> key = PublicKeyFromBytes(data, c.mode);
    if (!c.ok) {
      ASSERT_FALSE(key.has_value()) << c.mode << " " << c.length;
      EXPECT_EQ(key.error(), ErrInvalidKeySize);
      EXPECT_EQ(key.error().Message(), "invalid key size");
      continue;
    }
    ASSERT_TRUE(key.has_value()) << c.mode << " " << c.length;
    EXPECT_EQ(key->mode(), c.mode);
    EXPECT_EQ(Bytes(key->Bytes().begin(), key->Bytes().end()), data);
  }
}

// The key and signature of testdata/slhdsa/sha2_128s.json, made by
// @noble/post-quantum: the wrapper draws its seeds from the source and signs
// deterministically without reading it.
TEST(Slhdsa, MatchesTheFixtureWhateverTheRandomSource) {
  const nlohmann::json f = Fixture("sha2_128s");
  const Bytes seed = Unhex(f.at("seed").get<std::string>());
  const nlohmann::json& det = f.at("deterministic");
  const Bytes message = Unhex(det.at("message").get<std::string>());
  const Bytes signature = Unhex(det.at("signature").get<std::string>());
  const Bytes context = Unhex(det.at("context").get<std::string>());

  // The three seeds must be asked for in one read of exactly the fixture's seed length. Splitting
  // the read or changing the order of the seeds would give a different key from the same source.
  int reads = 0;
  RandomSource fixed = [&](std::span<std::uint8_t> out) {
    ++reads;
    // A fatal assertion leaves only this lambda. On a size mismatch the buffer stays unfilled and
    // GenerateKey goes on, with the test already marked failed.
    ASSERT_EQ(out.size(), seed.size());
    std::copy(seed.begin(), seed.end(), out.begin());
  };
  Result<PrivateKey> key = GenerateKey(fixed, SHA2_128s);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(reads, 1);
  ByteView pk = key->Public().Bytes();
  EXPECT_EQ(Bytes(pk.begin(), pk.end()), Unhex(f.at("publicKey").get<std::string>()));
  EXPECT_EQ(pk.size(), 32u);
  EXPECT_EQ(Bytes(key->secretKey().begin(), key->secretKey().end()), Unhex(f.at("secretKey").get<std::string>()));

  // Signing without randomness is what lets the result be compared byte for byte with the stored
  // signature.
  Result<Bytes> sig = key->SignCtx(Untouchable(), message, context);
  ASSERT_TRUE(sig.has_value());
  EXPECT_EQ(sig->size(), 7856u);
  EXPECT_EQ(*sig, signature);

  const PublicKey& pub = key->Public();
  EXPECT_TRUE(pub.VerifySignatureCtx(message, signature, context));
  // The context is bound into the signature: one extra byte, or no context at all, must make the
  // same message and signature fail.
  EXPECT_FALSE(pub.VerifySignatureCtx(message, signature, OtherContext()));
  EXPECT_FALSE(pub.VerifySignatureCtx(message, signature, {}));
  // A key rebuilt from its 32 public bytes must verify just as the one held by the private key
  // does.
  Result<PublicKey> parsed = PublicKeyFromBytes(pk, SHA2_128s);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_TRUE(parsed->VerifySignatureCtx(message, signature, context));
  // The same bytes read as a key of the SHAKE set of the same size do not verify.
  EXPECT_FALSE(PublicKeyFromBytes(pk, SHAKE_128s)->VerifySignatureCtx(message, signature,
                                                                       context));
}

TEST(Slhdsa, FreshKeysSignWithTheirContext) {
  Result<PrivateKey> a = GenerateKey(SystemRandom(), SHAKE_128f);
  Result<PrivateKey> b = GenerateKey(SystemRandom(), SHAKE_128f);
  ASSERT_TRUE(a.has_value() && b.has_value());
  // Two keys of the same mode must differ, which fails if the source's bytes do not reach the
  // seeds.
  EXPECT_NE(Bytes(a->Public().Bytes().begin(), a->Public().Bytes().end()),
            Bytes(b->Public().Bytes().begin(), b->Public().Bytes().end()));
  const Bytes message = {'m', 's', 'g'};
  Result<Bytes> sig = a->SignCtx(SystemRandom(), message, OtherContext());
  ASSERT_TRUE(sig.has_value());
  EXPECT_EQ(sig->size(), 17088u);
  // A second signature over the same input is identical although a working random source is
  // passed, so the source has no influence on signing.
  EXPECT_EQ(*a->SignCtx(SystemRandom(), message, OtherContext()), *sig);
  EXPECT_TRUE(a->Public().VerifySignatureCtx(message, *sig, OtherContext()));
  EXPECT_FALSE(a->Public().VerifySignatureCtx(message, *sig, Context()));
  // The message and context are right here, and only the key is wrong.
  EXPECT_FALSE(b->Public().VerifySignatureCtx(message, *sig, OtherContext()));

  // 256 bytes is one above the longest context allowed, 255. The error is compared with ==, so it
  // must come back as the fixed error itself and not wrapped.
  Result<Bytes> too_long = a->SignCtx(SystemRandom(), message, Bytes(256, 'c'));
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error(), fips205::ErrContextTooLong);
}

TEST(Slhdsa, ZeroizeWipesTheSecretKey) {
  Result<PrivateKey> key = GenerateKey(SystemRandom(), SHA2_128f);
  ASSERT_TRUE(key.has_value());
  ASSERT_EQ(key->secretKey().size(), 64u);
  // Guards the check after the wipe: a key that was all zeros from the start would pass that one
  // without being wiped.
  ASSERT_NE(std::count(key->secretKey().begin(), key->secretKey().end(), 0), 64);
  key->Zeroize();
  // The count reaches 64 only if the wiped key keeps its length, so Zeroize must clear the bytes
  // in place and not release them.
  EXPECT_EQ(std::count(key->secretKey().begin(), key->secretKey().end(), 0), 64);

  // Wiping a key that holds no bytes must be harmless and leave it empty.
  PrivateKey empty(SHA2_128f, base::SecretBytes(), PublicKey(SHA2_128f, Bytes(32)));
  empty.Zeroize();
  EXPECT_TRUE(empty.secretKey().empty());
}

}  // namespace
}  // namespace zelo::slhdsa
