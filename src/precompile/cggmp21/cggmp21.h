// The threshold-ECDSA verification precompile. A t-of-n committee's joint
// signature is one ordinary recoverable secp256k1 signature under the committee's
// public key; t and n are only checked for consistency and set the charge.
//
// Input (big-endian; bytes after the first 170 are ignored):
//   t (4) ‖ n (4) ‖ public key 0x04 ‖ X ‖ Y (65) ‖ message hash (32) ‖ r ‖ s ‖ v (65)
// Output: a 32-byte word whose last byte is 1 when the signature is valid. A
// signature holds when it verifies under the key with S ≤ N/2 and the key
// recovered from (r, s, v), v given as 0..3 or 27..30, is the given key.
#pragma once

#include <cstdint>
#include <string_view>

#include "chainapi/common/types.h"
#include "errors/error.h"
#include "precompile/contract/contract.h"
#include "precompile/wire/wire.h"

namespace zelo::cggmp21 {

inline constexpr std::uint64_t CGGMP21VerifyBaseGas = 75000;
inline constexpr std::uint64_t CGGMP21VerifyPerSignerGas = 10000;
inline constexpr std::size_t CGGMP21PublicKeySize = wire::CGGMP21PublicKeySize;
inline constexpr std::size_t CGGMP21SignatureSize = wire::CGGMP21SignatureSize;
inline constexpr std::size_t CGGMP21MessageHashSize = wire::CGGMP21MessageHashSize;
inline constexpr std::size_t ThresholdSize = wire::CGGMP21ThresholdSize;
inline constexpr std::size_t TotalSignersSize = wire::CGGMP21PartiesSize;
inline constexpr std::size_t MinInputSize =
    ThresholdSize + TotalSignersSize + CGGMP21PublicKeySize + CGGMP21MessageHashSize + CGGMP21SignatureSize;
// Committees above this size are charged as this size.
inline constexpr std::uint64_t kMaxChargedSigners = 1000;

inline const Error& ErrInvalidInputLength = contract::ErrInvalidInput;
inline const Error ErrInvalidThreshold = errors::New("invalid threshold: t must be > 0 and <= n");
inline const Error ErrInvalidPublicKey = errors::New("invalid public key");
inline const Error ErrInvalidSignature = errors::New("invalid signature");

inline constexpr std::string_view ContractCGGMP21VerifyAddressHex = wire::CGGMP21AddressHex;
inline constexpr common::Address ContractCGGMP21VerifyAddress = wire::CGGMP21Address;

class cggmp21VerifyPrecompile final : public contract::StatefulPrecompiledContract {
 public:
  // 75000 + 10000 per committee member (at most 1000 counted); 75000 for an input
  // too short to name the committee.
  std::uint64_t RequiredGas(ByteView input) const;

  contract::RunResult Run(contract::AccessibleState* state, const common::Address& caller,
                          const common::Address& addr, ByteView input, std::uint64_t suppliedGas,
                          bool readOnly) const override;
};

inline const cggmp21VerifyPrecompile CGGMP21VerifyPrecompile;

// Start-up: the crypto packages, then registration as "cggmp21Verify". Later calls
// do nothing.
void Init();

}  // namespace zelo::cggmp21
