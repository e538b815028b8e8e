/*
 * Tests hashing, key loading, signing and encoding against fixed values and against the secp256k1
 * wrapper's own recovery and verification. The Backends tests run once for each back-end: SetUp
 * selects it through Init, and TearDown selects the default again because the choice is shared by
 * the whole process. The plain Crypto tests that need a curve call Init themselves.
 */
#include "crypto/crypto.h"

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "crypto/secp256k1/secp256k1.h"
#include "testutil/testutil.h"

namespace zelo::crypto {
namespace {

using testutil::Unhex;

// Read from the wrapper's curve in both runs, so the expected bounds do not come from the pure
// back-end's own object.
const mpz_class& N() { return secp256k1::S256().Params().N; }

mpz_class Hex(const char* digits) { return mpz_class(digits, 16); }

std::string Message(const Error& err) { return err.Message(); }

TEST(KeccakPool, DigestsOfParts) {
  const std::string empty = "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470";
  EXPECT_EQ(base::Hex(Keccak256()), empty);
  EXPECT_EQ(base::Hex(Keccak256(Bytes{})), empty);
  EXPECT_EQ(Keccak256Hash().Hex(), "0x" + empty);
  // Parts hash as their concatenation, across the 136-byte block boundary.
  Bytes a(100, 0xa5), b(100, 0x5a), ab = a;
  ab.insert(ab.end(), b.begin(), b.end());
  EXPECT_EQ(Keccak256(a, b), Keccak256(ab));
  // An empty part between two others must add nothing to the hash.
  EXPECT_EQ(Keccak256Hash(a, Bytes{}, b).bytes, Keccak256(ab));
  // The first four bytes of this digest are the familiar ERC-20 transfer selector.
  EXPECT_EQ(base::Hex(Keccak256(base::AsBytes("transfer(address,uint256)"))).substr(0, 8), "a9059cbb");
}

TEST(KeccakPool, StateSumsAndReads) {
  const Bytes data(300, 0x33);
  KeccakState d = NewKeccakState();
  EXPECT_EQ(d.BlockSize(), 136u);
  EXPECT_EQ(d.Size(), 32u);
  d.Write(ByteView(data).first(10));
  EXPECT_EQ(d.Sum(), Keccak256(ByteView(data).first(10)));  // Sum leaves the sponge as it was
  d.Write(ByteView(data).subspan(10));
  Bytes first(32), more(40);
  d.Read(first);
  // This read goes on where the last one stopped: first holds stream bytes 0 to 31 and more holds
  // bytes 32 to 71.
  d.Read(more);
  const keccak::Digest256 digest = Keccak256(data);
  EXPECT_EQ(first, Bytes(digest.begin(), digest.end()));
  // Reading in pieces squeezes the same stream as one long read.
  KeccakState e = NewKeccakState();
  e.Write(data);
  Bytes whole(72);
  e.Read(whole);
  first.insert(first.end(), more.begin(), more.end());
  EXPECT_EQ(first, whole);
  // The sponge has been read, so it must be reset before it can be written again.
  e.Reset();
  e.Write(data);
  EXPECT_EQ(e.Sum(), Keccak256(data));
  // The refused write ends the process with status 2, so EXPECT_EXIT runs it in a child process
  // and the test itself survives.
  EXPECT_EXIT(d.Write(data), testing::ExitedWithCode(2), "written after reading");
}

TEST(KeccakPool, PooledSpongesServeManyThreads) {
  std::vector<Bytes> inputs;
  // Lengths run from 1 to 351 bytes in steps of 50, so some inputs fit in one 136-byte block and
  // the longest reaches into a third.
  for (int i = 0; i < 8; ++i) inputs.emplace_back(static_cast<std::size_t>(50 * i + 1), static_cast<std::uint8_t>(i));
  std::vector<keccak::Digest256> expected;
  // The expected digests come from keccak::Keccak256 and are complete before a thread starts, so
  // the threads only read them.
  for (const auto& in : inputs) expected.push_back(keccak::Keccak256(in));
  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        // At the same step the eight threads are on different inputs (t = 3, i = 7 takes input 2),
        // so a sponge used by two of them at once would give a wrong digest.
        std::size_t k = static_cast<std::size_t>(t + i) % inputs.size();
        if (Keccak256(inputs[k]) != expected[k]) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
}

class Backends : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { Init(GetParam()); }
  void TearDown() override { Init(); }
};

// The generator makes test names end in Native or Pure instead of 0 or 1.
INSTANTIATE_TEST_SUITE_P(Crypto, Backends, testing::Values(Backend::kNative, Backend::kPure),
                         [](const auto& info) { return info.param == Backend::kPure ? "Pure" : "Native"; });

// One line of the vector file: four hex fields separated by whitespace, in this order.
struct SignVector {
  std::string key, pub, digest, sig;
};

// testdata/secp256k1/sign.txt, made by tools/oracle/secp256k1_sign.mjs with @noble/curves.
const std::vector<SignVector>& SignVectors() {
  // The file is parsed on first use and the result is shared by both back-end runs.
  static const std::vector<SignVector> vectors = [] {
    std::ifstream in(testutil::SourcePath("testdata/secp256k1/sign.txt"));
    std::vector<SignVector> out;
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      SignVector v;
      fields >> v.key >> v.pub >> v.digest >> v.sig;
      out.push_back(v);
    }
    return out;
  }();
  return vectors;
}

