// secp256k1 keys and Keccak-256: hashing, loading a private key from hex, the
// account address of a public key, the public key's encoding, signature value
// checks and 65-byte recoverable signatures R ‖ S ‖ V of 32-byte digests.
//
// The package has two back-ends with one interface, picked once by Init: the
// native one signs through the secp256k1 wrapper and its curve object; the pure
// one keeps a curve object of its own, refuses keys of any other curve and checks
// the signing scalar itself. Both do their curve work in libsecp256k1.
#pragma once

#include <concepts>
#include <span>
#include <string_view>

#include "base/bytes.h"
#include "chainapi/common/types.h"
#include "errors/error.h"
#include "math/big/big.h"
#include "platform/ecdsa/ecdsa.h"
#include "platform/keccak/keccak.h"

namespace zelo::crypto {

inline constexpr std::size_t DigestLength = 32;
inline constexpr std::size_t SignatureLength = 65;
inline constexpr std::size_t RecoveryIDOffset = 64;

using EllipticCurve = ecdsa::EllipticCurve;
using PublicKey = ecdsa::PublicKey;
using PrivateKey = ecdsa::PrivateKey;

enum class Backend { kNative, kPure };

// Start-up: the secp256k1 wrapper first, then the back-end's curve object and the
// bounds N and N/2 taken from its parameters.
void Init(Backend backend = Backend::kNative);

// A Keccak-256 sponge (rate 136, domain byte 0x01) that is written, then read.
class KeccakState {
 public:
  std::size_t BlockSize() const { return keccak::kRate256; }
  std::size_t Size() const { return 32; }
  void Reset();
  // Absorbs; not allowed once reading has begun.
  void Write(ByteView data);
  // Squeezes the next out.size() bytes.
  void Read(std::span<std::uint8_t> out);
  // The digest of what was written so far; the sponge itself is untouched.
  keccak::Digest256 Sum() const;

 private:
  keccak::Sponge sponge_ = keccak::NewKeccak256();
  bool reading_ = false;
};

KeccakState NewKeccakState();

// Keccak-256 of the concatenated parts, through a pooled sponge.
keccak::Digest256 Keccak256Concat(std::span<const ByteView> parts);
common::Hash Keccak256HashConcat(std::span<const ByteView> parts);

template <class... Parts>
  requires(std::convertible_to<const Parts&, ByteView> && ...)
keccak::Digest256 Keccak256(const Parts&... parts) {
  const ByteView views[] = {ByteView(parts)..., ByteView()};
  return Keccak256Concat(std::span(views, sizeof...(Parts)));
}

template <class... Parts>
  requires(std::convertible_to<const Parts&, ByteView> && ...)
common::Hash Keccak256Hash(const Parts&... parts) {
  const ByteView views[] = {ByteView(parts)..., ByteView()};
  return Keccak256HashConcat(std::span(views, sizeof...(Parts)));
}

// The back-end's curve object.
const EllipticCurve& S256();

// A private key from exactly 64 hexadecimal digits (either case, no prefix).
Result<PrivateKey> HexToECDSA(std::string_view hexkey);

// A fresh key over the package's curve object: a scalar drawn uniformly from
// [1, N) with the secure random source, and its public point.
Result<PrivateKey> GenerateKey();

// 0x04 ‖ X ‖ Y by the package's curve object; empty for a missing key or
// coordinate, or one the curve object cannot encode.
Bytes FromECDSAPub(const PublicKey* pub);

// The last 20 bytes of Keccak-256 of X ‖ Y; the zero address for a key that
// FromECDSAPub cannot encode.
common::Address PubkeyToAddress(const PublicKey& pub);

// 1 ≤ r, s < N, s ≤ N/2 under homestead, and v 0 or 1.
bool ValidateSignatureValues(std::uint8_t v, const big::Int& r, const big::Int& s, bool homestead);

// The recoverable signature R ‖ S ‖ V of a 32-byte digest: RFC 6979 nonce, S ≤ N/2.
Result<Bytes> Sign(ByteView digestHash, const PrivateKey& prv);

// A public key from its 65-byte uncompressed encoding, on the wrapper's curve.
Result<PublicKey> UnmarshalPubkey(ByteView pub);

// The integer's big-endian bytes left-padded to n; its minimal bytes when they are
// n or more.
Bytes PaddedBigBytes(const big::Int& bigint, std::size_t n);

}  // namespace zelo::crypto
