#include "nimbrel/utils/dealer.h"

#include <ctime>

#include <fmt/format.h>

#include "errors/error.h"
#include "platform/blake3/blake3.h"

namespace zelo::utils {

void PrecomputeRandomness(std::size_t size, ByteView key) {
  WipeRandomness();
  RandomnessIndex = 0;
  PrecomputedRandomness.assign(size, 0);
  blake3::Xof(key, PrecomputedRandomness);
}

mpz_class GetRandomInt(const mpz_class& q) {
  std::size_t len = (mpz_sizeinbase(q.get_mpz_t(), 2) + 7) / 8;
  mpz_class x;
  mpz_import(x.get_mpz_t(), len, 1, 1, 1, 0, PrecomputedRandomness.data() + RandomnessIndex);
  RandomnessIndex += len;
  mpz_fdiv_r(x.get_mpz_t(), x.get_mpz_t(), q.get_mpz_t());
  return x;
}

Bytes GetRandomBytes(std::size_t n) {
  auto from = PrecomputedRandomness.begin() + static_cast<std::ptrdiff_t>(RandomnessIndex);
  RandomnessIndex += n;
  return Bytes(from, from + static_cast<std::ptrdiff_t>(n));
}

void WipeRandomness() { base::Wipe(PrecomputedRandomness); }

void WipeInt(mpz_class& x) {
  if (std::size_t n = mpz_size(x.get_mpz_t())) base::Wipe(mpz_limbs_modify(x.get_mpz_t(), static_cast<mp_size_t>(n)), n * sizeof(mp_limb_t));
  x = 0;
}

BigMatrix copyMat(const BigMatrix& mat) { return mat; }

bool GaussianEliminationModQ(const BigMatrix& mat, const mpz_class& q) {
  BigMatrix m = copyMat(mat);
  const std::size_t cols = m[0].size();
  mpz_class inv, f;
  for (std::size_t i = 0; i < m.size(); ++i) {
    std::size_t pivot = 0;
    while (pivot < cols && m[i][pivot] == 0) ++pivot;
    if (pivot == cols) return false;
    mpz_invert(inv.get_mpz_t(), m[i][pivot].get_mpz_t(), q.get_mpz_t());
    for (mpz_class& x : m[i]) {
      x *= inv;
      mpz_fdiv_r(x.get_mpz_t(), x.get_mpz_t(), q.get_mpz_t());
    }
    for (std::size_t k = i + 1; k < m.size(); ++k) {
      if (m[k][pivot] == 0) continue;
      f = m[k][pivot];
      for (std::size_t c = 0; c < m[k].size(); ++c) {
        m[k][c] -= f * m[i][c];
        mpz_fdiv_r(m[k][c].get_mpz_t(), m[k][c].get_mpz_t(), q.get_mpz_t());
      }
    }
  }
  return true;
}

void Fatal(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  errors::Stop(fmt::format("{} {}", stamp, message), 1);
}

}  // namespace zelo::utils
