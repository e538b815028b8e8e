/*
 * Converts GMP integers to and from big-endian bytes, and wipes the limbs of secret ones.
 */
#include "platform/ecdsa/ecdsa.h"

#include <algorithm>

#include "math/big/big.h"

namespace zelo::ecdsa {

PrivateKey::~PrivateKey() { WipeInteger(D); }

void WipeInteger(mpz_class& value) {
  mpz_ptr z = value.get_mpz_t();
  // Goes by the allocated limbs, not the used ones, since a value that shrank can leave old digits
  // above its current size.
  if (z->_mp_alloc > 0) base::Wipe(z->_mp_d, static_cast<std::size_t>(z->_mp_alloc) * sizeof(mp_limb_t));
  z->_mp_size = 0;
}

namespace {
std::size_t ByteLength(const mpz_class& value) {
  // Zero is handled apart because mpz_sizeinbase reports one digit for it. 256 has 9 bits, giving
  // (9 + 7) / 8 = 2 bytes.
  return value == 0 ? 0 : (mpz_sizeinbase(value.get_mpz_t(), 2) + 7) / 8;
}
}  // namespace

mpz_class IntegerFromBytes(ByteView bytes) {
  mpz_class value;
  if (!bytes.empty()) mpz_import(value.get_mpz_t(), bytes.size(), 1, 1, 1, 0, bytes.data());
  return value;
}

Bytes IntegerBytes(const mpz_class& value) {
  Bytes out(ByteLength(value));
  if (!out.empty()) mpz_export(out.data(), nullptr, 1, 1, 1, 0, value.get_mpz_t());
  return out;
}

bool FillBytes(const mpz_class& value, std::span<std::uint8_t> out) {
  std::ranges::fill(out, 0);
  std::size_t len = ByteLength(value);
  if (len > out.size()) return false;
  if (len != 0) mpz_export(out.data() + out.size() - len, nullptr, 1, 1, 1, 0, value.get_mpz_t());
  return true;
}

void LowBytes(const mpz_class& value, std::span<std::uint8_t> out) {
  std::ranges::fill(out, 0);
  big::ReadBits(value, out);
}

}  // namespace zelo::ecdsa
