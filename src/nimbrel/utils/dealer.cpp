#include "nimbrel/utils/dealer.h"

#include <fmt/format.h>

#include "errors/error.h"
#include "platform/blake3/blake3.h"

namespace zelo::nimbrel::utils {

namespace {

// The position of the next n bytes of the buffer, which then count as handed out.
// An over-read is a fault of the dealing that sized the buffer: it stops the program.
std::size_t Take(std::size_t n) {
  const std::size_t size = PrecomputedRandomness.size();
  if (RandomnessIndex > size || n > size - RandomnessIndex) {
    errors::Stop(fmt::format("nimbrel/utils: read of {} bytes at {} past the end of the {}-byte dealer buffer", n,
                             RandomnessIndex, size));
  }
  const std::size_t at = RandomnessIndex;
  RandomnessIndex += n;
  return at;
}

}  // namespace

void PrecomputeRandomness(std::size_t size, ByteView key) {
  WipeRandomness();
  RandomnessIndex = 0;
  PrecomputedRandomness.assign(size, 0);
  blake3::Xof(key, PrecomputedRandomness);
}

std::size_t RandomIntSize(const mpz_class& q) { return (mpz_sizeinbase(q.get_mpz_t(), 2) + 7) / 8; }

mpz_class GetRandomInt(const mpz_class& q) {
  const std::size_t len = RandomIntSize(q);
  mpz_class x;
  mpz_import(x.get_mpz_t(), len, 1, 1, 1, 0, PrecomputedRandomness.data() + Take(len));
  mpz_fdiv_r(x.get_mpz_t(), x.get_mpz_t(), q.get_mpz_t());
  return x;
}

Bytes GetRandomBytes(std::size_t n) {
  auto from = PrecomputedRandomness.begin() + static_cast<std::ptrdiff_t>(Take(n));
  return Bytes(from, from + static_cast<std::ptrdiff_t>(n));
}

void WipeRandomness() { base::Wipe(PrecomputedRandomness); }

void WipeInt(mpz_class& x) {
  if (std::size_t n = mpz_size(x.get_mpz_t())) base::Wipe(mpz_limbs_modify(x.get_mpz_t(), static_cast<mp_size_t>(n)), n * sizeof(mp_limb_t));
  x = 0;
}

}  // namespace zelo::nimbrel::utils
