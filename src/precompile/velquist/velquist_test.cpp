/*
 * Tests the SLH-DSA precompile against stored signatures for all twelve parameter sets. Load reads
 * a fixture, Input lays it out in the precompile's format with length fields that can be made to
 * lie, and Call runs it. The tests then compare the output word, the error text and the gas left
 * with values written out as literals. They keep two kinds of failure apart: a signature that does
 * not hold gives a zero word without an error, and malformed input gives an error without output.
 * Both keep the charge.
 */
#include "precompile/velquist/velquist.h"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "precompile/modules/modules.h"
#include "testutil/testutil.h"

namespace zelo::velquist {
namespace {

using testutil::Unhex;

// A key, message and signature under this precompile's context, from
// testdata/slhdsa (made by @noble/post-quantum).
struct Signed {
  Bytes pk, message, signature;
};

// A missing field or unreadable JSON throws and fails the test. The context is compared here so
// that a fixture made for another context shows up as such, and not just as a signature that fails
// to verify.
Signed Load(const std::string& set) {
  std::ifstream in(testutil::SourcePath("testdata/slhdsa/" + set + ".json"));
  const nlohmann::json f = nlohmann::json::parse(in);
  const nlohmann::json& det = f.at("deterministic");
  EXPECT_EQ(Unhex(det.at("context").get<std::string>()), Bytes(precompileCtx.begin(), precompileCtx.end()));
  return {Unhex(f.at("publicKey").get<std::string>()), Unhex(det.at("message").get<std::string>()),
          Unhex(det.at("signature").get<std::string>())};
}

// mode ‖ pkLen ‖ pk ‖ msgLen ‖ message ‖ signature; the length fields default
// to the real lengths.
Bytes Input(std::uint8_t mode, ByteView pk, ByteView message, ByteView signature, int pk_len = -1,
            int msg_len = -1) {
  // A negative argument means the real size. An override changes the length field alone, never the
  // bytes that follow, which is how the tests build inputs whose claims do not match their
  // content.
  const std::size_t pl = pk_len < 0 ? pk.size() : static_cast<std::size_t>(pk_len);
  const std::size_t ml = msg_len < 0 ? message.size() : static_cast<std::size_t>(msg_len);
  // Both length fields are big-endian and keep the low 16 bits: 60000 is written as 0xea 0x60.
  Bytes in = {mode, static_cast<std::uint8_t>(pl >> 8), static_cast<std::uint8_t>(pl)};
  in.insert(in.end(), pk.begin(), pk.end());
  in.push_back(static_cast<std::uint8_t>(ml >> 8));
  in.push_back(static_cast<std::uint8_t>(ml));
  in.insert(in.end(), message.begin(), message.end());
  in.insert(in.end(), signature.begin(), signature.end());
  return in;
}

contract::RunResult Call(ByteView input, std::uint64_t gas) {
  return VelquistVerifyPrecompile.Run(nullptr, common::Address{}, ContractVelquistVerifyAddress, input, gas, false);
}

Bytes Word(bool valid) {
  Bytes w(32);
  w[31] = valid;
  return w;
}

// More than any charge in this file, the largest being 75000 + 655350 = 730350, so calls with this
// amount never run out of gas.
constexpr std::uint64_t kGas = 10'000'000;

TEST(Velquist, ModeTable) {
  struct Row {
    std::uint8_t mode;
    slhdsa::Mode slh;
    std::size_t pk, sig;
    std::uint64_t gas;
  };
  // The numbers are literals and not the header's constants, so a changed constant fails here
  // instead of changing the expectation with it.
  const Row rows[] = {
      {0x00, slhdsa::SHA2_128s, 32, 7856, 50000},    {0x01, slhdsa::SHA2_128f, 32, 17088, 75000},
      {0x02, slhdsa::SHA2_192s, 48, 16224, 100000},  {0x03, slhdsa::SHA2_192f, 48, 35664, 150000},
      {0x04, slhdsa::SHA2_256s, 64, 29792, 175000},  {0x05, slhdsa::SHA2_256f, 64, 49856, 250000},
      {0x10, slhdsa::SHAKE_128s, 32, 7856, 50000},   {0x11, slhdsa::SHAKE_128f, 32, 17088, 75000},
      {0x12, slhdsa::SHAKE_192s, 48, 16224, 100000}, {0x13, slhdsa::SHAKE_192f, 48, 35664, 150000},
      {0x14, slhdsa::SHAKE_256s, 64, 29792, 175000}, {0x15, slhdsa::SHAKE_256f, 64, 49856, 250000},
  };
  for (const Row& r : rows) {
    Result<ModeParams> p = getModeParams(r.mode);
    ASSERT_TRUE(p.has_value()) << int(r.mode);
    EXPECT_EQ(p->slhdsaMode, r.slh) << int(r.mode);
    EXPECT_EQ(p->pubKeySize, r.pk) << int(r.mode);
    EXPECT_EQ(p->sigSize, r.sig) << int(r.mode);
    EXPECT_EQ(p->baseGas, r.gas) << int(r.mode);
    // The sizes are those of the parameter set the wrapper uses.
    const fips205::Params& set = fips205::ParamsOf(*slhdsa::modeToID(r.slh));
    EXPECT_EQ(set.PublicKeySize(), r.pk) << set.name;
    EXPECT_EQ(set.SignatureSize(), r.sig) << set.name;
  }
  // Covers the bytes just past each run of modes, 0x06 and 0x16, the one just before the second
  // run, 0x0f, and some further off.
  for (int mode : {0x06, 0x0f, 0x16, 0x20, 0x80, 0xff}) {
    Result<ModeParams> p = getModeParams(static_cast<std::uint8_t>(mode));
    // Stops the test on a value, because error() below may be called only when there is none.
    ASSERT_FALSE(p.has_value()) << mode;
    EXPECT_EQ(p.error(), ErrUnsupportedMode);
  }
}

// Every set's fixture signature is valid in its own mode, charged the base gas
// plus 10 per message byte, with the bytes after the signature ignored.
TEST(Velquist, ValidInEveryMode) {
  struct Case {
    const char* set;
    std::uint8_t mode;
  };
  const Case cases[] = {
      {"sha2_128s", 0x00},  {"sha2_128f", 0x01},  {"sha2_192s", 0x02},  {"sha2_192f", 0x03},
      {"sha2_256s", 0x04},  {"sha2_256f", 0x05},  {"shake_128s", 0x10}, {"shake_128f", 0x11},
      {"shake_192s", 0x12}, {"shake_192f", 0x13}, {"shake_256s", 0x14}, {"shake_256f", 0x15},
  };
  for (const Case& c : cases) {
    const Signed s = Load(c.set);
    Bytes input = Input(c.mode, s.pk, s.message, s.signature);
    input.push_back(0xee);  // ignored
    // The price follows the message length and not the input size, so the extra byte adds nothing
    // to it.
    const std::uint64_t charge = getModeParams(c.mode)->baseGas + 10 * s.message.size();
    EXPECT_EQ(VelquistVerifyPrecompile.RequiredGas(input), charge) << c.set;
    contract::RunResult r = Call(input, kGas);
    EXPECT_FALSE(r.err) << c.set << ": " << r.err.Message();
    EXPECT_EQ(r.ret, Word(true)) << c.set;
    EXPECT_EQ(r.remainingGas, kGas - charge) << c.set;
  }
}

// Signatures that do not hold give the word with last byte 0 and no error.
TEST(Velquist, InvalidSignaturesGiveAZeroWord) {
  const Signed s = Load("sha2_128s");
  // Has the same key and signature sizes as sha2_128s, 32 and 7856 bytes, so mixing the two
  // fixtures passes every length check and reaches the verification.
  const Signed other = Load("shake_128s");
  const Signed fast = Load("sha2_128f");
  Bytes flipped_sig = s.signature;
  // Falls inside the 7856-byte signature, so its length stays right and only its content is wrong.
  flipped_sig[4000] ^= 0x01;
  Bytes flipped_msg = s.message;
  flipped_msg[31] ^= 0x01;
  Bytes flipped_pk = s.pk;
  // An SLH-DSA public key is PK.seed followed by PK.root, 16 bytes each in the 128-bit sets, so
  // byte 31 is the last byte of PK.root.
  flipped_pk[31] ^= 0x01;

  // The same key signing for another context: the ML-DSA precompile's, and none.
  const Bytes seed = Unhex(nlohmann::json::parse(std::ifstream(testutil::SourcePath("testdata/slhdsa/sha2_128f.json")))
                               .at("seed")
                               .get<std::string>());
  // The fixture's own seed gives the secret key needed to sign the same message again, under
  // another context and under none.
  Result<fips205::KeyPair> pair = fips205::GenerateKeyFromSeed(fips205::ParameterSet::SHA2_128f, seed);
  ASSERT_TRUE(pair.has_value());
  const Bytes ostrel = *fips205::SignDeterministic(fips205::ParameterSet::SHA2_128f, pair->secret_key, fast.message,
                                                   base::AsBytes(wire::OstrelContext));
  const Bytes no_context =
      *fips205::SignDeterministic(fips205::ParameterSet::SHA2_128f, pair->secret_key, fast.message, {});

  struct Case {
    const char* name;
    Bytes input;
  };
  // Each input is well formed and has the full signature length for its mode, so none is stopped
  // by a length check. The empty message pays the base gas alone.
  const Case cases[] = {
      {"signature altered", Input(0x00, s.pk, s.message, flipped_sig)},
      {"message altered", Input(0x00, s.pk, flipped_msg, s.signature)},
      {"PK.root altered", Input(0x00, flipped_pk, s.message, s.signature)},
      {"another key of the same size", Input(0x00, other.pk, s.message, s.signature)},
      {"moved to the SHAKE mode of the same sizes", Input(0x10, s.pk, s.message, s.signature)},
      {"SHAKE signature moved to the SHA2 mode", Input(0x00, other.pk, other.message, other.signature)},
      {"signed for the ML-DSA precompile's context", Input(0x01, fast.pk, fast.message, ostrel)},
      {"signed with no context", Input(0x01, fast.pk, fast.message, no_context)},
      {"empty message", Input(0x00, s.pk, {}, s.signature)},
  };
  for (const Case& c : cases) {
    contract::RunResult r = Call(c.input, kGas);
    EXPECT_FALSE(r.err) << c.name << ": " << r.err.Message();
    EXPECT_EQ(r.ret, Word(false)) << c.name;
    // A signature that fails costs the same as one that holds; nothing is given back.
    EXPECT_EQ(r.remainingGas, kGas - VelquistVerifyPrecompile.RequiredGas(c.input)) << c.name;
  }
  // The untouched inputs of the same table do verify.
  EXPECT_EQ(Call(Input(0x01, fast.pk, fast.message, fast.signature), kGas).ret, Word(true));
}

// Malformed inputs: the charge comes first and stays taken.
TEST(Velquist, MalformedInputs) {
  const Signed s = Load("sha2_128s");
  // Zeros are enough, since the input that uses them is refused for its length before any
  // signature is looked at.
  const Bytes sig17088(17088, 0);
  Bytes half_length = Input(0x00, s.pk, {}, {});
  // The complete input without message and signature is 37 bytes. Dropping one leaves half of the
  // message length field, the longest input that still fails the header check.
  half_length.pop_back();
  struct Case {
    const char* name;
    Bytes input;
    std::uint64_t charge;
    std::string message;
  };
  // The charge shows how far pricing could read. A wrong key length costs the base gas alone,
  // because the message length is not read then, while a readable one is charged as claimed: 32
  // bytes add 320 and 60000 add 600000. The expected sizes are 5 + key + claimed message +
  // signature, so the claim of 60000 needs 5 + 32 + 60000 + 7856 = 67893 bytes.
  const Case cases[] = {
      {"empty", {}, 100000, "invalid input: need at least 3 bytes"},
      {"mode only", {0x00}, 50000, "invalid input: need at least 3 bytes"},
      {"two bytes, known mode", {0x01, 0x00}, 75000, "invalid input: need at least 3 bytes"},
      {"two bytes, unknown mode", {0x06, 0x00}, 100000, "invalid input: need at least 3 bytes"},
      {"mode 0x06", {0x06, 0x00, 0x20}, 100000, "velquist: unsupported SLH-DSA mode: 0x06"},
      {"mode 0x16", Input(0x16, s.pk, s.message, s.signature), 100000, "velquist: unsupported SLH-DSA mode: 0x16"},
      {"pkLen 48 for mode 0x00", Input(0x00, Bytes(48, 1), s.message, s.signature), 50000,
       "invalid input: expected pubkey size 32 for mode 0x00, got 48"},
      {"pkLen 32 for mode 0x04", Input(0x04, s.pk, s.message, s.signature), 175000,
       "invalid input: expected pubkey size 64 for mode 0x04, got 32"},
      {"no room for the message length", Bytes{0x00, 0x00, 0x20, 1, 2, 3}, 50000,
       "invalid input: input too short for message length"},
      {"key and one byte of message length", half_length, 50000, "invalid input: input too short for message length"},
      {"signature one byte short", Input(0x00, s.pk, s.message, ByteView(s.signature).first(7855)), 50320,
       "invalid input: expected at least 7925 bytes, got 7924"},
      {"no signature", Input(0x00, s.pk, s.message, {}), 50320, "invalid input: expected at least 7925 bytes, got 69"},
      {"128s signature in a 128f mode", Input(0x01, s.pk, s.message, s.signature), 75320,
       "invalid input: expected at least 17157 bytes, got 7925"},
      {"msgLen past the end, charged in full", Input(0x00, s.pk, s.message, s.signature, -1, 60000), 650000,
       "invalid input: expected at least 67893 bytes, got 7925"},
      {"msgLen 65535 for a large message", Input(0x11, Bytes(32, 2), Bytes(10, 3), sig17088, -1, 65535),
       75000 + 655350, "invalid input: expected at least 82660 bytes, got 17135"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VelquistVerifyPrecompile.RequiredGas(c.input), c.charge) << c.name;
    contract::RunResult r = Call(c.input, kGas);
    ASSERT_TRUE(r.err) << c.name;
    EXPECT_EQ(r.err.Message(), c.message) << c.name;
    EXPECT_TRUE(r.ret.empty()) << c.name;
    EXPECT_EQ(r.remainingGas, kGas - c.charge) << c.name;
  }
  // The length errors are the framework's one invalid-input error.
  EXPECT_TRUE(errors::Is(Call(Bytes{}, kGas).err, contract::ErrInvalidInput));
  // The mode byte is added to the message, yet the error must still match the fixed one.
  EXPECT_TRUE(errors::Is(Call(Bytes{0x06, 0, 0}, kGas).err, ErrUnsupportedMode));
  // Compares addresses because the name is a reference to the framework's error, not a copy with
  // the same text.
  EXPECT_EQ(&ErrInvalidInputLength, &contract::ErrInvalidInput);
}

TEST(Velquist, OutOfGas) {
  const Signed s = Load("sha2_128s");
  const Bytes valid = Input(0x00, s.pk, s.message, s.signature);
  struct Case {
    const char* name;
    Bytes input;
    std::uint64_t charge;
  };
  // Malformed inputs are here too, since the charge comes before any check: with too little gas
  // they must report out of gas and not their own error.
  const Case cases[] = {
      {"valid signature", valid, 50320},
      {"empty input", {}, 100000},
      {"unknown mode", {0x06, 0, 0}, 100000},
      {"wrong pkLen", Input(0x00, Bytes(48, 1), s.message, s.signature), 50000},
      {"msgLen past the end", Input(0x00, s.pk, s.message, s.signature, -1, 60000), 650000},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(VelquistVerifyPrecompile.RequiredGas(c.input), c.charge) << c.name;
    // Tries no gas at all and one less than needed. Every charge in the table is above zero, so
    // the subtraction cannot wrap.
    for (std::uint64_t gas : {std::uint64_t{0}, c.charge - 1}) {
      contract::RunResult r = Call(c.input, gas);
      EXPECT_EQ(r.err, contract::ErrOutOfGas) << c.name << " with " << gas;
      EXPECT_EQ(r.err.Message(), "out of gas");
      EXPECT_TRUE(r.ret.empty()) << c.name;
      EXPECT_EQ(r.remainingGas, 0u) << c.name;
    }
    contract::RunResult exact = Call(c.input, c.charge);
    // With exactly the charge the call gets past the gas check. Most of these inputs then fail
    // with an error of their own, so the test asks only that it is not out of gas and that nothing
    // is left.
    EXPECT_NE(exact.err, contract::ErrOutOfGas) << c.name;
    EXPECT_EQ(exact.remainingGas, 0u) << c.name;
  }
  EXPECT_EQ(Call(valid, 50320).ret, Word(true));
}

TEST(Velquist, RegistersAtItsAddress) {
  Init();
  EXPECT_EQ(ContractVelquistVerifyAddress.Hex(), common::HexToAddress("0x12207").Hex());
  bool found = false;
  // Searches for this module's entry instead of expecting it to be the only one, so other
  // registrations in the same process do no harm.
  for (const modules::Module& m : modules::registeredModules()) {
    if (m.ConfigKey != "velquistVerify") continue;
    found = true;
    EXPECT_EQ(m.address, ContractVelquistVerifyAddress);
    // The registry must hold the shared instance itself, so the pointers are compared.
    EXPECT_EQ(m.Contract, &VelquistVerifyPrecompile);
    EXPECT_FALSE(m.AlwaysOn);
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace zelo::velquist
