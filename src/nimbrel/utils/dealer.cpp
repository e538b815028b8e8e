#include "nimbrel/utils/dealer.h"

#include <ctime>

#include <fmt/format.h>

#include "errors/error.h"
#include "platform/blake3/blake3.h"

namespace zelo::nimbrel::utils {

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

namespace {

// Arithmetic modulo q on the two element types of the rank test.
struct BigOps {
  const mpz_class& q;
  mpz_class t;
  void Inv(mpz_class& out, const mpz_class& a) { mpz_invert(out.get_mpz_t(), a.get_mpz_t(), q.get_mpz_t()); }
  void MulInPlace(mpz_class& x, const mpz_class& f) {
    mpz_mul(x.get_mpz_t(), x.get_mpz_t(), f.get_mpz_t());
    mpz_fdiv_r(x.get_mpz_t(), x.get_mpz_t(), q.get_mpz_t());
  }
  // x = (x - f*y) mod q
  void SubMul(mpz_class& x, const mpz_class& f, const mpz_class& y) {
    mpz_submul(x.get_mpz_t(), f.get_mpz_t(), y.get_mpz_t());
    mpz_fdiv_r(x.get_mpz_t(), x.get_mpz_t(), q.get_mpz_t());
  }
};

struct WordOps {
  std::uint64_t q;
  std::uint64_t Mul(std::uint64_t a, std::uint64_t b) const {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * b % q);
  }
  void Inv(std::uint64_t& out, std::uint64_t a) const {
    std::uint64_t r = 1;
    for (std::uint64_t e = q - 2; e > 0; e >>= 1, a = Mul(a, a))
      if (e & 1) r = Mul(r, a);
    out = r;
  }
  void MulInPlace(std::uint64_t& x, std::uint64_t f) const { x = Mul(x, f); }
  void SubMul(std::uint64_t& x, std::uint64_t f, std::uint64_t y) const {
    std::uint64_t p = Mul(f, y);
    x = x >= p ? x - p : x + (q - p);
  }
};

// Full row rank by elimination: every row must find a pivot.
template <class T, class Ops>
bool eliminate(std::vector<std::vector<T>>& m, Ops& ops) {
  const std::size_t cols = m[0].size();
  T inv{}, f{};
  for (std::size_t i = 0; i < m.size(); ++i) {
    std::size_t pivot = 0;
    while (pivot < cols && m[i][pivot] == 0) ++pivot;
    if (pivot == cols) return false;
    ops.Inv(inv, m[i][pivot]);
    for (T& x : m[i]) ops.MulInPlace(x, inv);
    for (std::size_t k = i + 1; k < m.size(); ++k) {
      if (m[k][pivot] == 0) continue;
      f = m[k][pivot];
      for (std::size_t c = 0; c < m[k].size(); ++c) ops.SubMul(m[k][c], f, m[i][c]);
    }
  }
  return true;
}

}  // namespace

bool GaussianEliminationModQ(const BigMatrix& mat, const mpz_class& q) {
  BigMatrix m = copyMat(mat);
  BigOps ops{q, {}};
  return eliminate(m, ops);
}

bool GaussianEliminationModQ(WordMatrix mat, std::uint64_t q) {
  WordOps ops{q};
  return eliminate(mat, ops);
}

void Fatal(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  errors::Stop(fmt::format("{} {}", stamp, message), 1);
}

}  // namespace zelo::nimbrel::utils
