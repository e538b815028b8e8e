/*
 * Checks the curve object, signing, recovery, verification and the C glue against known values and
 * against the library's own key derivation. The fixture runs Init once, and the tests share the
 * resulting context. PubkeyCreate keeps a separate context and gives expected points without
 * passing through ScalarMult. The EIP-155 example ties signing, recovery and verification
 * together, and calls that end the program run as death tests in a child process.
 */
#include "crypto/secp256k1/secp256k1.h"

#include <secp256k1.h>

#include <gtest/gtest.h>

#include "crypto/secp256k1/context.h"
#include "crypto/secp256k1/glue.h"
#include "testutil/testutil.h"

namespace zelo::secp256k1 {
namespace {

using ecdsa::Point;
using testutil::Unhex;

// Refers into the static curve object, so the reference stays valid for the whole run.
const mpz_class& N() { return S256().Params().N; }

// Does not reduce modulo N, so it can also build out-of-range scalars such as N and N + 1, which
// still fit in 32 bytes.
Bytes Word(const mpz_class& v) {
  Bytes out(32);
  EXPECT_TRUE(ecdsa::FillBytes(v, out));
  return out;
}

// k·G straight from the library's own key derivation, the independent path.
std::optional<Point> PubkeyCreate(ByteView k32) {
  // Made on the first call and kept for later ones.
  static secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  secp256k1_pubkey key;
  // Only the pointer is passed, so k32 must hold 32 bytes. The library refuses zero and values
  // from N upwards, which gives the absent result that ScalarMult must match.
  if (!secp256k1_ec_pubkey_create(ctx, &key, k32.data())) return std::nullopt;
  unsigned char out[65];
  size_t len = sizeof out;
  secp256k1_ec_pubkey_serialize(ctx, out, &len, &key, SECP256K1_EC_UNCOMPRESSED);
  return S256().Unmarshal(ByteView(out, len));
}

class Secp256k1Test : public testing::Test {
 protected:
  // Without this the first call to Context would end the program.
  static void SetUpTestSuite() { Init(); }
};

TEST_F(Secp256k1Test, ScalarMultMatchesKeyDerivation) {
  const auto& p = S256().Params();
  Bytes random(32);
  base::RandomBytes(random);
  // Reduced because 32 random bytes can be N or more, which ScalarMult refuses.
  const mpz_class k_random = ecdsa::IntegerFromBytes(random) % N();
  // The edges of the scalar range: 0 and N give no point, 1 gives G and N − 1 gives −G.
  for (const mpz_class& k : {mpz_class(0), mpz_class(1), mpz_class(N() - 1), N(), k_random}) {
    SCOPED_TRACE(k.get_str(16));
    auto expected = PubkeyCreate(Word(k));
    EXPECT_EQ(S256().ScalarMult(p.Gx, p.Gy, Word(k)), expected);
    EXPECT_EQ(S256().ScalarBaseMult(Word(k)), expected);
    EXPECT_EQ(expected.has_value(), k != 0 && k != N());
  }
  // Another base point: k·(a·G) = (k·a mod N)·G.
  const mpz_class a = mpz_class("0x7f3a9e0c15d2b64e8a01f3c47e5b9d20a6c83e1f92b7d4056e18c3a9f2b4d671", 0);
  // The dereference needs a result, and there is one because a is nonzero and, starting with 0x7f,
  // below N.
  Point base = *S256().ScalarBaseMult(Word(a));
  // The product is taken in full before the remainder, and GMP integers do not overflow.
  mpz_class ka = k_random * a % N();
  EXPECT_EQ(S256().ScalarMult(base.X, base.Y, Word(k_random)), PubkeyCreate(Word(ka)));
}

TEST_F(Secp256k1Test, ScalarMultEdges) {
  const auto& p = S256().Params();
  // A short scalar is read right-aligned.
  EXPECT_EQ(S256().ScalarBaseMult(Unhex("01")), (Point{p.Gx, p.Gy}));
  // Word puts 01 02 into the last two of 32 bytes, so both sides multiply by 258.
  EXPECT_EQ(S256().ScalarBaseMult(Unhex("0102")), PubkeyCreate(Word(0x0102)));
  // No bytes at all count as the scalar zero.
  EXPECT_EQ(S256().ScalarBaseMult({}), std::nullopt);
  // A point off the curve is refused, not multiplied.
  EXPECT_EQ(S256().ScalarMult(p.Gx, p.Gy + 1, Unhex("02")), std::nullopt);
  // One byte over the limit ends the program with status 2 instead of giving an absent result.
  EXPECT_EXIT(S256().ScalarBaseMult(Bytes(33, 1)), testing::ExitedWithCode(2), "can't handle scalars > 256 bits");
}

TEST_F(Secp256k1Test, AddAndDouble) {
  const auto& p = S256().Params();
  // 2G by multiplication, to compare with the sums, which take another route through the library.
  Point g2 = *S256().ScalarBaseMult(Unhex("02"));
  EXPECT_EQ(S256().Double(p.Gx, p.Gy), g2);
  EXPECT_EQ(S256().Add(p.Gx, p.Gy, g2.X, g2.Y), S256().ScalarBaseMult(Unhex("03")));
  EXPECT_EQ(S256().Add(p.Gx, p.Gy, p.Gx, p.P - p.Gy), std::nullopt);  // G + (−G) is at infinity
  // For one x only Gy and P − Gy solve the curve equation, so Gy + 1 is off the curve and the
  // first operand is refused.
  EXPECT_EQ(S256().Add(p.Gx, p.Gy + 1, g2.X, g2.Y), std::nullopt);
}

TEST_F(Secp256k1Test, IsOnCurve) {
  const auto& p = S256().Params();
  // Gx + P needs more than 256 bits and so fails to fit the field, while Gy − P fits by magnitude
  // and fails on its sign. The pair 0, 0 is off the curve because 0 is not 0 + 7.
  struct Case {
    mpz_class x, y;
    bool on;
  } cases[] = {
      {p.Gx, p.Gy, true},
      {p.Gx, p.P - p.Gy, true},
      {p.Gx, p.Gy + 1, false},
      {p.Gx + p.P, p.Gy, false},  // the same point mod P, but not a canonical coordinate
      {p.Gx, p.Gy - p.P, false},
      {0, 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(S256().IsOnCurve(c.x, c.y), c.on) << c.x.get_str(16) << " " << c.y.get_str(16);
}

TEST_F(Secp256k1Test, MarshalAndUnmarshal) {
  const auto& p = S256().Params();
  Bytes g = S256().Marshal(p.Gx, p.Gy);
  // Stops the test on a wrong size, since the views below read fixed parts of g.
  ASSERT_EQ(g.size(), 65u);
  EXPECT_EQ(base::Hex(ByteView(g).first(5)), "0479be667e");
  EXPECT_EQ(S256().Unmarshal(g), (Point{p.Gx, p.Gy}));

  // Each coordinate takes 64 hex digits: 62 zeros and 01, then 60 zeros and 0203.
  EXPECT_EQ(base::Hex(S256().Marshal(1, 0x0203)), "04" + std::string(62, '0') + "01" + std::string(60, '0') + "0203");
  // Only the low 32 bytes of a wider coordinate are kept.
  mpz_class wide = (mpz_class(0xab) << 256) + 5;
  // wide is 0xab · 2^256 + 5, whose low 32 bytes are just 5.
  EXPECT_EQ(S256().Marshal(wide, 6), S256().Marshal(5, 6));

  Bytes compressed = g;
  // Keeps all 65 bytes and changes only the tag, so the refusal below comes from the tag and not
  // from the length.
  compressed[0] = 0x02;
  Bytes off_curve = S256().Marshal(p.Gx, p.Gy + 1);
  EXPECT_EQ(S256().Unmarshal(compressed), std::nullopt);
  EXPECT_EQ(S256().Unmarshal(ByteView(g).first(64)), std::nullopt);
  EXPECT_EQ(S256().Unmarshal(off_curve), (Point{p.Gx, p.Gy + 1}));  // no curve check here
}

TEST_F(Secp256k1Test, SignRefusesBadInput) {
  const Bytes msg(32, 0x11), key = Unhex("4646464646464646464646464646464646464646464646464646464646464646");
  // Each row breaks one input only. N and N + 1 have the right length and fail the library's range
  // check, while the 31- and 33-byte keys fail on length before the library sees them.
  struct Case {
    const char* name;
    Bytes msg, key;
    Error err;
  } cases[] = {
      {"31-byte message", Bytes(31, 0x11), key, ErrInvalidMsgLen},
      {"zero key", msg, Bytes(32), ErrInvalidKey},
      {"key N", msg, Word(N()), ErrInvalidKey},
      {"key N+1", msg, Word(N() + 1), ErrInvalidKey},
      {"33-byte key", msg, Bytes(33, 0x01), ErrInvalidKey},
      {"31-byte key", msg, Bytes(31, 0x01), ErrInvalidKey},
  };
  for (const auto& c : cases) {
    auto sig = Sign(c.msg, c.key);
    ASSERT_FALSE(sig.has_value()) << c.name;
    EXPECT_EQ(sig.error(), c.err) << c.name;
  }
  // Pins the wording as well, which the comparisons above do not spell out.
  EXPECT_EQ(ErrInvalidMsgLen.Message(), "invalid message length, need 32 bytes");
  EXPECT_EQ(ErrInvalidKey.Message(), "invalid private key");
}

// The EIP-155 example: key 0x46…46 signs this hash with r, s below and v = 37 on
// chain 1, that is recovery id 0.
const char kEipKey[] = "4646464646464646464646464646464646464646464646464646464646464646";
const char kEipHash[] = "daf5a779ae972f972197303d7b574746c7ef83eadac0f2791ad23db92e4c8e53";
// EIP-155 sets v = 35 + 2 · chain id + recovery id, so 37 − 35 − 2 leaves the id 0 in the last
// byte.
const char kEipSig[] =
    "28ef61340bd939bc2195fe537567866003e1a15d3c71ff63e1590620aa636276"
    "67cbe9d8997f761aecb703304b3800ccf555c9f3dc64214b297fb1966a3b6d83"
    "00";

TEST_F(Secp256k1Test, RecoverPubkey) {
  const Bytes hash = Unhex(kEipHash), sig = Unhex(kEipSig);
  // The expected key comes from the private key, not from the signature under test.
  const Point key = *PubkeyCreate(Unhex(kEipKey));
  const Bytes pub = S256().Marshal(key.X, key.Y);
  // Copies the valid signature and overwrites it from offset at: 0 for r, 32 for s, 64 for the
  // recovery id.
  auto with = [&](std::size_t at, const Bytes& bytes) {
    Bytes s = sig;
    std::ranges::copy(bytes, s.begin() + static_cast<std::ptrdiff_t>(at));
    return s;
  };
  // Bad lengths and ids have their own errors from RecoverPubkey itself; bad r or s values get as
  // far as the library and share ErrRecoverFailed.
  struct Case {
    const char* name;
    Bytes msg, sig;
    Error err;  // nil: recovers pub
  } cases[] = {
      {"valid", hash, sig, {}},
      {"31-byte message", Bytes(hash.begin(), hash.end() - 1), sig, ErrInvalidMsgLen},
      {"64-byte signature", hash, Bytes(sig.begin(), sig.end() - 1), ErrInvalidSignatureLen},
      {"recovery id 4", hash, with(64, {4}), ErrInvalidRecoveryID},
      {"recovery id 27", hash, with(64, {27}), ErrInvalidRecoveryID},
      {"r = 0", hash, with(0, Bytes(32)), ErrRecoverFailed},
      {"r = N", hash, with(0, Word(N())), ErrRecoverFailed},
      {"s = N", hash, with(32, Word(N())), ErrRecoverFailed},
  };
  for (const auto& c : cases) {
    auto got = RecoverPubkey(c.msg, c.sig);
    if (!c.err) {
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_EQ(*got, pub) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error(), c.err) << c.name;
    }
  }
  // A comparison of all 65 bytes works because the nonce is derived from the key and the message.
  EXPECT_EQ(Sign(hash, Unhex(kEipKey)), sig);
}

TEST_F(Secp256k1Test, VerifySignature) {
  const Bytes hash = Unhex(kEipHash), sig = Unhex(kEipSig);
  const Bytes pub = *RecoverPubkey(hash, sig);
  // VerifySignature takes R ‖ S alone, so the recovery id is dropped.
  const Bytes rs(sig.begin(), sig.begin() + 64);
  Bytes high_s = rs;
  auto s = ecdsa::IntegerFromBytes(ByteView(rs).last(32));
  // N − s satisfies the same equation for this key and message. Here s starts with 0x67, below
  // N/2, so N − s starts with 0x98 and is refused only for being in the upper half.
  ecdsa::FillBytes(N() - s, std::span(high_s).last(32));
  Bytes compressed(33);
  ASSERT_EQ(secp256k1_ext_reencode_pubkey(Context(), compressed.data(), 33, pub.data(), pub.size()), 1);
  Bytes other_hash = hash;
  // Flips one bit, turning the first byte from 0xda into 0xdb.
  other_hash[0] ^= 1;
  struct Case {
    const char* name;
    Bytes pub, msg, sig;
    bool ok;
  } cases[] = {
      {"valid", pub, hash, rs, true},
      {"compressed key", compressed, hash, rs, true},
      {"high S", pub, hash, high_s, false},
      {"other message", pub, other_hash, rs, false},
      {"65-byte signature", pub, hash, sig, false},
      {"31-byte message", pub, Bytes(31), rs, false},
      {"empty key", {}, hash, rs, false},
      {"key off the curve", S256().Marshal(S256().Params().Gx, S256().Params().Gy + 1), hash, rs, false},
  };
  for (const auto& c : cases) EXPECT_EQ(VerifySignature(c.pub, c.msg, c.sig), c.ok) << c.name;
}

TEST_F(Secp256k1Test, Glue) {
  const Bytes g = S256().Marshal(S256().Params().Gx, S256().Params().Gy);
  Bytes out(65);
  // The length argument 33 selects the compressed form, although out has room for 65.
  ASSERT_EQ(secp256k1_ext_reencode_pubkey(Context(), out.data(), 33, g.data(), g.size()), 1);
  // The tag is 02 because Gy ends in b8 and is even.
  EXPECT_EQ(base::Hex(ByteView(out).first(33)), "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
  Bytes back(65);
  // Parsing has to solve for y again from x and the tag, so equality with g checks the whole round
  // trip.
  ASSERT_EQ(secp256k1_ext_reencode_pubkey(Context(), back.data(), 65, out.data(), 33), 1);
  EXPECT_EQ(back, g);

  // The glue's own argument checks end the program through the illegal-argument handler.
  Bytes sig = Unhex(kEipSig);
  // Calls the glue directly, because RecoverPubkey would return an error for this id before the
  // library's parser saw it.
  sig[64] = 4;
  EXPECT_EXIT(secp256k1_ext_ecdsa_recover(Context(), out.data(), sig.data(), Unhex(kEipHash).data()),
              testing::ExitedWithCode(2), "illegal argument: recid >= 0 && recid <= 3");
  EXPECT_EXIT(secp256k1_ext_scalar_mul(Context(), nullptr, Bytes(32, 1).data()), testing::ExitedWithCode(2),
              "illegal argument: point != NULL");
}

TEST_F(Secp256k1Test, PublicKeyString) {
  EXPECT_EQ(PublicKey{}.String(), "null");
  // String only tests that pk is set; the text comes from bytes.
  PublicKey key{std::make_shared<ecdsa::PublicKey>(), Unhex("616263")};
  EXPECT_EQ(key.String(), "4h3cAa8JbE");
}

}  // namespace
}  // namespace zelo::secp256k1
