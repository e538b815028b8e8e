// The ML-DSA verification precompile. Input: a mode byte, the public key, a
// 32-byte message length word, the message and the signature; the signature is
// bound to this precompile by its context string. A valid signature answers with
// no output and no error; anything else is an error.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/bytes.h"
#include "chainapi/common/types.h"
#include "errors/error.h"
#include "precompile/contract/contract.h"
#include "precompile/wire/wire.h"

namespace zelo::ostrel {

inline constexpr std::uint8_t ModeOstrel44 = wire::OstrelMode44;
inline constexpr std::uint8_t ModeOstrel65 = wire::OstrelMode65;
inline constexpr std::uint8_t ModeOstrel87 = wire::OstrelMode87;

inline constexpr std::size_t Ostrel44PublicKeySize = 1312;
inline constexpr std::size_t Ostrel65PublicKeySize = 1952;
inline constexpr std::size_t Ostrel87PublicKeySize = 2592;
inline constexpr std::size_t Ostrel44SignatureSize = 2420;
inline constexpr std::size_t Ostrel65SignatureSize = 3309;
inline constexpr std::size_t Ostrel87SignatureSize = 4627;

inline constexpr std::uint64_t Ostrel44VerifyBaseGas = 75000;
inline constexpr std::uint64_t Ostrel65VerifyBaseGas = 100000;
inline constexpr std::uint64_t Ostrel87VerifyBaseGas = 150000;
inline constexpr std::uint64_t OstrelVerifyPerByteGas = 10;

inline constexpr std::size_t ModeByte = wire::OstrelModeSize;  // width of the mode field

inline constexpr std::string_view ContractOstrelVerifyAddressHex = wire::OstrelAddressHex;
inline constexpr common::Address ContractOstrelVerifyAddress = wire::OstrelAddress;

// The same error as contract::ErrInvalidInput ("invalid input").
inline const Error& ErrInvalidInputLength = contract::ErrInvalidInput;
inline const Error ErrInvalidMode = errors::New("invalid Ostrel mode (must be 0x44, 0x65, or 0x87)");
inline const Error ErrInvalidSignature = errors::New("Ostrel signature verification failed");

// The context string that binds signatures to this precompile.
inline constexpr std::string_view precompileCtx = wire::OstrelContext;

class ostrelVerifyPrecompile final : public contract::StatefulPrecompiledContract {
 public:
  // 100000 for an empty input or an unknown mode; else the mode's base gas plus
  // 10 per input byte.
  std::uint64_t RequiredGas(ByteView input) const;

  // Out of gas keeps all of it; an empty input, an unknown mode and a length error
  // return all of the supplied gas; a key that does not decode, a signature that
  // does not verify and a valid one are charged. The output is always empty.
  contract::RunResult Run(contract::AccessibleState* state, const common::Address& caller,
                          const common::Address& addr, ByteView input, std::uint64_t suppliedGas,
                          bool readOnly) const override;
};

inline const ostrelVerifyPrecompile OstrelVerifyPrecompile{};

// Start-up: registers the module "ostrelVerify"; a refused registration ends the
// program. Later calls do nothing.
void Init();

}  // namespace zelo::ostrel
