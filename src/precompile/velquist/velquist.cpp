/*
 * Checks SLH-DSA signatures and answers with a 32-byte word. Run charges the price from
 * RequiredGas first, then runCharged parses the input, decodes the key and verifies, returning the
 * gas left over in every case. RequiredGas and runCharged read the same header fields through the
 * same mode table and offsets, so a change to the layout has to be made in both. Malformed input
 * and a key that does not decode are errors, whereas a signature that does not verify is a normal
 * result with a zero word.
 */
#include "precompile/velquist/velquist.h"

#include <mutex>

#include "precompile/modules/modules.h"

namespace zelo::velquist {

namespace {

contract::RunResult runCharged(ByteView input, std::uint64_t rest);

// Needs at least two bytes in b, which callers check first. The bytes 0x00 0x20 give 32, and the
// largest value is 65535.
std::uint16_t BigEndian16(ByteView b) { return static_cast<std::uint16_t>(b[0] << 8 | b[1]); }

// Offsets: the key starts after the mode byte and its length, the message after
// the key and its length.
constexpr std::size_t kKeyAt = ModeByte + PubKeyLenSize;
constexpr std::size_t kHeaderSize = kKeyAt + MessageLenSize;  // every field but key, message and signature

}  // namespace

Result<ModeParams> getModeParams(std::uint8_t mode) {
  struct Row {
    std::uint8_t mode;
    ModeParams params;
  };
  // The SHA2 and SHAKE sets interleave in the wrapper's numbering.
  static constexpr Row kModes[] = {
      {ModeSHA2_128s, {SLH128PublicKeySize, SLHSHA2_128sSignatureSize, SLH128sVerifyBaseGas, slhdsa::SHA2_128s}},
      {ModeSHA2_128f, {SLH128PublicKeySize, SLHSHA2_128fSignatureSize, SLH128fVerifyBaseGas, slhdsa::SHA2_128f}},
      {ModeSHA2_192s, {SLH192PublicKeySize, SLHSHA2_192sSignatureSize, SLH192sVerifyBaseGas, slhdsa::SHA2_192s}},
      {ModeSHA2_192f, {SLH192PublicKeySize, SLHSHA2_192fSignatureSize, SLH192fVerifyBaseGas, slhdsa::SHA2_192f}},
      {ModeSHA2_256s, {SLH256PublicKeySize, SLHSHA2_256sSignatureSize, SLH256sVerifyBaseGas, slhdsa::SHA2_256s}},
      {ModeSHA2_256f, {SLH256PublicKeySize, SLHSHA2_256fSignatureSize, SLH256fVerifyBaseGas, slhdsa::SHA2_256f}},
      {ModeSHAKE_128s, {SLH128PublicKeySize, SLHSHAKE_128sSignatureSize, SLH128sVerifyBaseGas, slhdsa::SHAKE_128s}},
      {ModeSHAKE_128f, {SLH128PublicKeySize, SLHSHAKE_128fSignatureSize, SLH128fVerifyBaseGas, slhdsa::SHAKE_128f}},
      {ModeSHAKE_192s, {SLH192PublicKeySize, SLHSHAKE_192sSignatureSize, SLH192sVerifyBaseGas, slhdsa::SHAKE_192s}},
      {ModeSHAKE_192f, {SLH192PublicKeySize, SLHSHAKE_192fSignatureSize, SLH192fVerifyBaseGas, slhdsa::SHAKE_192f}},
      {ModeSHAKE_256s, {SLH256PublicKeySize, SLHSHAKE_256sSignatureSize, SLH256sVerifyBaseGas, slhdsa::SHAKE_256s}},
      {ModeSHAKE_256f, {SLH256PublicKeySize, SLHSHAKE_256fSignatureSize, SLH256fVerifyBaseGas, slhdsa::SHAKE_256f}},
  };
  // Bytes between and after the two runs of modes, such as 0x06 or 0x16, match no row and end in
  // the error.
  for (const Row& row : kModes) {
    if (row.mode == mode) return row.params;
  }
  return std::unexpected(ErrUnsupportedMode);
}

std::uint64_t velquistVerifyPrecompile::RequiredGas(ByteView input) const {
  if (input.empty()) return VelquistDefaultGas;
  Result<ModeParams> mode = getModeParams(input[0]);
  if (!mode) return VelquistDefaultGas;
  // Under three bytes the key length cannot be read, so the base gas alone is charged and
  // runCharged reports the length error.
  if (input.size() <= ModeByte + 1) return mode->baseGas;
  const std::size_t pkLen = BigEndian16(input.subspan(ModeByte, PubKeyLenSize));
  // The size check guarantees that the message length field can be read below. pkLen is at most
  // 65535, so the sum cannot wrap.
  if (pkLen != mode->pubKeySize || input.size() < pkLen + kHeaderSize) return mode->baseGas;
  const std::uint64_t msgLen = BigEndian16(input.subspan(kKeyAt + pkLen, MessageLenSize));
  // Charges for the length the input claims, without comparing it with the bytes present: a claim
  // of 60000 in mode 0x00 costs 50000 + 600000 = 650000 even if the message is cut short.
  return mode->baseGas + VelquistVerifyPerByteGas * msgLen;
}

contract::RunResult velquistVerifyPrecompile::Run(contract::AccessibleState*, const common::Address&,
                                                  const common::Address&, ByteView input, std::uint64_t suppliedGas,
                                                  bool) const {
  return contract::ChargeThenRun(RequiredGas(input), suppliedGas,
                                [input](std::uint64_t rest) { return runCharged(input, rest); });
}

namespace {

// Everything after the charge; rest is the gas left over.
contract::RunResult runCharged(ByteView input, std::uint64_t rest) {
  // Comes before the mode lookup, so a two-byte input with an unknown mode reports its length and
  // not its mode.
  if (input.size() < kKeyAt) {
    return {{}, rest, errors::Detail(ErrInvalidInputLength, fmt::format("need at least {} bytes", kKeyAt))};
  }
  const std::uint8_t modeByte = input[0];
  Result<ModeParams> mode = getModeParams(modeByte);
  if (!mode) return {{}, rest, errors::Detail(mode.error(), fmt::format("0x{:02x}", modeByte))};
  const std::size_t pkLen = BigEndian16(input.subspan(ModeByte, PubKeyLenSize));
  if (pkLen != mode->pubKeySize) {
    return {{}, rest,
            errors::Detail(ErrInvalidInputLength, fmt::format("expected pubkey size {} for mode 0x{:02x}, got {}",
                                                              mode->pubKeySize, modeByte, pkLen))};
  }
  if (input.size() < pkLen + kHeaderSize) {
    return {{}, rest, errors::Detail(ErrInvalidInputLength, "input too short for message length")};
  }
  const std::size_t msgLen = BigEndian16(input.subspan(kKeyAt + pkLen, MessageLenSize));
  // Mode 0x00 with a 32-byte message needs 5 + 32 + 32 + 7856 = 7925 bytes. The lengths come from
  // 16-bit fields and the table, so the sum stays far below overflow.
  const std::size_t end = kHeaderSize + pkLen + msgLen + mode->sigSize;
  if (input.size() < end) {
    return {{}, rest,
            errors::Detail(ErrInvalidInputLength, fmt::format("expected at least {} bytes, got {}", end, input.size()))};
  }

  Result<slhdsa::PublicKey> key = slhdsa::PublicKeyFromBytes(input.subspan(kKeyAt, pkLen), mode->slhdsaMode);
  // A key that does not decode is an error with empty output, unlike a failed verification below.
  if (!key) return {{}, rest, errors::Context("invalid public key", key.error())};
  const ByteView message = input.subspan(kHeaderSize + pkLen, msgLen);
  const ByteView signature = input.subspan(kHeaderSize + pkLen + msgLen, mode->sigSize);
  const bool valid = key->VerifySignatureCtx(message, signature, base::AsBytes(precompileCtx));
  Bytes word(32);
  word[31] = valid ? 1 : 0;
  return {std::move(word), rest, {}};
}

}  // namespace

void Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The registry is given its address, so it has static storage and outlives this call.
    static const contract::EmptyConfigurator configurator;
    modules::MustRegister(
        {"velquistVerify", ContractVelquistVerifyAddress, &VelquistVerifyPrecompile, &configurator, false});
  });
}

}  // namespace zelo::velquist
