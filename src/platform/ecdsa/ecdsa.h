// The elliptic-curve vocabulary that keys, signing and the precompiles share: a
// curve object's interface and parameters, and the ECDSA key records that refer to
// one. Coordinates and scalars are arbitrary-precision integers; a point that an
// operation cannot produce (the point at infinity, a refused scalar) is absent.
#pragma once

#include <optional>
#include <string>

#include <gmpxx.h>

#include "base/bytes.h"

namespace zelo::ecdsa {

struct CurveParams {
  mpz_class P;   // field prime
  mpz_class N;   // group order
  mpz_class B;   // constant of y² = x³ + B
  mpz_class Gx;  // base point
  mpz_class Gy;
  int BitSize = 0;
  std::string Name;
};

// Affine coordinates of a point.
struct Point {
  mpz_class X;
  mpz_class Y;
  friend bool operator==(const Point&, const Point&) = default;
};

// A curve object. Scalars are big-endian byte strings.
class EllipticCurve {
 public:
  virtual ~EllipticCurve() = default;

  virtual std::optional<Point> Add(const mpz_class& x1, const mpz_class& y1, const mpz_class& x2,
                                   const mpz_class& y2) const = 0;
  virtual std::optional<Point> Double(const mpz_class& x, const mpz_class& y) const = 0;
  virtual bool IsOnCurve(const mpz_class& x, const mpz_class& y) const = 0;
  // Uncompressed encoding 0x04 ‖ X ‖ Y.
  virtual Bytes Marshal(const mpz_class& x, const mpz_class& y) const = 0;
  virtual const CurveParams& Params() const = 0;
  virtual std::optional<Point> ScalarBaseMult(ByteView k) const = 0;
  virtual std::optional<Point> ScalarMult(const mpz_class& x, const mpz_class& y, ByteView k) const = 0;
  virtual std::optional<Point> Unmarshal(ByteView data) const = 0;
};

struct PublicKey {
  const EllipticCurve* Curve = nullptr;
  std::optional<mpz_class> X;
  std::optional<mpz_class> Y;
};

// The public key and the secret scalar D, which is wiped when the key goes.
struct PrivateKey : PublicKey {
  mpz_class D;

  PrivateKey() = default;
  PrivateKey(const PrivateKey&) = default;
  PrivateKey(PrivateKey&&) = default;
  PrivateKey& operator=(const PrivateKey&) = default;
  PrivateKey& operator=(PrivateKey&&) = default;
  ~PrivateKey();
};

// Overwrites every limb an integer owns, then sets it to zero.
void WipeInteger(mpz_class& value);

// Big-endian byte forms of integers; a negative integer is taken by its magnitude.
mpz_class IntegerFromBytes(ByteView bytes);
// The minimal bytes: none for zero.
Bytes IntegerBytes(const mpz_class& value);
// The value right-aligned in out, zeros on the left; false, with out zeroed, when
// it needs more bytes than out has.
bool FillBytes(const mpz_class& value, std::span<std::uint8_t> out);
// The low out.size() bytes of the value, zeros on the left.
void LowBytes(const mpz_class& value, std::span<std::uint8_t> out);

}  // namespace zelo::ecdsa
