/*
 * Wraps GMP for powers and byte export, and builds each shared 256-bit constant once, on its first
 * call, starting from BigPow.
 */
#include "math/big/big.h"

#include <algorithm>
#include <vector>

namespace zelo::big {

Int BigPow(std::int64_t a, std::int64_t b) {
  Int result;
  mpz_pow_ui(result.get_mpz_t(), Int(static_cast<long>(a)).get_mpz_t(), static_cast<unsigned long>(b));
  return result;
}

void ReadBits(const Int& x, std::span<std::uint8_t> buf) {
  std::size_t n = (mpz_sizeinbase(x.get_mpz_t(), 2) + 7) / 8;
  if (x == 0) return;
  std::uint8_t tmp[64];
  std::vector<std::uint8_t> heap;
  std::uint8_t* mag = tmp;
  // Magnitudes above 512 bits need the heap, since mpz_export writes all n bytes however short buf
  // is.
  if (n > sizeof tmp) heap.resize(n), mag = heap.data();
  std::size_t written = 0;
  mpz_export(mag, &written, 1, 1, 1, 0, x.get_mpz_t());
  std::size_t take = std::min(written, buf.size());
  // For 0x0a0b0c0d and a two-byte buf, written is 4 and take is 2, so 0c 0d is copied.
  std::copy(mag + written - take, mag + written, buf.end() - static_cast<std::ptrdiff_t>(take));
}

const Int& tt256() {
  static const Int v = BigPow(2, 256);
  return v;
}

const Int& tt256m1() {
  static const Int v = tt256() - 1;
  return v;
}

const Int& MaxBig256() {
  static const Int v = tt256() - 1;
  return v;
}

}  // namespace zelo::big
