// The two back-ends: their curve objects, start-up and signing.
#include <array>

#include "crypto/backend.h"
#include "crypto/crypto.h"
#include "crypto/secp256k1/secp256k1.h"

namespace zelo::crypto {

namespace {

// The pure back-end's curve object: the library's secp256k1 under an identity of
// its own, with its own encoding, which refuses a coordinate wider than 32 bytes.
class btCurve final : public EllipticCurve {
 public:
  std::optional<ecdsa::Point> Add(const mpz_class& x1, const mpz_class& y1, const mpz_class& x2,
                                  const mpz_class& y2) const override {
    return facility().Add(x1, y1, x2, y2);
  }
  std::optional<ecdsa::Point> Double(const mpz_class& x, const mpz_class& y) const override {
    return facility().Double(x, y);
  }
  bool IsOnCurve(const mpz_class& x, const mpz_class& y) const override { return facility().IsOnCurve(x, y); }
  // The uncompressed form: 0x04, then x and y in big-endian order, left-padded to 32 bytes each,
  // 65 bytes in all. An empty result means a coordinate did not fit.
  Bytes Marshal(const mpz_class& x, const mpz_class& y) const override {
    const std::size_t byte_len = (Params().BitSize + 7) / 8;
    Bytes out(1 + 2 * byte_len);
    out[0] = 0x04;
    if (!ecdsa::FillBytes(x, std::span(out).subspan(1, byte_len)) ||
        !ecdsa::FillBytes(y, std::span(out).subspan(1 + byte_len, byte_len))) {
      return {};
    }
    return out;
  }
  const ecdsa::CurveParams& Params() const override { return facility().Params(); }
  std::optional<ecdsa::Point> ScalarBaseMult(ByteView k) const override { return facility().ScalarBaseMult(k); }
  std::optional<ecdsa::Point> ScalarMult(const mpz_class& x, const mpz_class& y, ByteView k) const override {
    return facility().ScalarMult(x, y, k);
  }
  std::optional<ecdsa::Point> Unmarshal(ByteView data) const override { return facility().Unmarshal(data); }

 private:
  static const secp256k1::BitCurve& facility() { return secp256k1::S256(); }
};

// SignPure recognises its keys by this object's address: a key on secp256k1::S256() is refused
// there although the arithmetic is the same.
const btCurve pureCurve;

// Init sets both without a lock, so it must run before any thread signs or asks for the curve.
// Until then curve is null, which is how S256 notices.
Backend backend = Backend::kNative;
const EllipticCurve* curve = nullptr;

const Error errCurveNotSecp256k1 = errors::New("private key curve is not secp256k1");

Error ErrDigestLength(std::size_t len) {
  return errors::Errorf("hash is required to be exactly {} bytes ({})", DigestLength, len);
}

Result<Bytes> SignPure(ByteView digestHash, const PrivateKey& prv) {
  if (digestHash.size() != DigestLength) return std::unexpected(ErrDigestLength(digestHash.size()));
  if (prv.Curve != &pureCurve) return std::unexpected(errCurveNotSecp256k1);
  // The whole of D is compared with N: a wider value is refused, not cut to 256 bits.
  std::array<std::uint8_t, 32> scalar;
  bool fits = ecdsa::FillBytes(prv.D, scalar);
  // Refusal is the default, so a D that is zero, N or larger still reaches the wipe below instead
  // of returning early.
  Result<Bytes> sig = std::unexpected(secp256k1::ErrInvalidKey);
  if (fits && prv.D != 0 && prv.D < secp256k1N) sig = secp256k1::Sign(digestHash, scalar);
  base::Wipe(std::span(scalar));
  return sig;
}

// Unlike SignPure, this accepts a key on any curve object that is not null, and passes D on
// without comparing it with N. A 256-bit curve gives a key of 32 bytes.
Result<Bytes> SignNative(ByteView digestHash, const PrivateKey& prv) {
  if (digestHash.size() != DigestLength) return std::unexpected(ErrDigestLength(digestHash.size()));
  if (prv.Curve == nullptr) return std::unexpected(secp256k1::ErrInvalidKey);
  Bytes seckey = PaddedBigBytes(prv.D, static_cast<std::size_t>(prv.Curve->Params().BitSize / 8));
  Result<Bytes> sig = secp256k1::Sign(digestHash, seckey);
  base::Wipe(seckey);
  return sig;
}

}  // namespace

big::Int secp256k1N;
big::Int secp256k1halfN;

void Init(Backend chosen) {
  secp256k1::Init();
  backend = chosen;
  // The two pointers have different class types, so one is cast to the base to give the
  // conditional a common type.
  curve = backend == Backend::kPure ? static_cast<const EllipticCurve*>(&pureCurve) : &secp256k1::S256();
  secp256k1N = curve->Params().N;
  // N is odd, so this rounds down to (N - 1) / 2.
  secp256k1halfN = secp256k1N / 2;
}

const EllipticCurve& S256() {
  if (curve == nullptr) errors::Stop("crypto: Init has not run");
  return *curve;
}

Result<Bytes> Sign(ByteView digestHash, const PrivateKey& prv) {
  return backend == Backend::kPure ? SignPure(digestHash, prv) : SignNative(digestHash, prv);
}

// Left-pads to n bytes but does not truncate: 0x0102 becomes 00 00 01 02 for n = 4 and stays 01 02
// for n = 1, so the result can be longer than n.
Bytes PaddedBigBytes(const big::Int& bigint, std::size_t n) {
  Bytes out(n);
  if (!ecdsa::FillBytes(bigint, out)) out = ecdsa::IntegerBytes(bigint);
  return out;
}

}  // namespace zelo::crypto
