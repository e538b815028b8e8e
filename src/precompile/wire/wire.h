// What a caller of the verification and inference precompiles must know to reach
// them: their addresses, the context strings that bind signatures to them, and
// their input layouts (all integers big-endian). The precompile packages take
// these values from here and re-export them under their own names; programs that
// build inputs (morvadump), the tests and the signing layers below use them too,
// without linking any precompile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "chainapi/common/types.h"

namespace zelo::wire {

// ML-DSA verification (ostrel):
//   mode (1) ‖ public key ‖ message length (32) ‖ message ‖ signature
inline constexpr std::string_view OstrelAddressHex = "0x0000000000000000000000000000000000012204";
inline constexpr common::Address OstrelAddress = common::AddressLiteral(OstrelAddressHex);
inline constexpr std::string_view OstrelContext = "zelo-evm-precompile-ostrel-v1";
inline constexpr std::uint8_t OstrelMode44 = 0x44;
inline constexpr std::uint8_t OstrelMode65 = 0x65;
inline constexpr std::uint8_t OstrelMode87 = 0x87;
inline constexpr std::size_t OstrelModeSize = 1;
inline constexpr std::size_t OstrelMessageLengthSize = 32;

// SLH-DSA verification (velquist):
//   mode (1) ‖ key length (2) ‖ public key ‖ message length (2) ‖ message ‖ signature
// Mode bytes: the SHA2 sets from 0x00, the SHAKE sets from 0x10, each in the order
// 128s, 128f, 192s, 192f, 256s, 256f.
inline constexpr std::string_view VelquistAddressHex = "0x0000000000000000000000000000000000012207";
inline constexpr common::Address VelquistAddress = common::AddressLiteral(VelquistAddressHex);
inline constexpr std::string_view VelquistContext = "zelo-evm-precompile-velquist-v1";
inline constexpr std::uint8_t VelquistModeSHA2_128s = 0x00;
inline constexpr std::uint8_t VelquistModeSHAKE_128s = 0x10;
inline constexpr std::size_t VelquistModeSize = 1;
inline constexpr std::size_t VelquistKeyLengthSize = 2;
inline constexpr std::size_t VelquistMessageLengthSize = 2;

// Threshold lattice verification (nimbrel):
//   t (4) ‖ n (4) ‖ message hash (32) ‖ signature blob
// The committee signs the domain label, "|" and the hash in lowercase hexadecimal.
inline constexpr std::string_view NimbrelAddressHex = "0x0000000000000000000000000000000000012206";
inline constexpr common::Address NimbrelAddress = common::AddressLiteral(NimbrelAddressHex);
inline constexpr std::string_view NimbrelDomainLabel = "zelo-evm-precompile-nimbrel-v1";
inline constexpr std::size_t NimbrelThresholdSize = 4;
inline constexpr std::size_t NimbrelPartiesSize = 4;
inline constexpr std::size_t NimbrelMessageHashSize = 32;

// Threshold ECDSA verification (cggmp21):
//   t (4) ‖ n (4) ‖ public key 0x04 ‖ X ‖ Y (65) ‖ message hash (32) ‖ r ‖ s ‖ v (65)
inline constexpr std::string_view CGGMP21AddressHex = "0x0800000000000000000000000000000000000003";
inline constexpr common::Address CGGMP21Address = common::AddressLiteral(CGGMP21AddressHex);
inline constexpr std::size_t CGGMP21ThresholdSize = 4;
inline constexpr std::size_t CGGMP21PartiesSize = 4;
inline constexpr std::size_t CGGMP21PublicKeySize = 65;
inline constexpr std::size_t CGGMP21MessageHashSize = 32;
inline constexpr std::size_t CGGMP21SignatureSize = 65;

// Inference: selector (4) ‖ nNew (4) ‖ prompt, one token id per 4 bytes
inline constexpr std::string_view InferenceAddressHex = "0x0300000000000000000000000000000000000003";
inline constexpr common::Address InferenceAddress = common::AddressLiteral(InferenceAddressHex);
inline constexpr std::uint32_t InferenceSelectorGenerate = 0x01000000;
inline constexpr std::size_t InferenceWordSize = 4;

}  // namespace zelo::wire
