/*
 * Charges gas first, then checks the header, decodes the blob and verifies the signature, all from
 * the input bytes alone. Run hands the gas left after the charge to runCharged, which returns it
 * on success and on refusal alike. A signature that does not hold is a normal result with a zero
 * word; errors are kept for input that cannot be judged.
 */
#include "precompile/nimbrel/nimbrel.h"

#include <algorithm>
#include <array>
#include <mutex>

#include <fmt/format.h>

#include "base/bytes.h"
#include "precompile/modules/modules.h"

namespace zelo::nimbrelthreshold {

namespace {

const contract::EmptyConfigurator configurator;

contract::RunResult runCharged(ByteView input, std::uint64_t rest);

}  // namespace

std::uint64_t nimbrelThresholdPrecompile::RequiredGas(ByteView input) const {
  if (input.size() < MinInputSize) return NimbrelThresholdBaseGas;
  // The product is taken in 64 bits: the largest n, 4294967295, gives 42,949,673,100,000, which
  // would not fit in 32.
  return NimbrelThresholdBaseGas + NimbrelThresholdPerPartyGas * std::uint64_t{base::Uint32BE(input, ThresholdSize)};
}

contract::RunResult nimbrelThresholdPrecompile::Run(contract::AccessibleState*, const common::Address&,
                                                    const common::Address&, ByteView input,
                                                    std::uint64_t suppliedGas, bool) const {
  return contract::ChargeThenRun(RequiredGas(input), suppliedGas,
                                [input](std::uint64_t rest) { return runCharged(input, rest); });
}

namespace {

// Everything after the charge; rest is the gas left over.
contract::RunResult runCharged(ByteView input, std::uint64_t rest) {
  auto fail = [rest](Error err) { return contract::RunResult{{}, rest, std::move(err)}; };

  if (input.size() < MinInputSize) {
    return fail(errors::Detail(ErrInvalidInputLength,
                               fmt::format("expected at least {} bytes, got {}", MinInputSize, input.size())));
  }
  const std::uint32_t t = base::Uint32BE(input, 0);
  const std::uint32_t n = base::Uint32BE(input, ThresholdSize);
  // Both counts are unsigned, so t = 0x80000000 with n = 1 is refused as too large and not read as
  // a negative number.
  if (t == 0 || n < t) return fail(errors::Detail(ErrInvalidThreshold, fmt::format("t={}, n={}", t, n)));
  const ByteView blob = input.subspan(MinInputSize);
  // This bound is below the size of a full blob: one that has 4096 bytes but ends early passes
  // here and is refused by deserializeSignature.
  if (blob.size() < ExpectedSignatureSize) {
    return fail(errors::Detail(ErrInvalidInputLength,
                               fmt::format("expected at least {} bytes, got {}", ExpectedSignatureSize, blob.size())));
  }
  auto valid = verifyThresholdSignature(t, n, input.subspan(ThresholdSize + TotalPartiesSize, MessageHashSize), blob);
  if (!valid) return fail(errors::Context("verification error", valid.error()));
  Bytes word(32, 0);
  word[31] = *valid ? 1 : 0;
  return {std::move(word), rest, {}};
}

}  // namespace

std::string SignedMessage(ByteView messageHash) {
  return fmt::format("{}|{}", DomainLabel, base::Hex(messageHash));
}

// The two counts are not used here; the outcome depends on the hash and on the key and signature
// in the blob.
Result<bool> verifyThresholdSignature(std::uint32_t, std::uint32_t, ByteView messageHash, ByteView signatureBytes) {
  // The rings are the same for every call: built once, then shared read-only.
  static const auto params = nimbrel::threshold::NewParams();
  if (!params) return std::unexpected(errors::Context("failed to create params", params.error()));
  auto parts = deserializeSignature(*params, signatureBytes);
  if (!parts) {
    return std::unexpected(errors::Detail(ErrDeserializationFailed, parts.error().Message()));
  }
  const auto& [sig, key] = *parts;
  return nimbrel::threshold::Verify(&key, SignedMessage(messageHash), &sig);
}

void Init() {
  static std::once_flag once;
  // The flag outlives the registry's contents: after resetForTesting, another Init does not
  // register the module again.
  std::call_once(once, [] {
    modules::MustRegister(modules::Module{"nimbrelThreshold", ContractNimbrelThresholdAddress,
                                          &NimbrelThresholdPrecompile, &configurator, false});
  });
}

}  // namespace zelo::nimbrelthreshold
