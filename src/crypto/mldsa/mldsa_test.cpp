/*
 * Checks the ML-DSA records in two ways: random keys show how signing, verifying and importing
 * behave in each mode, and fixture keys pin the exact bytes. The contexts are read from the
 * fixtures during static initialisation, so the JSON file must be readable before the first test
 * starts.
 */
#include "crypto/mldsa/mldsa.h"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testutil/testutil.h"

namespace zelo::mldsa {
namespace {

const nlohmann::json& Fixtures() {
  // Parsed once, on the first call, which comes from the initialiser of kCtx; later calls share
  // the result.
  static const nlohmann::json fixtures = [] {
    std::ifstream in(testutil::SourcePath("testdata/mldsa/fixtures.json"));
    return nlohmann::json::parse(in);
  }();
  return fixtures;
}

// Two contexts of the fixtures' first key: the ML-DSA precompile's, which signs
// its deterministic signatures, and the SLH-DSA precompile's (its sixth signature).
Bytes FixtureContext(std::size_t signature) {
  return testutil::Unhex(Fixtures()["sets"][0]["keys"][0]["signatures"][signature]["context"].get<std::string>());
}
// The two contexts must differ and this one must not be empty, or the refusals expected in
// SignAndVerifyEveryMode would not happen.
const Bytes kCtx = FixtureContext(0);
const Bytes kOtherCtx = FixtureContext(5);

struct ModeCase {
  Mode mode;
  std::size_t public_key, private_key, signature;
};
// The order matters: SeededKeysMatchNoble pairs entry i with set i of the fixtures.
const ModeCase kModes[] = {
    {MLDSA44, MLDSA44PublicKeySize, MLDSA44PrivateKeySize, MLDSA44SignatureSize},
    {MLDSA65, MLDSA65PublicKeySize, MLDSA65PrivateKeySize, MLDSA65SignatureSize},
    {MLDSA87, MLDSA87PublicKeySize, MLDSA87PrivateKeySize, MLDSA87SignatureSize},
};

TEST(MLDSA, UnknownModesAreRefused) {
  // 3 and -1 lie just outside the range. 65 is the number in the name ML-DSA-65, whose mode value
  // is 1.
  for (int m : {3, -1, 65}) {
    Result<PrivateKey> key = GenerateKey(base::RandomBytes, static_cast<Mode>(m));
    ASSERT_FALSE(key.has_value()) << m;
    EXPECT_EQ(key.error(), ErrInvalidMode);
    EXPECT_EQ(key.error().Message(), "invalid ML-DSA mode");
    // 1952 bytes is a valid length for ML-DSA-65, so the refusal is due to the mode and not the
    // size.
    Result<PublicKey> pub = PublicKeyFromBytes(Bytes(1952), static_cast<Mode>(m));
    ASSERT_FALSE(pub.has_value());
    EXPECT_EQ(pub.error(), ErrInvalidMode);
  }
  // A key record whose mode is unknown signs and verifies nothing.
  PrivateKey odd(static_cast<Mode>(7), base::SecretBytes(4032), PublicKey(static_cast<Mode>(7), Bytes(1952)));
  Result<Bytes> sig = odd.SignCtx({}, kCtx);
  EXPECT_TRUE(!sig && sig.error() == ErrInvalidMode);
  EXPECT_FALSE(odd.Public().VerifySignatureCtx({}, Bytes(3309), kCtx));
}

TEST(MLDSA, SignAndVerifyEveryMode) {
  for (const ModeCase& c : kModes) {
    Result<PrivateKey> key = GenerateKey(base::RandomBytes, c.mode);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->mode(), c.mode);
    EXPECT_EQ(key->Public().Bytes().size(), c.public_key);
    EXPECT_EQ(key->secretKey().size(), c.private_key);
    ByteView msg = base::AsBytes("message");

    // Two signatures of each kind over the same input: fresh randomness must make the hedged pair
    // differ, and the deterministic pair must be equal.
    Result<Bytes> hedged1 = key->SignCtx(msg, kCtx), hedged2 = key->SignCtx(msg, kCtx);
    Result<Bytes> det1 = key->signCtx(msg, kCtx, false), det2 = key->signCtx(msg, kCtx, false);
    ASSERT_TRUE(hedged1 && hedged2 && det1 && det2);
    EXPECT_EQ(hedged1->size(), c.signature);
    EXPECT_NE(*hedged1, *hedged2);
    EXPECT_EQ(*det1, *det2);
    // det2 is left out because it was just compared equal to det1.
    for (const Bytes* sig : {&*hedged1, &*hedged2, &*det1}) {
      EXPECT_TRUE(key->Public().VerifySignatureCtx(msg, *sig, kCtx));
      // The signature covers the context, so another context or an empty one must fail even though
      // the message is right.
      EXPECT_FALSE(key->Public().VerifySignatureCtx(msg, *sig, kOtherCtx));
      EXPECT_FALSE(key->Public().VerifySignatureCtx(msg, *sig, {}));
      // One letter differs and the length stays the same, so only the content can cause the
      // refusal.
      EXPECT_FALSE(key->Public().VerifySignatureCtx(base::AsBytes("messagf"), *sig, kCtx));
    }
    // The same bytes read back as a public key verify the same way.
    Result<PublicKey> pub = PublicKeyFromBytes(key->Public().Bytes(), c.mode);
    ASSERT_TRUE(pub.has_value());
    EXPECT_TRUE(pub->VerifySignatureCtx(msg, *hedged1, kCtx));
    // A context over 255 bytes is refused.
    Result<Bytes> long_ctx = key->SignCtx(msg, Bytes(256));
    EXPECT_TRUE(!long_ctx && errors::Is(long_ctx.error(), fips204::ErrContextTooLong));
  }
}

TEST(MLDSA, PublicKeySizes) {
  for (const ModeCase& c : kModes) {
    // No bytes, one too few, one too many and a length far too short; the size test must catch
    // them before any decoding.
    for (std::size_t n : {std::size_t{0}, c.public_key - 1, c.public_key + 1, std::size_t{32}}) {
      Result<PublicKey> pub = PublicKeyFromBytes(Bytes(n, 7), c.mode);
      ASSERT_FALSE(pub.has_value()) << n;
      EXPECT_EQ(pub.error(), ErrInvalidKeySize);
      EXPECT_EQ(pub.error().Message(), "invalid key size");
    }
    Result<PublicKey> pub = PublicKeyFromBytes(Bytes(c.public_key, 7), c.mode);
    ASSERT_TRUE(pub.has_value());
    EXPECT_EQ(pub->mode(), c.mode);
    // Garbage of the right length decodes but verifies nothing.
    EXPECT_FALSE(pub->VerifySignatureCtx({}, Bytes(c.signature), kCtx));
  }
}

// Key generation draws the seed from the given source: the fixture seeds give
// @noble/post-quantum's keys, and deterministic signing its signatures.
TEST(MLDSA, SeededKeysMatchNoble) {
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& f = Fixtures()["sets"][i]["keys"][0];
    Bytes seed = testutil::Unhex(f["seed"].get<std::string>());
    int draws = 0;
    Result<PrivateKey> key = GenerateKey(
        [&](std::span<std::uint8_t> out) {
          ++draws;
          ASSERT_EQ(out.size(), seed.size());
          std::copy(seed.begin(), seed.end(), out.begin());
        },
        kModes[i].mode);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(base::Hex(key->Public().Bytes()), f["publicKey"].get<std::string>());
    EXPECT_EQ(base::Hex(key->secretKey()), f["secretKey"].get<std::string>());
    const auto& s = f["signatures"][0];  // the precompile's context, deterministic
    // kCtx comes from the first set; the signature comparison holds for the other sets only if
    // they use the same context.
    ASSERT_EQ(s["context"].get<std::string>(), base::Hex(kCtx));
    // 64 zero digits are 32 zero bytes, the randomness signCtx passes when randomized is false.
    ASSERT_EQ(s["rnd"].get<std::string>(), std::string(64, '0'));
    Result<Bytes> sig = key->signCtx(testutil::Unhex(s["message"].get<std::string>()), kCtx, false);
    ASSERT_TRUE(sig.has_value());
    EXPECT_EQ(base::Hex(*sig), s["signature"].get<std::string>());
  }
}

TEST(MLDSA, ZeroizeWipesTheSecretKey) {
  Result<PrivateKey> key = GenerateKey(base::RandomBytes, MLDSA44);
  ASSERT_TRUE(key.has_value());
  // Without a nonzero byte beforehand, the check for zeros after the wipe would prove nothing.
  ASSERT_TRUE(std::any_of(key->secretKey().begin(), key->secretKey().end(), [](auto b) { return b != 0; }));
  key->Zeroize();
  // The wipe overwrites in place, so the key keeps its 2560 bytes.
  EXPECT_EQ(key->secretKey().size(), MLDSA44PrivateKeySize);
  EXPECT_TRUE(std::all_of(key->secretKey().begin(), key->secretKey().end(), [](auto b) { return b == 0; }));
  // A key with no bytes must come through Zeroize unharmed and stay empty.
  PrivateKey empty(MLDSA44, {}, PublicKey(MLDSA44, {}));
  empty.Zeroize();
  EXPECT_TRUE(empty.secretKey().empty());
}

}  // namespace
}  // namespace zelo::mldsa
