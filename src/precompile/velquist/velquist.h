// The SLH-DSA verification precompile: checks a FIPS 205 signature in any of the
// twelve parameter sets, bound to this precompile by its context string.
//
// Input (integers big-endian; bytes after the signature are ignored):
//   mode (1) ‖ pkLen (2) ‖ public key (pkLen) ‖ msgLen (2) ‖ message (msgLen) ‖
//   signature (the mode's size)
// Output: a 32-byte word whose last byte is 1 when the signature is valid. The
// charge is the mode's base gas plus 10 per message byte, taken before any
// check; every later error keeps it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "chainapi/common/types.h"
#include "crypto/slhdsa/slhdsa.h"
#include "errors/error.h"
#include "precompile/contract/contract.h"
#include "precompile/wire/wire.h"

namespace zelo::velquist {

// Mode bytes: the SHA2 sets from 0x00, the SHAKE sets from 0x10, each in the
// order 128s, 128f, 192s, 192f, 256s, 256f.
inline constexpr std::uint8_t ModeSHA2_128s = wire::VelquistModeSHA2_128s;
inline constexpr std::uint8_t ModeSHA2_128f = 0x01;
inline constexpr std::uint8_t ModeSHA2_192s = 0x02;
inline constexpr std::uint8_t ModeSHA2_192f = 0x03;
inline constexpr std::uint8_t ModeSHA2_256s = 0x04;
inline constexpr std::uint8_t ModeSHA2_256f = 0x05;
inline constexpr std::uint8_t ModeSHAKE_128s = wire::VelquistModeSHAKE_128s;
inline constexpr std::uint8_t ModeSHAKE_128f = 0x11;
inline constexpr std::uint8_t ModeSHAKE_192s = 0x12;
inline constexpr std::uint8_t ModeSHAKE_192f = 0x13;
inline constexpr std::uint8_t ModeSHAKE_256s = 0x14;
inline constexpr std::uint8_t ModeSHAKE_256f = 0x15;

inline constexpr std::size_t SLH128PublicKeySize = 32;
inline constexpr std::size_t SLH192PublicKeySize = 48;
inline constexpr std::size_t SLH256PublicKeySize = 64;

inline constexpr std::size_t SLHSHA2_128sSignatureSize = 7856;
inline constexpr std::size_t SLHSHA2_128fSignatureSize = 17088;
inline constexpr std::size_t SLHSHA2_192sSignatureSize = 16224;
inline constexpr std::size_t SLHSHA2_192fSignatureSize = 35664;
inline constexpr std::size_t SLHSHA2_256sSignatureSize = 29792;
inline constexpr std::size_t SLHSHA2_256fSignatureSize = 49856;
inline constexpr std::size_t SLHSHAKE_128sSignatureSize = 7856;
inline constexpr std::size_t SLHSHAKE_128fSignatureSize = 17088;
inline constexpr std::size_t SLHSHAKE_192sSignatureSize = 16224;
inline constexpr std::size_t SLHSHAKE_192fSignatureSize = 35664;
inline constexpr std::size_t SLHSHAKE_256sSignatureSize = 29792;
inline constexpr std::size_t SLHSHAKE_256fSignatureSize = 49856;

inline constexpr std::uint64_t SLH128sVerifyBaseGas = 50000;
inline constexpr std::uint64_t SLH128fVerifyBaseGas = 75000;
inline constexpr std::uint64_t SLH192sVerifyBaseGas = 100000;
inline constexpr std::uint64_t SLH192fVerifyBaseGas = 150000;
inline constexpr std::uint64_t SLH256sVerifyBaseGas = 175000;
inline constexpr std::uint64_t SLH256fVerifyBaseGas = 250000;
inline constexpr std::uint64_t VelquistVerifyPerByteGas = 10;
inline constexpr std::uint64_t VelquistDefaultGas = 100000;

// Field widths of the input.
inline constexpr std::size_t ModeByte = wire::VelquistModeSize;
inline constexpr std::size_t PubKeyLenSize = wire::VelquistKeyLengthSize;
inline constexpr std::size_t MessageLenSize = wire::VelquistMessageLengthSize;

inline const Error& ErrInvalidInputLength = contract::ErrInvalidInput;
inline const Error ErrUnsupportedMode = errors::New("velquist: unsupported SLH-DSA mode");

// The context string that binds a signature to this precompile.
inline constexpr std::string_view precompileCtx = wire::VelquistContext;

inline constexpr std::string_view ContractVelquistVerifyAddressHex = wire::VelquistAddressHex;
inline constexpr common::Address ContractVelquistVerifyAddress = wire::VelquistAddress;

// One row of the mode table.
struct ModeParams {
  std::size_t pubKeySize;
  std::size_t sigSize;
  std::uint64_t baseGas;
  slhdsa::Mode slhdsaMode;
};

// The row of a mode byte; ErrUnsupportedMode for any other byte.
Result<ModeParams> getModeParams(std::uint8_t mode);

class velquistVerifyPrecompile final : public contract::StatefulPrecompiledContract {
 public:
  // The mode's base gas plus 10 per message byte once pkLen matches the mode and
  // the length field is present; 100000 for an empty input or an unknown mode.
  std::uint64_t RequiredGas(ByteView input) const;

  contract::RunResult Run(contract::AccessibleState* state, const common::Address& caller,
                          const common::Address& addr, ByteView input, std::uint64_t suppliedGas,
                          bool readOnly) const override;
};

inline const velquistVerifyPrecompile VelquistVerifyPrecompile;

// Start-up: registration as "velquistVerify". Later calls do nothing.
void Init();

}  // namespace zelo::velquist
