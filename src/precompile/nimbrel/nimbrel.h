// The threshold lattice verification precompile: verifies a Nimbrel signature made
// by a t-of-n committee against the group key carried beside it.
//
// Input (big-endian): t (4) ‖ n (4) ‖ message hash (32) ‖ blob, where the blob is
// 80 polynomials of 256 coefficients, 8 bytes each, in coefficient form:
// c, z[0..6], Delta[0..7], A[0][0..6] … A[7][0..6], bTilde[0..7] (its codec is
// nimbrel/blob). Bytes after the last polynomial are ignored. Output: a 32-byte
// word whose last byte is 1 when the signature holds on "zelo-evm-precompile-nimbrel-v1|<hash in hex>".
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "chainapi/common/types.h"
#include "errors/error.h"
#include "nimbrel/blob/blob.h"
#include "nimbrel/threshold/threshold.h"
#include "precompile/contract/contract.h"
#include "precompile/wire/wire.h"

namespace zelo::nimbrelthreshold {

inline constexpr std::uint64_t NimbrelThresholdBaseGas = 150000;
inline constexpr std::uint64_t NimbrelThresholdPerPartyGas = 10000;
inline constexpr std::size_t ThresholdSize = wire::NimbrelThresholdSize;
inline constexpr std::size_t TotalPartiesSize = wire::NimbrelPartiesSize;
inline constexpr std::size_t MessageHashSize = wire::NimbrelMessageHashSize;
inline constexpr std::size_t MinInputSize = ThresholdSize + TotalPartiesSize + MessageHashSize;  // 40
inline constexpr std::size_t PolySize = nimbrel::blob::Degree;
inline constexpr std::size_t VectorM = nimbrel::blob::ARows;
inline constexpr std::size_t VectorN = nimbrel::blob::ACols;
inline constexpr std::size_t CPolySize = PolySize;
inline constexpr std::size_t ZVectorSize = VectorN * PolySize;
inline constexpr std::size_t DeltaVectorSize = VectorM * PolySize;
inline constexpr std::size_t ExpectedSignatureSize = CPolySize + ZVectorSize + DeltaVectorSize;

inline constexpr std::string_view DomainLabel = wire::NimbrelDomainLabel;
inline constexpr std::string_view ContractNimbrelThresholdAddressHex = wire::NimbrelAddressHex;
inline constexpr common::Address ContractNimbrelThresholdAddress = wire::NimbrelAddress;

inline const Error& ErrInvalidInputLength = contract::ErrInvalidInput;
inline const Error ErrInvalidThreshold = errors::New("invalid threshold: t must be > 0 and <= n");
inline const Error ErrDeserializationFailed = errors::New("failed to deserialize signature components");

class nimbrelThresholdPrecompile final : public contract::StatefulPrecompiledContract {
 public:
  // 150000 + 10000 per committee member named in bytes 4-7; 150000 for an input
  // too short to name the committee.
  std::uint64_t RequiredGas(ByteView input) const;

  contract::RunResult Run(contract::AccessibleState* state, const common::Address& caller,
                          const common::Address& addr, ByteView input, std::uint64_t suppliedGas,
                          bool readOnly) const override;
};

inline const nimbrelThresholdPrecompile NimbrelThresholdPrecompile;

// Start-up: registers "nimbrelThreshold". Later calls do nothing.
void Init();

// The message a committee signs for a 32-byte hash: the domain label, "|" and the
// hash in lowercase hexadecimal.
std::string SignedMessage(ByteView messageHash);

// Reads the blob back: c, z and A into NTT and Montgomery form, Delta and bTilde
// as held.
using nimbrel::blob::deserializeSignature;

Result<bool> verifyThresholdSignature(std::uint32_t thresholdVal, std::uint32_t totalParties, ByteView messageHash,
                                      ByteView signatureBytes);

}  // namespace zelo::nimbrelthreshold
