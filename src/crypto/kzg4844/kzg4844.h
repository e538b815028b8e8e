// The EIP-4844 blob values a blob transaction's sidecar carries: blobs,
// commitments and proofs, with their "0x" text and JSON forms.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "errors/error.h"

namespace zelo::kzg4844 {

inline constexpr std::size_t BlobSize = 131072;
inline constexpr std::size_t CommitmentSize = 48;
inline constexpr std::size_t ProofSize = 48;
inline constexpr int CellProofsPerBlob = 128;

template <std::size_t N>
struct Fixed {
  std::array<std::uint8_t, N> bytes{};

  std::string MarshalText() const { return "0x" + base::Hex(bytes); }
  bool operator==(const Fixed&) const = default;
};

struct Blob : Fixed<BlobSize> {
  Error UnmarshalJSON(std::string_view json);
};
struct Commitment : Fixed<CommitmentSize> {
  Error UnmarshalJSON(std::string_view json);
};
struct Proof : Fixed<ProofSize> {
  Error UnmarshalJSON(std::string_view json);
};

}  // namespace zelo::kzg4844
