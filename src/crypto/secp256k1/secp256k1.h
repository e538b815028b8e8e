// ECDSA on secp256k1 through libsecp256k1: the curve object, recoverable signing
// with RFC 6979 nonces and low S, public-key recovery and verification.
//
// Init creates the library context once; every other call needs it.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "base/bytes.h"
#include "errors/error.h"
#include "platform/ecdsa/ecdsa.h"

namespace zelo::secp256k1 {

inline constexpr std::size_t SignatureLen = 65;
inline constexpr std::size_t PrivateKeyLen = 32;
inline constexpr std::size_t PublicKeyLen = 33;

inline const Error ErrInvalidMsgLen = errors::New("invalid message length, need 32 bytes");
inline const Error ErrInvalidSignatureLen = errors::New("invalid signature length");
inline const Error ErrInvalidRecoveryID = errors::New("invalid signature recovery id");
inline const Error ErrInvalidKey = errors::New("invalid private key");
inline const Error ErrSignFailed = errors::New("signing failed");
inline const Error ErrRecoverFailed = errors::New("recovery failed");

// Creates the library context, with callbacks that end the program on an illegal
// argument or an internal error. Safe to call more than once.
void Init();

// The secp256k1 curve object. Points go through the library: the on-curve test
// parses 0x04 ‖ X ‖ Y, so a coordinate must also be below P; multiplication by a
// scalar runs in constant time.
class BitCurve final : public ecdsa::EllipticCurve {
 public:
  BitCurve();

  // P1 + P2 through the library; absent for a point off the curve or a sum at infinity.
  std::optional<ecdsa::Point> Add(const mpz_class& x1, const mpz_class& y1, const mpz_class& x2,
                                  const mpz_class& y2) const override;
  std::optional<ecdsa::Point> Double(const mpz_class& x, const mpz_class& y) const override;
  bool IsOnCurve(const mpz_class& x, const mpz_class& y) const override;
  // 65 bytes; of a coordinate longer than 32 bytes only the low 32 are kept.
  Bytes Marshal(const mpz_class& x, const mpz_class& y) const override;
  const ecdsa::CurveParams& Params() const override { return params_; }
  std::optional<ecdsa::Point> ScalarBaseMult(ByteView k) const override;
  // k · (Bx, By); absent for k = 0, k ≥ N or a point off the curve. A scalar of
  // more than 32 bytes ends the program.
  std::optional<ecdsa::Point> ScalarMult(const mpz_class& bx, const mpz_class& by, ByteView k) const override;
  // The point of exactly 65 bytes 0x04 ‖ X ‖ Y, not checked against the curve.
  std::optional<ecdsa::Point> Unmarshal(ByteView data) const override;

 private:
  ecdsa::CurveParams params_;
};

// The one curve object.
const BitCurve& S256();

// A 65-byte recoverable signature R ‖ S ‖ recovery id (0 to 3) of a 32-byte
// message, S in the lower half of the order.
Result<Bytes> Sign(ByteView msg, ByteView seckey);

// The uncompressed key 0x04 ‖ X ‖ Y that made sig (R ‖ S ‖ recovery id) over msg.
Result<Bytes> RecoverPubkey(ByteView msg, ByteView sig);

// Whether the 64-byte signature R ‖ S with S ≤ N/2 signs msg under the encoded key.
bool VerifySignature(ByteView pubkey, ByteView msg, ByteView signature);

// A public key with its encoding; prints as the cb58 text of the encoding.
struct PublicKey {
  std::shared_ptr<const ecdsa::PublicKey> pk;
  Bytes bytes;

  // "null" when there is no key.
  std::string String() const;
};

// Recovered keys by text. Made at start-up; nothing fills it yet.
class RecoverCache {
 public:
  static constexpr std::size_t kCapacity = 2048;
  std::size_t Len() const { return entries_.size(); }

 private:
  std::unordered_map<std::string, std::shared_ptr<const PublicKey>> entries_;
};

}  // namespace zelo::secp256k1
