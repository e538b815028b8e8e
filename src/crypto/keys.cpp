/*
 * Makes secp256k1 keys from hex text, random bytes or encoded points, derives addresses and checks
 * the ranges of signature values. Both ways to a private key pass through toECDSA, and their byte
 * buffers are wiped once it is done with them. Bad input comes back as an error, false or an empty
 * value.
 */
#include <array>
#include <cctype>
#include <string>

#include "crypto/backend.h"
#include "crypto/crypto.h"
#include "crypto/secp256k1/secp256k1.h"

namespace zelo::crypto {

namespace {

const Error errInvalidHexData = errors::New("invalid hex data for private key");
const Error errKeyAboveOrder = errors::New("invalid private key, >=N");
const Error errKeyNotPositive = errors::New("invalid private key, zero or negative");
const Error errInvalidPubkey = errors::New("invalid secp256k1 public key");

// A byte as a single-quoted character literal, the way a rune prints with %q:
// printable characters as themselves, the rest escaped.
std::string QuoteByte(std::uint8_t b) {
  switch (b) {
    case '\'': return R"('\'')";
    case '\\': return R"('\\')";
    case '\a': return R"('\a')";
    case '\b': return R"('\b')";
    case '\f': return R"('\f')";
    case '\n': return R"('\n')";
    case '\r': return R"('\r')";
    case '\t': return R"('\t')";
    case '\v': return R"('\v')";
    default: break;
  }
  if (b < 0x20 || b == 0x7f) return fmt::format("'\\x{:02x}'", b);
  if (b < 0x7f) return fmt::format("'{}'", static_cast<char>(b));
  // U+0080 to U+00FF: the C1 controls, the no-break space and the soft hyphen do
  // not print; the rest of Latin-1 does, as two bytes of UTF-8.
  if (b <= 0xa0 || b == 0xad) return fmt::format("'\\u{:04x}'", b);
  // The top two bits go into the lead byte and the low six into the second: 0xe9 becomes 0xc3
  // 0xa9.
  const char utf8[] = {static_cast<char>(0xc0 | b >> 6), static_cast<char>(0x80 | (b & 0x3f))};
  return fmt::format("'{}'", std::string_view(utf8, 2));
}

Result<PrivateKey> toECDSA(ByteView d, bool strict) {
  PrivateKey priv;
  priv.Curve = &S256();
  const int bits = priv.Curve->Params().BitSize;
  // The curve has 256 bits, so strict accepts exactly 32 bytes, leading zeros included.
  if (strict && 8 * d.size() != static_cast<std::size_t>(bits)) {
    return std::unexpected(errors::Errorf("invalid length, need {} bits", bits));
  }
  priv.D = ecdsa::IntegerFromBytes(d);
  // Both bounds are tested before the multiplication, so only scalars from 1 to N - 1 reach it.
  if (priv.D >= secp256k1N) return std::unexpected(errKeyAboveOrder);
  if (priv.D <= 0) return std::unexpected(errKeyNotPositive);
  auto point = priv.Curve->ScalarBaseMult(d);
  if (!point) return std::unexpected(secp256k1::ErrInvalidKey);
  priv.X = std::move(point->X);
  priv.Y = std::move(point->Y);
  return priv;
}

}  // namespace

Result<PrivateKey> HexToECDSA(std::string_view hexkey) {
  // Looking at the characters first lets the error name the first bad one. The cast matters
  // because isxdigit is undefined for a negative char. An empty string passes this loop and is
  // refused further on.
  for (char c : hexkey) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return std::unexpected(
          errors::Errorf("invalid hex character {} in private key", QuoteByte(static_cast<std::uint8_t>(c))));
    }
  }
  Bytes b;
  if (!base::DecodeHex(hexkey, b)) return std::unexpected(errInvalidHexData);
  Result<PrivateKey> key = toECDSA(b, true);
  // Runs whether or not toECDSA accepted the bytes.
  base::Wipe(b);
  return key;
}

Result<PrivateKey> GenerateKey() {
  // Rejection sampling keeps the scalar uniform below N.
  std::array<std::uint8_t, 32> d;
  Result<PrivateKey> key;
  // Zero and values from N up are refused and drawn again. Reducing them modulo N instead would
  // make small scalars slightly likelier.
  do {
    base::RandomBytes(d);
    key = toECDSA(d, true);
  } while (!key);
  base::Wipe(std::span(d));
  return key;
}

Bytes FromECDSAPub(const PublicKey* pub) {
  if (pub == nullptr || !pub->X || !pub->Y) return {};
  return S256().Marshal(*pub->X, *pub->Y);
}

common::Address PubkeyToAddress(const PublicKey& pub) {
  Bytes encoded = FromECDSAPub(&pub);
  if (encoded.size() != 65) return {};
  // The first of the 65 bytes is a format prefix and is not hashed. Dropping 12 of the 32 digest
  // bytes leaves the 20 of the address.
  keccak::Digest256 digest = Keccak256(ByteView(encoded).subspan(1));
  return common::BytesToAddress(ByteView(digest).subspan(12));
}

bool ValidateSignatureValues(std::uint8_t v, const big::Int& r, const big::Int& s, bool homestead) {
  if (r < 1 || s < 1) return false;
  // If (r, s) verifies, so does (r, N - s) with the other v. The homestead rule admits only the
  // lower s, so a signature can't be altered into a second valid one.
  if (homestead && s > secp256k1halfN) return false;
  return r < secp256k1N && s < secp256k1N && (v == 0 || v == 1);
}

Result<PublicKey> UnmarshalPubkey(ByteView pub) {
  const secp256k1::BitCurve& curve = secp256k1::S256();
  auto point = curve.Unmarshal(pub);
  // A failed decoding and a point off the curve give the same error.
  if (!point || !curve.IsOnCurve(point->X, point->Y)) return std::unexpected(errInvalidPubkey);
  PublicKey key;
  key.Curve = &curve;
  key.X = std::move(point->X);
  key.Y = std::move(point->Y);
  return key;
}

}  // namespace zelo::crypto
