/*
 * Signs once with a real 2-of-3 committee and derives the other signed inputs from that record by
 * changing the header, cutting the end or altering single bytes. The tests separate three
 * outcomes: out of gas, which leaves nothing; a refusal, which returns the gas after the charge;
 * and a false word, which is not an error.
 */
#include "precompile/nimbrel/nimbrel.h"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "nimbrel/blob/blob.h"
#include "nimbrel/threshold/threshold.h"
#include "precompile/modules/modules.h"
#include "testutil/testutil.h"

namespace zelo::nimbrelthreshold {
namespace {

constexpr std::uint64_t kGas = 50'000'000;
// 80 polynomials of 256 coefficients at 8 bytes: 2048 bytes per polynomial, the step used in the
// offsets below.
constexpr std::size_t kBlobSize = 163'840;

// t ‖ n ‖ message hash ‖ blob of a freshly dealt 2-of-3 committee's signature
// on the domain label and the hash, shared by the tests.
const Bytes& ValidInput() {
  // Built on first use and then kept, so key generation and signing run once for all tests.
  // Failures stop the program because ASSERT macros need a function returning void.
  static const Bytes input = [] {
    constexpr int t = 2, n = 3;
    auto dealt = nimbrel::threshold::GenerateKeysTrustedDealer(t, n);
    if (!dealt) errors::Stop(dealt.error().Message());
    const auto& [shares, groupKey] = *dealt;
    std::vector<std::unique_ptr<nimbrel::threshold::Signer>> signers;
    for (const auto& share : shares) signers.push_back(nimbrel::threshold::NewSigner(share));
    const Bytes hash(MessageHashSize, 0x5a);
    // Spelled out instead of calling SignedMessage, so that a change in the signed text makes
    // verification fail.
    const std::string message = fmt::format("{}|{}", DomainLabel, base::Hex(hash));
    auto sig = nimbrel::threshold::SignTogether(signers, 1, message, Bytes(32, 0x3c), std::vector<int>{0, 1, 2});
    if (!sig) errors::Stop(sig.error().Message());
    auto blob = nimbrel::blob::nimbrelSerialize(*groupKey->Params, *sig, *groupKey);
    if (!blob) errors::Stop(blob.error().Message());
    Bytes in;
    base::AppendUint32BE(in, t);
    base::AppendUint32BE(in, n);
    in.insert(in.end(), hash.begin(), hash.end());
    in.insert(in.end(), blob->begin(), blob->end());
    return in;
  }();
  return input;
}

// Run ignores the state, the caller, the address and the read-only flag, so a null state will do.
contract::RunResult Call(ByteView input, std::uint64_t gas = kGas) {
  return NimbrelThresholdPrecompile.Run(nullptr, {}, ContractNimbrelThresholdAddress, input, gas, true);
}

// The rest must begin with the message hash, as it does when taken from offset 8 of a valid input.
Bytes WithHeader(std::uint32_t t, std::uint32_t n, ByteView rest) {
  Bytes b;
  b.reserve(8 + rest.size());
  base::AppendUint32BE(b, t);
  base::AppendUint32BE(b, n);
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

Bytes Word(bool valid) {
  Bytes w(32, 0);
  w[31] = valid;
  return w;
}

TEST(NimbrelPrecompile, ValidRecordVerifiesAndIsChargedByCommitteeSize) {
  const Bytes& input = ValidInput();
  ASSERT_EQ(input.size(), 40 + kBlobSize);
  auto r = Call(input);
  EXPECT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.ret, Word(true));
  EXPECT_EQ(r.remainingGas, kGas - 180'000);

  // t and n only set the charge and pass the header check: the key is in the blob.
  auto wide = Call(WithHeader(1, 5, ByteView(input).subspan(8)));
  EXPECT_EQ(wide.ret, Word(true));
  // 150,000 + 5 × 10,000 = 200,000.
  EXPECT_EQ(wide.remainingGas, kGas - 200'000);

  Bytes extra = input;
  extra.resize(extra.size() + 100, 0xab);
  EXPECT_EQ(Call(extra).ret, Word(true)) << "bytes after the blob are ignored";
}

TEST(NimbrelPrecompile, RefusalsKeepTheRestOfTheGas) {
  const Bytes& input = ValidInput();
  const ByteView body = ByteView(input).subspan(8);
  struct Case {
    std::string name;
    Bytes input;
    std::string message;
    std::uint64_t charge;
  };
  // The charge follows n even when the header is refused: n = 3 costs 180,000 and n = 1 costs
  // 160,000, while under 40 bytes only the base is due. Cuts are counted in polynomials: z[3]
  // follows c and z[0..2], so four whole ones precede it, and 17 coefficients plus 3 bytes end the
  // data inside coefficient 17. A starts at polynomial 16, so A[2][5] is number 16 + 2 × 7 + 5 =
  // 35, cut before its first byte.
  const Case cases[] = {
      {"39 bytes", Bytes(39, 0), "invalid input: expected at least 40 bytes, got 39", 150'000},
      {"empty", {}, "invalid input: expected at least 40 bytes, got 0", 150'000},
      {"t = 0", WithHeader(0, 3, body), "invalid threshold: t must be > 0 and <= n: t=0, n=3", 180'000},
      {"t > n", WithHeader(4, 3, body), "invalid threshold: t must be > 0 and <= n: t=4, n=3", 180'000},
      {"t > n unsigned", WithHeader(0x80000000, 1, body),
       "invalid threshold: t must be > 0 and <= n: t=2147483648, n=1", 160'000},
      {"short blob", Bytes(input.begin(), input.begin() + 40 + 4095),
       "invalid input: expected at least 4096 bytes, got 4095", 180'000},
      {"blob one byte short", Bytes(input.begin(), input.end() - 1),
       "verification error: failed to deserialize signature components: deserialize bTilde[7]: failed to read "
       "coefficient 255: EOF",
       180'000},
      {"cut inside z[3]", Bytes(input.begin(), input.begin() + 40 + 2048 * 4 + 8 * 17 + 3),
       "verification error: failed to deserialize signature components: deserialize z[3]: failed to read "
       "coefficient 17: EOF",
       180'000},
      {"cut at A[2][5]", Bytes(input.begin(), input.begin() + 40 + 2048 * (16 + 2 * 7 + 5)),
       "verification error: failed to deserialize signature components: deserialize A[2][5]: failed to read "
       "coefficient 0: EOF",
       180'000},
  };
  for (const auto& c : cases) {
    auto r = Call(c.input);
    EXPECT_EQ(r.err.Message(), c.message) << c.name;
    EXPECT_TRUE(r.ret.empty()) << c.name;
    EXPECT_EQ(r.remainingGas, kGas - c.charge) << c.name;
  }
  EXPECT_TRUE(errors::Is(Call(Bytes(39, 0)).err, contract::ErrInvalidInput));
  EXPECT_TRUE(errors::Is(Call(WithHeader(0, 3, body)).err, ErrInvalidThreshold));
  EXPECT_TRUE(errors::Is(Call(Bytes(input.begin(), input.end() - 1)).err, ErrDeserializationFailed));
}

TEST(NimbrelPrecompile, OutOfGasComesFirst) {
  struct Case {
    Bytes input;
    std::uint64_t gas;
  };
  // The first input is exactly 40 bytes, just long enough for n to be read. The other two offer
  // one unit less than their charges of 180,000 and 150,000.
  const Case cases[] = {
      {WithHeader(1, 0xffffffff, Bytes(32, 0)), kGas},  // charge 42,949,673,100,000
      {ValidInput(), 179'999},
      {Bytes(3, 0), 149'999},
  };
  for (const auto& c : cases) {
    auto r = Call(c.input, c.gas);
    EXPECT_EQ(r.err, contract::ErrOutOfGas);
    EXPECT_TRUE(r.ret.empty());
    EXPECT_EQ(r.remainingGas, 0u);
  }
  EXPECT_EQ(NimbrelThresholdPrecompile.RequiredGas(WithHeader(1, 0xffffffff, Bytes(32, 0))), 42'949'673'100'000u);
  EXPECT_FALSE(Call(ValidInput(), 180'000).err) << "exactly the charge is enough";
}

TEST(NimbrelPrecompile, TamperingGivesAFalseWordNotAnError) {
  const Bytes& input = ValidInput();
  struct Case {
    std::string name;
    std::size_t offset;  // byte to change
  };
  // Adding 7 picks the lowest byte of a big-endian coefficient, so the flip changes its value by
  // one and the blob still decodes. A[7][6] is polynomial 16 + 7 × 7 + 6 = 71, and bTilde[7] is 72
  // + 7 = 79, the last.
  const Case cases[] = {
      {"message hash", 8},
      {"challenge c", 40 + 7},
      {"response z[6]", 40 + 2048 * 7 + 7},
      {"hint Delta[0]", 40 + 2048 * 8 + 7},
      {"matrix A[7][6]", 40 + 2048 * 71 + 7},
      {"bTilde[7]", 40 + 2048 * 79 + 7},
  };
  for (const auto& c : cases) {
    Bytes bad = input;
    bad[c.offset] ^= 0x01;
    auto r = Call(bad);
    EXPECT_FALSE(r.err) << c.name << ": " << r.err.Message();
    EXPECT_EQ(r.ret, Word(false)) << c.name;
  }
}

TEST(NimbrelPrecompile, CoefficientsAboveTheModulusAreReduced) {
  // bTilde lives in the ring of 2^18: adding 2^18 to a coefficient word changes
  // nothing once it is reduced.
  Bytes input = ValidInput();
  const std::size_t word = 40 + 2048 * 72 + 8 * 5;
  // Byte 5 of the eight has weight 2^16, so adding 4 adds 2^18. A reduced coefficient has at most
  // 3 in that byte, so nothing carries.
  input[word + 5] += 0x04;  // + 2^18 in the big-endian word
  EXPECT_EQ(Call(input).ret, Word(true));
}

TEST(NimbrelPrecompile, RegistersAtItsAddress) {
  // Init registers only on its first call in the process, so this test needs that call to be its
  // own; the reset clears other modules so that the count is one.
  modules::resetForTesting();
  Init();
  ASSERT_EQ(modules::registeredModules().size(), 1u);
  EXPECT_EQ(modules::registeredModules()[0].ConfigKey, "nimbrelThreshold");
  EXPECT_EQ(ContractNimbrelThresholdAddress.MarshalText(), "0x0000000000000000000000000000000000012206");
  modules::resetForTesting();
}

}  // namespace
}  // namespace zelo::nimbrelthreshold
