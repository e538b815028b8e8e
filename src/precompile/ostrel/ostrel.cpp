/*
 * Prices and runs the check of an ML-DSA signature. Run takes the price from RequiredGas and hands
 * it to contract::ChargeThenRun, whose callback passes both the supplied gas and the remainder to
 * verify, since mode and length errors give back the first and every later result the second.
 * Pricing and parsing share one mode table, so they agree on which mode bytes exist.
 */
#include "precompile/ostrel/ostrel.h"

#include <mutex>
#include <optional>

#include "crypto/mldsa/mldsa.h"
#include "precompile/modules/modules.h"

namespace zelo::ostrel {

namespace {

constexpr std::uint64_t defaultGas = 100000;  // empty input or unknown mode
constexpr std::size_t lengthWordSize = wire::OstrelMessageLengthSize;

struct modeParams {
  std::size_t publicKeySize;
  std::size_t signatureSize;
  std::uint64_t baseGas;
  mldsa::Mode mode;
};

std::optional<modeParams> getModeParams(std::uint8_t mode) {
  switch (mode) {
    case ModeOstrel44: return modeParams{Ostrel44PublicKeySize, Ostrel44SignatureSize, Ostrel44VerifyBaseGas, mldsa::MLDSA44};
    case ModeOstrel65: return modeParams{Ostrel65PublicKeySize, Ostrel65SignatureSize, Ostrel65VerifyBaseGas, mldsa::MLDSA65};
    case ModeOstrel87: return modeParams{Ostrel87PublicKeySize, Ostrel87SignatureSize, Ostrel87VerifyBaseGas, mldsa::MLDSA87};
  }
  return std::nullopt;
}

const contract::EmptyConfigurator configurator;

}  // namespace

std::uint64_t ostrelVerifyPrecompile::RequiredGas(ByteView input) const {
  if (input.empty()) return defaultGas;
  std::optional<modeParams> p = getModeParams(input[0]);
  if (!p) return defaultGas;
  // The whole input counts, trailing bytes included: 5326 bytes in mode 0x65 cost 100000 + 53260 =
  // 153260.
  return p->baseGas + OstrelVerifyPerByteGas * input.size();
}

namespace {

// After the charge: errors found before any work give back all of the supplied gas.
contract::RunResult verify(ByteView input, std::uint64_t suppliedGas, std::uint64_t rest) {
  if (input.empty()) return {{}, suppliedGas, ErrInvalidInputLength};
  std::optional<modeParams> p = getModeParams(input[0]);
  if (!p) return {{}, suppliedGas, ErrInvalidMode};

  // Lengths: the key and the length word, then the message, then the signature.
  const std::size_t n = input.size();
  const std::size_t pk = p->publicKeySize;
  // The input is not empty here, so taking off the one mode byte cannot wrap. Mode 0x44 needs 1312
  // + 32 more bytes.
  if (n - ModeByte < pk + lengthWordSize) return {{}, suppliedGas, ErrInvalidInputLength};
  const std::size_t after_word = ModeByte + pk + lengthWordSize;
  std::uint64_t msgLen = 0;
  // Reads the last 8 bytes of the word, big-endian; the 24 bytes before them have no effect on the
  // length.
  for (std::size_t i = after_word - 8; i < after_word; ++i) msgLen = msgLen << 8 | input[i];
  const std::size_t available = n - after_word;
  // msgLen can be as large as 2^64-1, so both checks compare against what is left instead of
  // adding up an end offset, which could wrap. This one must come first, or the subtraction in the
  // next would wrap.
  if (msgLen > available) return {{}, suppliedGas, ErrInvalidInputLength};
  if (available - msgLen < p->signatureSize) return {{}, suppliedGas, ErrInvalidInputLength};

  Result<mldsa::PublicKey> key = mldsa::PublicKeyFromBytes(input.subspan(ModeByte, pk), p->mode);
  // From here on work has been done, so the charge stays taken whatever the outcome.
  if (!key) return {{}, rest, ErrInvalidSignature};
  const ByteView message = input.subspan(after_word, msgLen);
  const ByteView signature = input.subspan(after_word + msgLen, p->signatureSize);
  if (!key->VerifySignatureCtx(message, signature, base::AsBytes(precompileCtx))) {
    return {{}, rest, ErrInvalidSignature};
  }
  return {{}, rest, {}};
}

}  // namespace

contract::RunResult ostrelVerifyPrecompile::Run(contract::AccessibleState*, const common::Address&,
                                                const common::Address&, ByteView input, std::uint64_t suppliedGas,
                                                bool) const {
  return contract::ChargeThenRun(RequiredGas(input), suppliedGas,
                                [&](std::uint64_t rest) { return verify(input, suppliedGas, rest); });
}

void Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    modules::MustRegister({"ostrelVerify", ContractOstrelVerifyAddress, &OstrelVerifyPrecompile, &configurator, false});
  });
}

}  // namespace zelo::ostrel
