/*
 * Tests the ML-DSA precompile by building inputs byte by byte and comparing the gas left, the
 * error and the empty output with exact expectations. Sign and Input make a valid input, the tests
 * derive damaged copies from it, and RunCases sends each through Run. The OstrelRun fixture shares
 * one set of keys between its tests, two per mode, built once. The registration test is separate
 * because it works on the process-wide module registry.
 */
#include "precompile/ostrel/ostrel.h"

#include <gtest/gtest.h>

#include "crypto/mldsa/mldsa.h"
#include "precompile/modules/modules.h"

namespace zelo::ostrel {
namespace {

struct Signer {
  std::uint8_t mode_byte;
  std::uint64_t base_gas;
  mldsa::PrivateKey key;
  mldsa::PrivateKey other;  // a second key of the same set
};

// The callback fills the requested random bytes with one constant, so a given mode and fill lead
// to the same key on every run. A failed generation aborts, since no test could go on without its
// key.
mldsa::PrivateKey Seeded(mldsa::Mode mode, std::uint8_t fill) {
  auto key = mldsa::GenerateKey([&](std::span<std::uint8_t> out) { std::fill(out.begin(), out.end(), fill); }, mode);
  if (!key) std::abort();
  return std::move(*key);
}

// mode || public key || 32-byte length word || message || signature || trailing.
Bytes Input(std::uint8_t mode, ByteView pk, ByteView msg, ByteView sig, ByteView trailing = {}) {
  Bytes in{mode};
  in.insert(in.end(), pk.begin(), pk.end());
  Bytes word(32, 0);
  // Writes the length big-endian into the last 8 bytes of the word: a 5-byte message sets word[31]
  // to 5, and a 300-byte one sets word[30] to 1 and word[31] to 44.
  for (int i = 0; i < 8; ++i) word[31 - i] = static_cast<std::uint8_t>(std::uint64_t{msg.size()} >> (8 * i));
  in.insert(in.end(), word.begin(), word.end());
  in.insert(in.end(), msg.begin(), msg.end());
  in.insert(in.end(), sig.begin(), sig.end());
  in.insert(in.end(), trailing.begin(), trailing.end());
  return in;
}

Bytes Sign(const mldsa::PrivateKey& key, ByteView msg, std::string_view ctx) {
  return *key.signCtx(msg, base::AsBytes(ctx), false);
}

contract::RunResult Call(ByteView input, std::uint64_t gas) {
  // Run ignores the state, both addresses and the read-only flag, so a null state and zero
  // addresses are enough.
  return OstrelVerifyPrecompile.Run(nullptr, common::Address{}, common::Address{}, input, gas, false);
}

struct Case {
  std::string name;
  Bytes input;
  std::uint64_t gas;
  std::uint64_t remaining;
  Error err;  // nil: valid
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    contract::RunResult r = Call(c.input, c.gas);
    EXPECT_TRUE(r.ret.empty()) << c.name;
    EXPECT_EQ(r.remainingGas, c.remaining) << c.name;
    // The fixed errors come back as they are, never wrapped.
    EXPECT_EQ(r.err, c.err) << c.name << ": got " << r.err.Message() << ", want " << c.err.Message();
  }
}

TEST(Ostrel, ConstantsAndErrors) {
  EXPECT_EQ(ErrInvalidInputLength, contract::ErrInvalidInput);
  EXPECT_EQ(ErrInvalidInputLength.Message(), "invalid input");
  EXPECT_EQ(ErrInvalidMode.Message(), "invalid Ostrel mode (must be 0x44, 0x65, or 0x87)");
  EXPECT_EQ(ErrInvalidSignature.Message(), "Ostrel signature verification failed");
  EXPECT_EQ(contract::ErrOutOfGas.Message(), "out of gas");
  EXPECT_EQ(Ostrel44PublicKeySize, mldsa::MLDSA44PublicKeySize);
  EXPECT_EQ(Ostrel65SignatureSize, mldsa::MLDSA65SignatureSize);
  EXPECT_EQ(Ostrel87SignatureSize, mldsa::MLDSA87SignatureSize);
}

TEST(Ostrel, GasCharges) {
  const Bytes pk(1952, 1), sig(3309, 2), msg(32, 3);
  const Bytes in65 = Input(ModeOstrel65, pk, msg, sig);
  // 1 mode byte + 1952 key + 32 length word + 32 message + 3309 signature = 5326.
  ASSERT_EQ(in65.size(), 5326u);
  struct GasCase {
    Bytes input;
    std::uint64_t charge;
  };
  // Pricing looks at the first byte and the total size alone, so these inputs need not be well
  // formed: 5000 zero bytes cost the flat 100000 because 0x00 is no mode, while 100 bytes of 0x87
  // cost the base plus 1000.
  const GasCase cases[] = {
      {{}, 100000},
      {{0x66}, 100000},
      {Bytes(5000, 0x00), 100000},
      {{0x44}, 75000 + 10},
      {{0x65}, 100000 + 10},
      {{0x87, 0}, 150000 + 20},
      {in65, 100000 + 53260},
      {Bytes(100, 0x87), 150000 + 1000},
  };
  for (const GasCase& c : cases) EXPECT_EQ(OstrelVerifyPrecompile.RequiredGas(c.input), c.charge) << c.input.size();
}

class OstrelRun : public testing::Test {
 protected:
  // Runs once for the suite. The tests only read the signers, so sharing them does not tie one
  // test to another.
  static void SetUpTestSuite() {
    signers_ = new std::vector<Signer>();
    const std::pair<std::uint8_t, mldsa::Mode> modes[] = {
        {ModeOstrel44, mldsa::MLDSA44}, {ModeOstrel65, mldsa::MLDSA65}, {ModeOstrel87, mldsa::MLDSA87}};
    // In the same order as modes; the loop pairs the two by index.
    const std::uint64_t gas[] = {75000, 100000, 150000};
    for (int i = 0; i < 3; ++i) {
      // Fills i + 1 and i + 100 never meet, so the two keys of a mode come from different seed
      // bytes.
      signers_->push_back(Signer{modes[i].first, gas[i], Seeded(modes[i].second, static_cast<std::uint8_t>(i + 1)),
                                 Seeded(modes[i].second, static_cast<std::uint8_t>(i + 100))});
    }
  }
  static void TearDownTestSuite() { delete signers_; }
  static std::vector<Signer>* signers_;
};
std::vector<Signer>* OstrelRun::signers_ = nullptr;

// Far above any charge in these tests, so a case that uses it cannot run out of gas; the largest
// input here is under 8000 bytes and costs less than 250000.
constexpr std::uint64_t kPlenty = 50'000'000;

TEST_F(OstrelRun, EveryMode) {
  const Bytes msg = {'h', 'e', 'l', 'l', 'o'};
  for (const Signer& s : *signers_) {
    ByteView pk = s.key.Public().Bytes();
    const Bytes sig = Sign(s.key, msg, precompileCtx);
    const Bytes good = Input(s.mode_byte, pk, msg, sig);
    const std::uint64_t charge = s.base_gas + 10 * good.size();
    auto charged = [&](const Bytes& in) { return kPlenty - s.base_gas - 10 * in.size(); };
    // Applies one change to a fresh copy of the valid input, so changes do not add up from case to
    // case.
    auto with = [&](std::function<void(Bytes&)> change) {
      Bytes in = good;
      change(in);
      return in;
    };
    const std::size_t word = 1 + pk.size();  // offset of the length word
    const std::string m = fmt::format("mode {:#04x}: ", s.mode_byte);
    const Bytes trailing = Input(s.mode_byte, pk, msg, sig, Bytes(7, 0xee));
    // Fills the first 24 bytes of the length word and leaves the low 8, so the length still reads
    // as 5 and the signature stays valid.
    const Bytes high_word = with([&](Bytes& in) { std::fill(in.begin() + word, in.begin() + word + 24, 0xff); });
    // Claims 6 message bytes where 5 were written. The message still fits, but the signature is
    // then one byte short, so the second length check catches it.
    const Bytes long_msg = with([&](Bytes& in) { in[word + 31] += 1; });
    // The low 8 bytes become 2^64-1, which the check against the available bytes has to refuse
    // before any offset is computed from it.
    const Bytes huge_msg = with([&](Bytes& in) { std::fill(in.begin() + word + 24, in.begin() + word + 32, 0xff); });
    const Bytes short_sig(good.begin(), good.end() - 1);
    // Ends one byte before the length word does. word_only below has the full word, but it
    // promises 5 message bytes and none follow.
    const Bytes no_word(good.begin(), good.begin() + word + 31);
    const Bytes word_only(good.begin(), good.begin() + word + 32);
    const Bytes wrong_key = Input(s.mode_byte, s.other.Public().Bytes(), msg, sig);
    // It makes no difference whether these bytes decode as a key: a refused key and a failed
    // verification give the same error and the same charge.
    const Bytes garbage_key = Input(s.mode_byte, Bytes(pk.size(), 0xa5), msg, sig);
    const Bytes other_ctx = Input(s.mode_byte, pk, msg, Sign(s.key, msg, wire::VelquistContext));
    const Bytes empty_ctx = Input(s.mode_byte, pk, msg, Sign(s.key, msg, ""));
    const Bytes other_msg = Input(s.mode_byte, pk, Bytes{'h', 'e', 'l', 'l', 'p'}, sig);
    // The smallest signature is 2420 bytes and nothing follows it here, so 100 bytes from the end
    // is inside the signature in every mode.
    const Bytes flipped = with([&](Bytes& in) { in[in.size() - 100] ^= 0x10; });
    const Bytes empty_msg_sig = Sign(s.key, {}, precompileCtx);
    const Bytes empty_msg = Input(s.mode_byte, pk, {}, empty_msg_sig);

    RunCases({
        {m + "valid", good, kPlenty, kPlenty - charge, {}},
        {m + "valid with exactly the charge", good, charge, 0, {}},
        {m + "one gas short", good, charge - 1, 0, contract::ErrOutOfGas},
        {m + "bytes after the signature are ignored but charged", trailing, kPlenty, charged(trailing), {}},
        {m + "bytes 0-23 of the length word are not read", high_word, kPlenty, charged(high_word), {}},
        {m + "empty message", empty_msg, kPlenty, charged(empty_msg), {}},
        // Length errors return all of the supplied gas.
        {m + "mode byte only", {s.mode_byte}, kPlenty, kPlenty, ErrInvalidInputLength},
        {m + "length word cut short", no_word, kPlenty, kPlenty, ErrInvalidInputLength},
        {m + "no message and no signature", word_only, kPlenty, kPlenty, ErrInvalidInputLength},
        {m + "message length one too long", long_msg, kPlenty, kPlenty, ErrInvalidInputLength},
        {m + "message length 2^64-1", huge_msg, kPlenty, kPlenty, ErrInvalidInputLength},
        {m + "signature one byte short", short_sig, kPlenty, kPlenty, ErrInvalidInputLength},
        // Signatures that do not verify keep the charge.
        {m + "another key", wrong_key, kPlenty, charged(wrong_key), ErrInvalidSignature},
        {m + "arbitrary key bytes", garbage_key, kPlenty, charged(garbage_key), ErrInvalidSignature},
        {m + "signed for the other precompile", other_ctx, kPlenty, charged(other_ctx), ErrInvalidSignature},
        {m + "signed without a context", empty_ctx, kPlenty, charged(empty_ctx), ErrInvalidSignature},
        {m + "another message", other_msg, kPlenty, charged(other_msg), ErrInvalidSignature},
        {m + "signature altered", flipped, kPlenty, charged(flipped), ErrInvalidSignature},
    });
  }
}

TEST_F(OstrelRun, ModesAndEmptyInput) {
  const Signer& s65 = (*signers_)[1];
  const Bytes msg(32, 0x42);
  const Bytes good65 = Input(ModeOstrel65, s65.key.Public().Bytes(), msg, Sign(s65.key, msg, precompileCtx));
  ASSERT_EQ(good65.size(), 5326u);
  Bytes as44 = good65, as87 = good65, unknown = good65;
  as44[0] = ModeOstrel44;
  as87[0] = ModeOstrel87;
  unknown[0] = 0x66;
  // Other key sizes move the length word. Mode 0x44 reads it from bytes 1313 to 1344, inside the
  // real key, and mode 0x87 from bytes 2593 to 2624, inside the real signature. The length found
  // there depends on the key and signature bytes, so either error is accepted.
  contract::RunResult r44 = Call(as44, kPlenty), r87 = Call(as87, kPlenty);
  EXPECT_TRUE(r44.err == ErrInvalidSignature || r44.err == ErrInvalidInputLength) << r44.err.Message();
  EXPECT_TRUE(r87.err == ErrInvalidSignature || r87.err == ErrInvalidInputLength) << r87.err.Message();
  // Empty input and unknown modes still have to afford the flat 100000 before their own error
  // appears: 99999 gas ends as out of gas with nothing left, while 100000 is returned whole.
  RunCases({
      {"0x65 with a 32-byte message", good65, kPlenty, kPlenty - 153260, {}},
      {"empty input out of gas", {}, 99999, 0, contract::ErrOutOfGas},
      {"empty input", {}, 100000, 100000, ErrInvalidInputLength},
      {"unknown mode", unknown, 100000, 100000, ErrInvalidMode},
      {"unknown mode out of gas", unknown, 99999, 0, contract::ErrOutOfGas},
      {"unknown mode 0x00", {0x00}, kPlenty, kPlenty, ErrInvalidMode},
      {"the same bytes under mode 0x44 cost 75000 + 10 per byte", as44, 75000 + 53260 - 1, 0, contract::ErrOutOfGas},
      {"and under mode 0x87 150000 + 10 per byte", as87, 150000 + 53260 - 1, 0, contract::ErrOutOfGas},
  });
}

TEST(OstrelInit, RegistersTheModule) {
  modules::resetForTesting();
  // Init registers on its first call in the process and never again, so the reset must come before
  // it, and no earlier test in this program may call Init.
  Init();
  Init();  // a second call registers nothing more
  EXPECT_EQ(ContractOstrelVerifyAddress.MarshalText(), "0x0000000000000000000000000000000000012204");
  auto registered = modules::registeredModules();
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].ConfigKey, "ostrelVerify");
  EXPECT_EQ(registered[0].address, ContractOstrelVerifyAddress);
  EXPECT_EQ(registered[0].Contract, &OstrelVerifyPrecompile);
  EXPECT_FALSE(registered[0].AlwaysOn);
  modules::resetForTesting();
}

}  // namespace
}  // namespace zelo::ostrel
