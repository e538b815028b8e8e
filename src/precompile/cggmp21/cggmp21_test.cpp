/*
 * Runs the precompile on inputs built by hand and compares output, error text and remaining gas.
 * Input lays out the fields in wire order, and the fixture makes keys and real signatures with the
 * crypto package after Init has set it up. The table in Run alters one part of a valid input at a
 * time, and the other tests cover registration and the identity of the returned errors.
 */
#include "precompile/cggmp21/cggmp21.h"

#include <gtest/gtest.h>

#include "crypto/crypto.h"
#include "crypto/secp256k1/secp256k1.h"
#include "precompile/modules/modules.h"
#include "testutil/testutil.h"

namespace zelo::cggmp21 {
namespace {

using testutil::Unhex;

void PutU32(Bytes& out, std::uint32_t v) {
  // Most significant byte first: 5000 is appended as 00 00 13 88.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

Bytes Input(std::uint32_t t, std::uint32_t n, ByteView pub, ByteView hash, ByteView sig) {
  Bytes in;
  PutU32(in, t);
  PutU32(in, n);
  in.insert(in.end(), pub.begin(), pub.end());
  in.insert(in.end(), hash.begin(), hash.end());
  in.insert(in.end(), sig.begin(), sig.end());
  return in;
}

// Literal figures instead of the header's constants, so changing a price there makes these tests
// fail. There is no cap here: rows with more than 1000 signers must pass 1000.
std::uint64_t Charge(std::uint64_t n) { return 75000 + 10000 * n; }

class CGGMP21 : public testing::Test {
 protected:
  static void SetUpTestSuite() { Init(); }

  static crypto::PrivateKey Key(const char* hex) { return *crypto::HexToECDSA(hex); }
  static Bytes SignWith(const crypto::PrivateKey& key, ByteView hash) { return *crypto::Sign(hash, key); }
};

TEST_F(CGGMP21, RegistersAtItsAddress) {
  EXPECT_EQ(ContractCGGMP21VerifyAddress.MarshalText(), "0x0800000000000000000000000000000000000003");
  // Without this flag the test would pass if the module were missing, since the checks inside the
  // loop would not run.
  bool found = false;
  for (const auto& m : modules::registeredModules()) {
    if (m.ConfigKey == "cggmp21Verify") {
      found = true;
      EXPECT_EQ(m.address, ContractCGGMP21VerifyAddress);
      EXPECT_EQ(m.Contract, &CGGMP21VerifyPrecompile);
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(CGGMP21, Run) {
  const crypto::PrivateKey key = Key("8f204cef155cfceee734bdcbcc44ae93452c8de2acfbc254fdf0fcf4d550dc4f");
  const crypto::PrivateKey other = Key("4646464646464646464646464646464646464646464646464646464646464646");
  const Bytes pub = crypto::FromECDSAPub(&key);
  const Bytes hash = Unhex("9c22ff5f21f0b81b113e63f7db6da94fedef11b2119b4088b89664fb9a3cb658");
  const Bytes sig = SignWith(key, hash);
  const std::uint8_t v = sig[64];
  const auto& curve = secp256k1::S256().Params();

  // Copies the valid signature and replaces only its last byte; v ^ 1 swaps recovery ids 0 and 1.
  auto with_v = [&](std::uint8_t nv) {
    Bytes s = sig;
    s[64] = nv;
    return s;
  };
  // (r, N − s) with the other recovery id is the same signature in its high-S form.
  Bytes high_s = with_v(v ^ 1);
  ecdsa::FillBytes(curve.N - ecdsa::IntegerFromBytes(ByteView(sig).subspan(32, 32)),
                   std::span(high_s).subspan(32, 32));
  // Length and 0x04 prefix stay right, so only the curve equation can reject this key.
  Bytes off_curve = secp256k1::S256().Marshal(*key.X, *key.Y + 1);
  Bytes compressed_prefix = pub;
  // 0x02 introduces a 33-byte compressed key, so it does not fit this 65-byte one.
  compressed_prefix[0] = 0x02;
  Bytes extra = Input(2, 3, pub, hash, sig);
  extra.insert(extra.end(), {1, 2, 3});

  // Above the highest possible charge, 10075000, so rows using it cannot run out of gas.
  const std::uint64_t gas = 20'000'000;
  struct Case {
    const char* name;
    Bytes input;
    std::uint64_t gas;
    std::uint64_t charge;
    // Rows that expect an error hold -1, which is not compared with anything.
    int word;         // 0 or 1 when there is an output
    std::string err;  // else the error text
  } cases[] = {
      {"valid", Input(2, 3, pub, hash, sig), gas, Charge(3), 1, ""},
      {"t = n", Input(3, 3, pub, hash, sig), gas, Charge(3), 1, ""},
      {"v as 27/28", Input(2, 3, pub, hash, with_v(v + 27)), gas, Charge(3), 1, ""},
      {"wrong recovery id", Input(2, 3, pub, hash, with_v(v ^ 1)), gas, Charge(3), 0, ""},
      {"wrong v as 27/28", Input(2, 3, pub, hash, with_v((v ^ 1) + 27)), gas, Charge(3), 0, ""},
      {"v = 4", Input(2, 3, pub, hash, with_v(4)), gas, Charge(3), 0, ""},
      {"v = 26", Input(2, 3, pub, hash, with_v(26)), gas, Charge(3), 0, ""},
      {"v = 31", Input(2, 3, pub, hash, with_v(31)), gas, Charge(3), 0, ""},
      {"high S", Input(2, 3, pub, hash, high_s), gas, Charge(3), 0, ""},
      {"signed by another key", Input(2, 3, pub, hash, SignWith(other, hash)), gas, Charge(3), 0, ""},
      {"another message", Input(2, 3, pub, Bytes(32, 7), sig), gas, Charge(3), 0, ""},
      {"extra bytes ignored", extra, gas, Charge(3), 1, ""},
      {"key off the curve", Input(2, 3, off_curve, hash, sig), gas, Charge(3), -1,
       "invalid public key: invalid secp256k1 public key"},
      {"key with prefix 0x02", Input(2, 3, compressed_prefix, hash, sig), gas, Charge(3), -1,
       "invalid public key: invalid secp256k1 public key"},
      {"169 bytes", Bytes(169, 0), gas, 75000, -1, "invalid input: expected at least 170 bytes, got 169"},
      {"empty", {}, gas, 75000, -1, "invalid input: expected at least 170 bytes, got 0"},
      {"t = 0", Input(0, 3, pub, hash, sig), gas, Charge(3), -1, "invalid threshold: t must be > 0 and <= n"},
      {"t > n", Input(3, 2, pub, hash, sig), gas, Charge(2), -1, "invalid threshold: t must be > 0 and <= n"},
      {"n = 5000 charged as 1000", Input(2, 5000, pub, hash, sig), gas, Charge(1000), 1, ""},
      {"n = 2^32 - 1", Input(2, 0xffffffff, pub, hash, sig), gas, Charge(1000), 1, ""},
      {"exactly enough gas", Input(2, 3, pub, hash, sig), Charge(3), Charge(3), 1, ""},
      {"out of gas", Input(2, 3, pub, hash, sig), Charge(3) - 1, Charge(3) - 1, -1, "out of gas"},
      {"out of gas, short input", Bytes(10), 74999, 74999, -1, "out of gas"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The quoted price must exceed the supplied gas in exactly those rows that expect "out of
    // gas".
    EXPECT_EQ(CGGMP21VerifyPrecompile.RequiredGas(c.input) <= c.gas, c.err != "out of gas");
    auto r = CGGMP21VerifyPrecompile.Run(nullptr, {}, ContractCGGMP21VerifyAddress, c.input, c.gas, true);
    // Other errors still return what is left after the charge. In the out-of-gas rows charge
    // equals gas, so the expected remainder is 0: the whole supply is taken.
    EXPECT_EQ(r.remainingGas, c.gas - c.charge);
    if (c.err.empty()) {
      ASSERT_FALSE(r.err) << r.err.Message();
      Bytes word(32);
      word[31] = static_cast<std::uint8_t>(c.word);
      EXPECT_EQ(r.ret, word);
    } else {
      EXPECT_TRUE(r.ret.empty());
      EXPECT_EQ(r.err.Message(), c.err);
    }
  }
}

TEST_F(CGGMP21, ErrorsKeepTheirIdentity) {
  auto run = [](ByteView input) {
    return CGGMP21VerifyPrecompile.Run(nullptr, {}, {}, input, 10'000'000, false).err;
  };
  EXPECT_TRUE(errors::Is(run(Bytes(100)), contract::ErrInvalidInput));
  EXPECT_EQ(&ErrInvalidInputLength, &contract::ErrInvalidInput);
  // Long enough to pass the length check, with t = n = 0, so the threshold check is the first to
  // fail.
  Bytes zero_t(170);
  EXPECT_EQ(run(zero_t), ErrInvalidThreshold);
  Bytes bad_key(170);
  // Bytes 3 and 7 are the low bytes of t and n. Setting both to 1 passes the threshold check, and
  // the key, whose first byte is 0 and not 0x04, is then refused.
  bad_key[3] = bad_key[7] = 1;
  EXPECT_TRUE(errors::Is(run(bad_key), ErrInvalidPublicKey));
  // The same input costs 85000, so with 1 gas the charge fails first and the bad key is never
  // reported.
  EXPECT_EQ(CGGMP21VerifyPrecompile.Run(nullptr, {}, {}, bad_key, 1, false).err, contract::ErrOutOfGas);
}

}  // namespace
}  // namespace zelo::cggmp21