TEST_P(Backends, SignsLikeNoble) {
  // A file that cannot be opened gives an empty list, and the loop below would then pass without
  // testing anything; the fixed count prevents that.
  ASSERT_EQ(SignVectors().size(), 320u);
  for (const auto& v : SignVectors()) {
    SCOPED_TRACE(v.key + " " + v.digest);
    auto key = HexToECDSA(v.key);
    ASSERT_TRUE(key.has_value()) << key.error().Message();
    // This compares addresses, not parameters: the key must point at the selected back-end's own
    // curve object, which the pure Sign insists on.
    EXPECT_EQ(key->Curve, &S256());
    EXPECT_EQ(base::Hex(FromECDSAPub(&*key)), v.pub);
    const Bytes digest = Unhex(v.digest);
    auto sig = Sign(digest, *key);
    ASSERT_TRUE(sig.has_value()) << sig.error().Message();
    // An exact match is possible because the nonce is derived from the key and digest, so signing
    // the same pair gives the same bytes.
    ASSERT_EQ(base::Hex(*sig), v.sig);
    const ByteView s(*sig);
    // With homestead true this also requires the low half for S, and byte 64 must be 0 or 1.
    EXPECT_TRUE(ValidateSignatureValues(s[RecoveryIDOffset], ecdsa::IntegerFromBytes(s.first(32)),
                                        ecdsa::IntegerFromBytes(s.subspan(32, 32)), true));
    auto recovered = secp256k1::RecoverPubkey(digest, *sig);
    ASSERT_TRUE(recovered.has_value());
    EXPECT_EQ(base::Hex(*recovered), v.pub);
    // Verification takes R and S alone, so V is cut off.
    EXPECT_TRUE(secp256k1::VerifySignature(Unhex(v.pub), digest, s.first(64)));
  }
}

TEST_P(Backends, EIP155ExampleKey) {
  auto key = HexToECDSA("4646464646464646464646464646464646464646464646464646464646464646");
  ASSERT_TRUE(key.has_value());
  // The mixed case is part of the comparison, so the address checksum is tested too.
  EXPECT_EQ(PubkeyToAddress(*key).Hex(), "0x9d8A62f656a8d1615C1294fd71e9CFb3E4855A4F");
  auto sig = Sign(Unhex("daf5a779ae972f972197303d7b574746c7ef83eadac0f2791ad23db92e4c8e53"), *key);
  ASSERT_TRUE(sig.has_value());
  // The last byte is V as the plain recovery id, not 27 or 28.
  EXPECT_EQ(base::Hex(*sig),
            "28ef61340bd939bc2195fe537567866003e1a15d3c71ff63e1590620aa636276"
            "67cbe9d8997f761aecb703304b3800ccf555c9f3dc64214b297fb1966a3b6d83"
            "00");
}

