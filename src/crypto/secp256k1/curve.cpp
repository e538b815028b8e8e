/*
 * Arithmetic on curve points whose coordinates are GMP integers, done by converting them to fixed
 * 32-byte big-endian fields and handing those to libsecp256k1. Addition, doubling and the curve
 * test go through ParsePoint, and sums come back through SerializedPoint; scalar multiplication
 * goes through the glue's 64-byte X ‖ Y buffer instead. Marshal and Unmarshal only move bytes and
 * need no context, while the other operations need Init to have run.
 */
#include <array>

#include <secp256k1.h>

#include "crypto/secp256k1/context.h"
#include "crypto/secp256k1/glue.h"
#include "crypto/secp256k1/secp256k1.h"

namespace zelo::secp256k1 {

namespace {

using Word = std::array<std::uint8_t, 32>;

// 0x04 ‖ X ‖ Y parsed by the library: false for a coordinate that is negative, not
// below P, or a point off the curve.
bool ParsePoint(const mpz_class& x, const mpz_class& y, secp256k1_pubkey& key) {
  std::array<std::uint8_t, 65> encoded{0x04};
  // The sign is tested apart because the encoding has no place for it: Gy − P has the magnitude P
  // − Gy, which is the y of −G, so the magnitude alone could pass as a point on the curve.
  if (!ecdsa::FillBytes(x, std::span(encoded).subspan(1, 32)) ||
      !ecdsa::FillBytes(y, std::span(encoded).subspan(33, 32)) || x < 0 || y < 0) {
    return false;
  }
  return secp256k1_ec_pubkey_parse(Context(), &key, encoded.data(), encoded.size()) == 1;
}

ecdsa::Point SerializedPoint(const secp256k1_pubkey& key) {
  std::array<std::uint8_t, 65> encoded;
  // len goes in as the room available and comes back as the bytes written, 65 here; byte 0 is the
  // 0x04 tag, so X starts at 1 and Y at 33.
  size_t len = encoded.size();
  secp256k1_ec_pubkey_serialize(Context(), encoded.data(), &len, &key, SECP256K1_EC_UNCOMPRESSED);
  return {ecdsa::IntegerFromBytes(std::span(encoded).subspan(1, 32)),
          ecdsa::IntegerFromBytes(std::span(encoded).subspan(33, 32))};
}

}  // namespace

BitCurve::BitCurve() {
  // Base 0 makes GMP take the base from the 0x prefix.
  params_.P = mpz_class("0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F", 0);
  params_.N = mpz_class("0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141", 0);
  params_.B = mpz_class("0x0000000000000000000000000000000000000000000000000000000000000007", 0);
  params_.Gx = mpz_class("0x79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798", 0);
  params_.Gy = mpz_class("0x483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8", 0);
  params_.BitSize = 256;
}

const BitCurve& S256() {
  static const BitCurve curve;
  return curve;
}

std::optional<ecdsa::Point> BitCurve::Add(const mpz_class& x1, const mpz_class& y1, const mpz_class& x2,
                                          const mpz_class& y2) const {
  secp256k1_pubkey a, b, sum;
  if (!ParsePoint(x1, y1, a) || !ParsePoint(x2, y2, b)) return std::nullopt;
  const secp256k1_pubkey* terms[] = {&a, &b};
  // The combine call returns 0 when the terms cancel, since infinity has no public-key form.
  if (!secp256k1_ec_pubkey_combine(Context(), &sum, terms, 2)) return std::nullopt;
  return SerializedPoint(sum);
}

std::optional<ecdsa::Point> BitCurve::Double(const mpz_class& x, const mpz_class& y) const {
  // The group order is odd, so no point is its own negative and doubling a point on the curve
  // never reaches infinity.
  return Add(x, y, x, y);
}

bool BitCurve::IsOnCurve(const mpz_class& x, const mpz_class& y) const {
  secp256k1_pubkey key;
  return ParsePoint(x, y, key);
}

Bytes BitCurve::Marshal(const mpz_class& x, const mpz_class& y) const {
  // Rounds up to whole bytes: (256 + 7) / 8 = 32, so the result has 1 + 2 · 32 = 65.
  const std::size_t byte_len = (params_.BitSize + 7) / 8;
  Bytes out(1 + 2 * byte_len);
  out[0] = 0x04;
  ecdsa::LowBytes(x, std::span(out).subspan(1, byte_len));
  ecdsa::LowBytes(y, std::span(out).subspan(1 + byte_len, byte_len));
  return out;
}

std::optional<ecdsa::Point> BitCurve::ScalarBaseMult(ByteView k) const {
  return ScalarMult(params_.Gx, params_.Gy, k);
}

std::optional<ecdsa::Point> BitCurve::ScalarMult(const mpz_class& bx, const mpz_class& by, ByteView k) const {
  // Must come before the copy, whose start would otherwise lie in front of padded.
  if (k.size() > 32) errors::Stop("can't handle scalars > 256 bits");
  Word padded{};
  // Right-aligned, so the bytes 01 02 land at 30 and 31 and mean 258; an empty k stays zero and is
  // refused as a scalar.
  std::ranges::copy(k, padded.end() - static_cast<std::ptrdiff_t>(k.size()));
  std::array<std::uint8_t, 64> point;
  ecdsa::LowBytes(bx, std::span(point).first(32));
  ecdsa::LowBytes(by, std::span(point).last(32));

  int res = secp256k1_ext_scalar_mul(Context(), point.data(), padded.data());
  // point is both input and output, so it is read before the wipe. After a failure it still holds
  // the base point, which is why res decides whether product is returned.
  ecdsa::Point product{ecdsa::IntegerFromBytes(std::span(point).first(32)),
                       ecdsa::IntegerFromBytes(std::span(point).last(32))};
  base::Wipe(point.data(), point.size());
  base::Wipe(padded.data(), padded.size());
  if (res != 1) return std::nullopt;
  return product;
}

std::optional<ecdsa::Point> BitCurve::Unmarshal(ByteView data) const {
  const std::size_t byte_len = (params_.BitSize + 7) / 8;
  // The length test comes first, so data[0] is never read from empty input.
  if (data.size() != 1 + 2 * byte_len || data[0] != 0x04) return std::nullopt;
  return ecdsa::Point{ecdsa::IntegerFromBytes(data.subspan(1, byte_len)),
                      ecdsa::IntegerFromBytes(data.subspan(1 + byte_len, byte_len))};
}

}  // namespace zelo::secp256k1