TEST_P(Backends, HexToECDSAErrors) {
  // N starts with the byte ff, so its hex text, like that of N - 1, has all 64 digits without
  // padding.
  const std::string n = N().get_str(16);
  const std::string k64(64, '4');
  // The cases fix the order of the checks: bad character, odd length, wrong length, then range. 65
  // digits give the hex data error, while 66 give the length error even though their value is
  // above N.
  struct Case {
    std::string hex;
    std::string err;  // empty: accepted
  } cases[] = {
      {"", "invalid length, need 256 bits"},
      {std::string(62, '4'), "invalid length, need 256 bits"},
      {std::string(66, '4'), "invalid length, need 256 bits"},
      {std::string(65, '4'), "invalid hex data for private key"},
      {"0x" + k64, "invalid hex character 'x' in private key"},
      {k64 + "g", "invalid hex character 'g' in private key"},  // a bad character before odd length
      {"zz", "invalid hex character 'z' in private key"},       // and before the length
      {k64.substr(2) + "\t4", "invalid hex character '\\t' in private key"},
      {k64.substr(2) + std::string(1, '\0') + "4", "invalid hex character '\\x00' in private key"},
      {k64.substr(2) + "'4", "invalid hex character '\\'' in private key"},
      {k64.substr(2) + "\x80" "4", "invalid hex character '\\u0080' in private key"},
      {k64.substr(2) + "\xff" "4", "invalid hex character '\xc3\xbf' in private key"},
      {n, "invalid private key, >=N"},
      {std::string(64, 'f'), "invalid private key, >=N"},
      {std::string(64, '0'), "invalid private key, zero or negative"},
      {mpz_class(N() - 1).get_str(16), ""},
      {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364140", ""},
      {std::string(63, '0') + "1", ""},
  };
  for (const auto& c : cases) {
    auto key = HexToECDSA(c.hex);
    if (c.err.empty()) {
      ASSERT_TRUE(key.has_value()) << c.hex << ": " << key.error().Message();
      EXPECT_EQ(key->D, mpz_class(c.hex, 16));
    } else {
      ASSERT_FALSE(key.has_value()) << c.hex;
      EXPECT_EQ(Message(key.error()), c.err) << c.hex;
    }
  }
}

TEST_P(Backends, SignRefusals) {
  auto key = HexToECDSA("4646464646464646464646464646464646464646464646464646464646464646");
  ASSERT_TRUE(key.has_value());
  const Bytes digest(32, 0x42);
  // The copy keeps the curve of the valid key, so a refusal comes from D alone.
  auto with_d = [&](const mpz_class& d) {
    PrivateKey k = *key;
    k.D = d;
    return k;
  };
  const bool pure = GetParam() == Backend::kPure;
  struct Case {
    const char* name;
    Bytes digest;
    PrivateKey key;
    std::string err;
  } cases[] = {
      {"33-byte digest", Bytes(33), *key, "hash is required to be exactly 32 bytes (33)"},
      {"31-byte digest", Bytes(31), *key, "hash is required to be exactly 32 bytes (31)"},
      {"D = 0", digest, with_d(0), "invalid private key"},
      {"D = N", digest, with_d(N()), "invalid private key"},
      // Cut to its low 256 bits this would be the valid scalar 1: the whole is refused.
      {"D = 2^256 + 1", digest, with_d((mpz_class(1) << 256) + 1), "invalid private key"},
  };
  for (const auto& c : cases) {
    auto sig = Sign(c.digest, c.key);
    ASSERT_FALSE(sig.has_value()) << c.name;
    EXPECT_EQ(Message(sig.error()), c.err) << c.name;
  }

  // Only the pure back-end insists on its own curve object.
  PrivateKey foreign = *key;
  // The pure run gets the wrapper's object, a real secp256k1 curve but not its own; the native run
  // gets no curve at all. Each has its own message.
  foreign.Curve = pure ? static_cast<const EllipticCurve*>(&secp256k1::S256()) : nullptr;
  auto sig = Sign(digest, foreign);
  ASSERT_FALSE(sig.has_value());
  EXPECT_EQ(Message(sig.error()), pure ? "private key curve is not secp256k1" : "invalid private key");
}

TEST_P(Backends, FromECDSAPubAndPubkeyToAddress) {
  auto key = HexToECDSA("4646464646464646464646464646464646464646464646464646464646464646");
  ASSERT_TRUE(key.has_value());
  Bytes encoded = FromECDSAPub(&*key);
  ASSERT_EQ(encoded.size(), 65u);
  EXPECT_EQ(encoded[0], 0x04);
  // Skips the 0x04 byte, hashes the 64 bytes of X and Y and keeps the last 20 of the 32 digest
  // bytes.
  EXPECT_EQ(PubkeyToAddress(*key), common::BytesToAddress(ByteView(Keccak256(ByteView(encoded).subspan(1))).last(20)));

  // PrivateKey converts to its PublicKey base here, so these copies drop D and can lose a
  // coordinate without changing the key.
  PublicKey no_y = *key, no_x = *key;
  no_y.Y.reset();
  no_x.X.reset();
  EXPECT_TRUE(FromECDSAPub(nullptr).empty());
  EXPECT_TRUE(FromECDSAPub(&no_y).empty());
  EXPECT_TRUE(FromECDSAPub(&no_x).empty());
  EXPECT_EQ(PubkeyToAddress(no_y), common::Address{});

  // A coordinate wider than 32 bytes: the pure curve object refuses to encode it,
  // the native one keeps its low 32 bytes.
  PublicKey wide = *key;
  // Adding 2^256 leaves the low 32 bytes as they were, which is why the native result must equal
  // the encoding of the unchanged key.
  wide.X = *key->X + (mpz_class(1) << 256);
  if (GetParam() == Backend::kPure) {
    EXPECT_TRUE(FromECDSAPub(&wide).empty());
    EXPECT_EQ(PubkeyToAddress(wide), common::Address{});
  } else {
    EXPECT_EQ(FromECDSAPub(&wide), encoded);
  }
}

TEST_P(Backends, ValidateSignatureValues) {
  // N is odd, so the division rounds down: half is (N - 1) / 2, and half + 1 is the smallest s
  // that homestead refuses.
  const mpz_class half = N() / 2;
  // The bounds are tried from both sides: r = N - 1 passes and r = N fails, r = 1 passes while 0
  // and -1 fail.
  struct Case {
    std::uint8_t v;
    mpz_class r, s;
    bool homestead, ok;
  } cases[] = {
      {0, 1, half, true, true},      {0, 1, half, false, true},     {1, 1, half + 1, true, false},
      {1, 1, half + 1, false, true}, {27, 1, 1, false, false},      {2, 1, 1, false, false},
      {0, 0, 1, false, false},       {0, 1, 0, false, false},       {0, N(), 1, false, false},
      {0, 1, N(), false, false},     {0, N() - 1, 1, false, true},  {0, -1, 1, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidateSignatureValues(c.v, c.r, c.s, c.homestead), c.ok)
        << int(c.v) << " " << c.r.get_str(16) << " " << c.s.get_str(16) << " " << c.homestead;
  }
}

TEST_P(Backends, S256) {
  const EllipticCurve& curve = S256();
  EXPECT_EQ(&curve == &secp256k1::S256(), GetParam() == Backend::kNative);
  EXPECT_EQ(curve.Params().N, Hex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141"));
  EXPECT_EQ(curve.Params().BitSize, 256);
  // One times the base point is the base point, and the scalar may be shorter than 32 bytes.
  EXPECT_EQ(curve.ScalarBaseMult(Unhex("01")), (ecdsa::Point{curve.Params().Gx, curve.Params().Gy}));
}

TEST(Crypto, UnmarshalPubkey) {
  Init();
  const auto& p = secp256k1::S256().Params();
  const Bytes g = secp256k1::S256().Marshal(p.Gx, p.Gy);
  auto key = UnmarshalPubkey(g);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->Curve, &secp256k1::S256());
  EXPECT_EQ(key->X, p.Gx);
  EXPECT_EQ(key->Y, p.Gy);

  Bytes compressed = g;
  // Only the tag changes. 0x02 belongs to the 33-byte compressed form, so a 65-byte text carrying
  // it is refused.
  compressed[0] = 0x02;
  // The other bad inputs are one byte short, a point moved off the curve by adding 1 to Y, and
  // empty text.
  for (const Bytes& bad : {compressed, Bytes(g.begin(), g.end() - 1), secp256k1::S256().Marshal(p.Gx, p.Gy + 1),
                           Bytes{}}) {
    auto k = UnmarshalPubkey(bad);
    ASSERT_FALSE(k.has_value()) << base::Hex(bad);
    EXPECT_EQ(Message(k.error()), "invalid secp256k1 public key");
  }
}

TEST(Crypto, GenerateKeyDrawsFreshKeysThatSign) {
  Init();
  auto a = GenerateKey();
  auto b = GenerateKey();
  ASSERT_TRUE(a && b);
  // Two equal draws from nearly 2^256 values would point to a broken random source rather than
  // chance.
  EXPECT_NE(a->D, b->D);
  for (const PrivateKey* key : {&*a, &*b}) {
    EXPECT_GT(key->D, 0);
    EXPECT_LT(key->D, N());
    EXPECT_EQ(key->Curve, &S256());
    Bytes d(32);
    ecdsa::FillBytes(key->D, d);
    EXPECT_EQ(S256().ScalarBaseMult(d), (ecdsa::Point{*key->X, *key->Y})) << "the public point belongs to D";
    const Bytes digest(32, 0x42);
    auto sig = Sign(digest, *key);
    ASSERT_TRUE(sig);
    // Recovery uses only the digest and signature, so a match shows that D and the stored public
    // point belong together.
    auto recovered = secp256k1::RecoverPubkey(digest, *sig);
    ASSERT_TRUE(recovered);
    EXPECT_EQ(*recovered, FromECDSAPub(key));
  }
}

TEST(Crypto, PaddedBigBytes) {
  // Zero has no bytes of its own, so its four all come from padding. 2^40 needs six bytes and
  // comes back whole instead of being cut to four.
  struct Case {
    mpz_class value;
    std::size_t n;
    const char* hex;
  } cases[] = {
      {0, 4, "00000000"},
      {1, 4, "00000001"},
      {0xffffffff, 4, "ffffffff"},
      {mpz_class(1) << 40, 4, "010000000000"},
      {0x0102, 0, "0102"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::Hex(PaddedBigBytes(c.value, c.n)), c.hex) << c.hex;
}

}  // namespace
}  // namespace zelo::crypto
