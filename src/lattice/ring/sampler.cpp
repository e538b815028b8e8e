/*
 * Fills polynomials with random coefficients drawn from a PRNG: uniform below each modulus,
 * Gaussian by the ziggurat method, or ternary. Read first checks the polynomial's shape, then
 * draws. Uniform rows are drawn separately, while a Gaussian or ternary coefficient is one small
 * integer written as its residue in every row up to the level. The uniform and Gaussian samplers
 * consume whole blocks through StreamBlock, and the ternary one reads exact lengths through fill.
 * The result depends on the order and number of bytes consumed, so changing either changes the
 * polynomials a given key produces.
 */
#include "lattice/ring/sampler.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>

#include <fmt/format.h>

#include "base/cpu.h"
#include "lattice/ring/sampler_gaussian.h"
#include "lattice/utils/bignum/bignum.h"

namespace zelo::ring {
namespace {

using u64 = std::uint64_t;

// One load and one byte swap (the byte loop it replaces was not unrolled).
u64 LoadBE64(const std::uint8_t* p) {
  // The byte swap yields the big-endian value on a little-endian host alone. The memcpy allows p
  // to have any alignment.
  static_assert(std::endian::native == std::endian::little);
  u64 w;
  std::memcpy(&w, p, 8);
  return std::byteswap(w);
}

// Starting at p[7] leaves p[0] in the lowest byte, whatever the byte order of the host.
u64 LoadLE64(const std::uint8_t* p) {
  u64 w = 0;
  for (int k = 7; k >= 0; --k) w = w << 8 | p[k];
  return w;
}

}  // namespace

// ---- base --------------------------------------------------------------------------

void baseSampler::fill(std::span<std::uint8_t> out) const {
  // Samplers have no way to return an error, so a failed read ends the program and no polynomial
  // is built from missing bytes.
  if (Error err = prng_->Read(out)) errors::Stop(err.Message());
}

// If the keyed stream grants a claim, the block is just reserved: ready_ = 0 and the bytes are
// computed later by more. Otherwise the whole block is read now and ready_ covers it. Clearing
// keyed_ first keeps a plain block from referring to an earlier claim.
void StreamBlock::Take(sampling::PRNG& prng, sampling::KeyedPRNG* keyed) {
  keyed_ = nullptr;
  if (keyed) {
    if (auto first = keyed->Claim(kSamplerBlockSize)) {
      keyed_ = keyed;
      node_ = *first;
      ready_ = 0;
      return;
    }
  }
  if (Error err = prng.Read(bytes_)) errors::Stop(err.Message());
  ready_ = kSamplerBlockSize;
}

void StreamBlock::more(std::size_t end) {
  // As many nodes as the processor computes at once, as far as the block goes.
  constexpr std::size_t kNode = 64;
  static const std::size_t kBatch = blake2x::detail::NodesAtOnce() * kNode;
  // Rounds end up to a full batch, capped at the block size. With batches of 512 bytes, end = 520
  // and ready_ = 512, this gives 1024, so nodes 8 to 15 of the block are computed. ready_ must
  // stay a multiple of 64 for the node arithmetic to hold.
  std::size_t upTo = std::min((end + kBatch - 1) / kBatch * kBatch, kSamplerBlockSize);
  keyed_->Nodes(node_ + static_cast<std::uint32_t>(ready_ / kNode), (upTo - ready_) / kNode, bytes_.data() + ready_);
  ready_ = upTo;
}

void baseSampler::checkLevel(int level) const {
  if (level < 0 || level > baseRing_->Level())
    errors::Stop(fmt::format("ring.Sampler: level {} outside the ring's levels 0..{}", level, baseRing_->Level()));
}

// The samplers write rows through raw pointers or unchecked indices, so this must run before
// anything is drawn. More rows or longer rows than needed are accepted.
void baseSampler::check(const Poly& pol) const {
  if (pol.Level() < level_)
    errors::Stop(fmt::format("ring.Sampler: polynomial of level {}, need level {}", pol.Level(), level_));
  for (int i = 0; i <= level_; ++i)
    if (pol.Coeffs[i].size() < static_cast<std::size_t>(baseRing_->N()))
      errors::Stop(fmt::format("ring: row of {} coefficients, need N={}", pol.Coeffs[i].size(), baseRing_->N()));
}

// ---- uniform -----------------------------------------------------------------------

UniformSampler NewUniformSampler(std::shared_ptr<sampling::PRNG> prng, std::shared_ptr<const Ring> baseRing) {
  return UniformSampler(std::move(prng), std::move(baseRing));
}

// Works on a copy and leaves this sampler's level unchanged. The limit is the ring's level, so the
// copy may also have a higher level than this sampler.
std::unique_ptr<Sampler> UniformSampler::AtLevel(int level) const {
  checkLevel(level);
  auto s = std::make_unique<UniformSampler>(*this);
  s->level_ = level;
  return s;
}

Poly UniformSampler::ReadNew() {
  Poly pol = NewPoly(baseRing_->N(), level_);
  Read(pol);
  return pol;
}

void UniformSampler::Read(Poly& pol) {
  check(pol);
  const std::size_t N = static_cast<std::size_t>(baseRing_->N());
  // Each call starts with a fresh block, so what the previous call left over is not used. pos then
  // runs on across the rows.
  take(block_);
  std::size_t pos = 0;
  for (int i = 0; i <= level_; ++i) {
    const SubRing& s = *baseRing_->SubRings[i];
    const u64 q = s.Modulus, mask = s.Mask;
    u64* row = pol.Coeffs[i].data();
    for (std::size_t k = 0; k < N; ++k) {
      u64 w;
      do {
        // The equality test relies on the block size being a multiple of 8, the step of pos.
        if (pos == kSamplerBlockSize) {
          take(block_);
          pos = 0;
        }
        w = LoadBE64(block_.At(pos)) & mask;
        // Words of q or more are redrawn, since reducing them would favour small residues. With q
        // = 97 and a mask of 127, the values 97 to 127 are rejected, about a quarter of the draws.
        pos += 8;
      } while (w >= q);
      row[k] = w;
    }
  }
}

// ---- Gaussian ----------------------------------------------------------------------

const ZigguratTables& Ziggurat() {
  // Built once, on first use; C++ makes this initialisation safe between threads. m is 2^31,
  // matching the 31-bit integers compared with kn.
  static const ZigguratTables tables = [] {
    constexpr double R = kZigguratR, V = 9.91256303526217e-3, m = 2147483648.0;
    ZigguratTables t{};
    double d = R, tn = R;
    const double q0 = V / std::exp(-R * R / 2);
    t.kn[0] = static_cast<std::uint32_t>(R / q0 * m);
    t.kn[1] = 0;
    t.wn[0] = static_cast<float>(q0 / m);
    t.wn[127] = static_cast<float>(R / m);
    t.fn[0] = 1.0f;
    t.fn[127] = static_cast<float>(std::exp(-R * R / 2));
    // Works inwards from the outermost edge, each edge d following from the one outside it, since
    // the layers have equal area V. kn[i + 1] needs the old edge in tn, so tn is updated after it.
    for (int i = 126; i >= 1; --i) {
      d = std::sqrt(-2 * std::log(V / d + std::exp(-d * d / 2)));
      t.kn[i + 1] = static_cast<std::uint32_t>(d / tn * m);
      tn = d;
      t.fn[i] = static_cast<float>(std::exp(-d * d / 2));
      t.wn[i] = static_cast<float>(d / m);
    }
    return t;
  }();
  return tables;
}

// Zero fields are left out. Sigma 3.2 with Bound 0 gives {"Type":"DiscreteGaussian","Sigma":3.2}.
std::string DiscreteGaussian::MarshalJSON() const {
  std::string out = R"({"Type":"DiscreteGaussian")";
  if (Sigma != 0) out += fmt::format(R"(,"Sigma":{})", Sigma);
  if (Bound != 0) out += fmt::format(R"(,"Bound":{})", Bound);
  return out + "}";
}

GaussianSampler NewGaussianSampler(std::shared_ptr<sampling::PRNG> prng, std::shared_ptr<const Ring> baseRing,
                                   DiscreteGaussian X, bool montgomery) {
  return GaussianSampler(std::move(prng), std::move(baseRing), X, montgomery);
}

std::unique_ptr<Sampler> GaussianSampler::AtLevel(int level) const {
  checkLevel(level);
  auto s = std::make_unique<GaussianSampler>(*this);
  s->level_ = level;
  return s;
}

Poly GaussianSampler::ReadNew() {
  Poly pol = NewPoly(baseRing_->N(), level_);
  Read(pol);
  return pol;
}

// Takes the low 53 bits and divides by 2^53 - 1, so both 0 and 1 can occur. Both numbers are exact
// as doubles.
double GaussianSampler::uniform(std::size_t& pos) {
  constexpr u64 kMask = (u64{1} << 53) - 1;
  return static_cast<double>(LoadLE64(next8(pos)) & kMask) / static_cast<double>(kMask);
}

// The ziggurat of Marsaglia and Tsang. Every product, sum and conversion is its own
// rounded operation except the fused multiply-adds, which are written as such: the
// results must be the same bits on every platform.
GaussianSampler::Norm GaussianSampler::normFloat64(std::size_t& pos) {
  const ZigguratTables& z = Ziggurat();
  while (true) {
    // One word supplies the sign (top bit), the magnitude j (low 31 bits) and the layer i (low 7
    // bits, shared with j). b = 0x80000005 sets sign and gives j = 5 and i = 5.
    const std::uint32_t b = LoadLE32(next8(pos));  // the four bytes after b are skipped
    const bool sign = (b >> 31) != 0;
    const std::uint32_t j = b & 0x7FFFFFFF;
    const std::size_t i = b & 0x7F;
    const double x = static_cast<double>(j) * static_cast<double>(z.wn[i]);
    // Below kn[i] the point lies wholly under the curve and is accepted without further draws.
    // Otherwise beyondLayer decides, and an empty result starts again with a new word.
    if (j < z.kn[i]) return {sign, x};
    if (std::optional<double> v = beyondLayer(b, x, pos)) return {sign, *v};
  }
}

std::optional<double> GaussianSampler::beyondLayer(std::uint32_t b, double x, std::size_t& pos) {
  const ZigguratTables& z = Ziggurat();
  const std::size_t i = b & 0x7F;
  if (i == 0) {
    // The tail beyond R.
    double a, xp, c;
    // Draws an exponential excess xp over R and accepts it when xp^2 <= -2 ln(u). The draw for a
    // must come before the one for c, as both advance pos.
    do {
      a = std::log(uniform(pos));
      xp = -(a * kZigguratInvR);
      c = std::log(uniform(pos));
    } while (!(xp * xp <= (-c) + (-c)));
    return std::fma(-a, kZigguratInvR, kZigguratR);
  }
  // The wedge, tested in single precision.
  const float u = static_cast<float>(uniform(pos));
  const double e = std::exp(-x * x / 2);
  // Picks a height between the two edges of layer i and accepts x if it falls under the curve
  // exp(-x^2 / 2).
  if (std::fmaf(z.fn[i - 1] - z.fn[i], u, z.fn[i]) < static_cast<float>(e)) return x;
  return {};
}

// Both loops must consume the stream and round in the same way, or one key would give different
// polynomials on different processors.
void GaussianSampler::Read(Poly& pol) {
  read(pol, base::Avx2Or<&GaussianSampler::readWordsAvx2, &GaussianSampler::readWords>());
}

void GaussianSampler::ReadWith(Poly& pol, Form form) {
  read(pol, form == Form::kAvx2 ? &GaussianSampler::readWordsAvx2 : &GaussianSampler::readWords);
}

void GaussianSampler::read(Poly& pol, WordsLoop words) {
  check(pol);
  take(block_);
  std::size_t pos = 0;
  if (xe_.Sigma > 0x1p53 && xe_.Bound > 0x1p64)
    readBig(pol, pos);
  else
    (this->*words)(pol, pos);
  // Conversion comes last, because the loops above write plain residues.
  if (montgomery_)
    for (int i = 0; i <= level_; ++i) baseRing_->SubRings[i]->MForm(pol.Coeffs[i], pol.Coeffs[i]);
}

void GaussianSampler::readWords(Poly& pol, std::size_t& pos) {
  DrawGaussianWords(
      *baseRing_, level_, xe_, pol, pos, [this](std::size_t& p) { return next8(p); },
      [this](std::uint32_t b, double x, std::size_t& p) { return beyondLayer(b, x, p); });
}

// Sigma above 2^53 with a bound above 2^64: the magnitudes need big integers. The
// low bits the double cannot hold are filled with a uniform integer below v >> 53
// drawn from the same stream.
void GaussianSampler::readBig(Poly& pol, std::size_t& pos) {
  const mpz_class bound(std::trunc(xe_.Bound));
  const std::size_t N = static_cast<std::size_t>(baseRing_->N());
  for (std::size_t j = 0; j < N; ++j) {
    mpz_class v;
    do {
      Norm n = normFloat64(pos);
      // Adding 0.5 and truncating rounds the non-negative magnitude to the nearest integer.
      v = mpz_class(std::trunc(std::fma(xe_.Sigma, n.value, 0.5)));
      mpz_class top = v >> 53;
      if (top > 0) {
        // Uniform below top: rejection on its bit length, bytes big-endian.
        std::size_t bits = mpz_sizeinbase(top.get_mpz_t(), 2);
        Bytes bytes((bits + 7) / 8);
        mpz_class r;
        do {
          fill(bytes);
          // Drops the bits above the length of top so that few draws fail. For top = 5 the mask is
          // 7, and 5, 6 and 7 are redrawn.
          if (bits % 8) bytes[0] &= static_cast<std::uint8_t>((1u << (bits % 8)) - 1);
          mpz_import(r.get_mpz_t(), bytes.size(), 1, 1, 1, 0, bytes.data());
        } while (r >= top);
        base::Wipe(bytes);
        v += r;
      }
      if (!n.sign) v = -v;
    } while (v > bound);
    // mpz_fdiv_ui rounds the quotient down, so a negative v still gives a residue from 0 to q - 1:
    // -1 becomes q - 1.
    for (int i = 0; i <= level_; ++i)
      pol.Coeffs[i][j] = mpz_fdiv_ui(v.get_mpz_t(), baseRing_->SubRings[i]->Modulus);
  }
}

// ---- ternary -----------------------------------------------------------------------

Result<TernarySampler> NewTernarySampler(std::shared_ptr<sampling::PRNG> prng, std::shared_ptr<const Ring> baseRing,
                                         Ternary X, bool montgomery) {
  TernarySampler s(std::move(prng), std::move(baseRing));
  s.initializeMatrix(montgomery);
  // Exactly one of X.P and X.H must be positive and the other zero; other combinations are
  // refused.
  if (X.P == 0 && X.H > 0) {
    s.sparse_ = true;
    s.hw_ = X.H;
  } else if (X.P > 0 && X.H == 0) {
    s.invDensity_ = 1 - X.P;
    // At 0.5 sampleProba takes its bits directly and does not use the matrix.
    if (s.invDensity_ != 0.5) s.computeMatrixTernary(s.invDensity_);
  } else {
    return std::unexpected(ErrInvalidTernaryDistribution);
  }
  return s;
}

TernarySampler::~TernarySampler() = default;

std::unique_ptr<Sampler> TernarySampler::AtLevel(int level) const {
  checkLevel(level);
  auto s = std::make_unique<TernarySampler>(*this);
  s->level_ = level;
  return s;
}

Poly TernarySampler::ReadNew() {
  Poly pol = NewPoly(baseRing_->N(), level_);
  Read(pol);
  return pol;
}

// Stores the residues of 0, 1 and -1 for each modulus, in that order, which the callers index as 0
// or 1 + sign. For q = 97 the plain row is 0, 1, 96. All levels of the ring are covered, so
// AtLevel copies need no rebuild.
void TernarySampler::initializeMatrix(bool montgomery) {
  matrixValues_.clear();
  for (const auto& s : baseRing_->SubRings) {
    const u64 q = s->Modulus;
    if (montgomery) matrixValues_.push_back({0, MForm(1, q, s->BRedConstant), MForm(q - 1, q, s->BRedConstant)});
    else matrixValues_.push_back({0, 1, q - 1});
  }
}

// Writes the binary digits of p in row 0 and of 1 - p in row 1, the half first. For p = 0.25 row 0
// starts 0, 1 and row 1 starts 1, 1. Row 0 stands for the coefficient 0.
void TernarySampler::computeMatrixTernary(double p) {
  const u64 x = static_cast<u64>(0x1p56 * p), y = static_cast<u64>(0x1p56 * (1 - p));
  for (int k = 0; k < ternarySamplerPrecision - 1; ++k) {
    matrixProba_[0][k] = static_cast<std::uint8_t>((x >> (55 - k)) & 1);
    matrixProba_[1][k] = static_cast<std::uint8_t>((y >> (55 - k)) & 1);
  }
}

void TernarySampler::Read(Poly& pol) {
  check(pol);
  if (sparse_) sampleSparse(pol);
  else sampleProba(pol);
}

void TernarySampler::sampleSparse(Poly& pol) {
  const int N = baseRing_->N();
  if (hw_ > N) hw_ = N;
  std::vector<std::uint32_t> index(static_cast<std::size_t>(N));
  std::iota(index.begin(), index.end(), 0u);
  std::size_t n = index.size();

  Bytes signs(static_cast<std::size_t>((hw_ + 7) / 8));
  fill(signs);
  std::uint8_t word[4];
  for (int j = 0; j < hw_; ++j) {
    const std::uint32_t bound = static_cast<std::uint32_t>(N - j);
    // For bound 16 the mask is 31, so draws of 16 to 31 are repeated. The rejection keeps the
    // choice of position even.
    const std::uint32_t mask = (std::uint32_t{1} << std::bit_width(bound)) - 1;
    std::uint32_t b;
    do {
      fill(word);
      b = (static_cast<std::uint32_t>(word[0]) << 24 | static_cast<std::uint32_t>(word[1]) << 16 |
           static_cast<std::uint32_t>(word[2]) << 8 | word[3]) & mask;
    } while (b >= bound);
    const std::uint32_t p = index[b];
    const int sign = (signs[static_cast<std::size_t>(j / 8)] >> (j % 8)) & 1;
    for (int i = 0; i <= level_; ++i) pol.Coeffs[i][p] = matrixValues_[i][1 + sign];
    // The last free position replaces the chosen one, so the first n entries are exactly the
    // unused positions and none is drawn twice.
    index[b] = index[n - 1];
    --n;
  }
  // The polynomial may hold old values, so the positions not chosen are cleared explicitly.
  for (std::size_t k = 0; k < n; ++k)
    for (int i = 0; i <= level_; ++i) pol.Coeffs[i][index[k]] = 0;
  base::Wipe(signs);
  base::Wipe(word, sizeof word);
  base::Wipe(std::span(index));
}

void TernarySampler::sampleProba(Poly& pol) {
  if (invDensity_ == 0) errors::Stop("cannot sample -> p = 0");
  const std::size_t N = static_cast<std::size_t>(baseRing_->N());
  if (invDensity_ == 0.5) {
    Bytes coeffs(N / 8), signs(N / 8);
    fill(coeffs);
    fill(signs);
    for (std::size_t i = 0; i < N; ++i) {
      // One bit decides whether the coefficient is non-zero and another its sign, giving 0 with
      // probability 1/2 and 1 and -1 with 1/4 each. Coefficient 10 uses bit 2 of byte 1.
      const int c = (coeffs[i / 8] >> (i % 8)) & 1, s = (signs[i / 8] >> (i % 8)) & 1;
      const int index = c == 0 ? 0 : 1 + s;
      for (int l = 0; l <= level_; ++l) pol.Coeffs[l][i] = matrixValues_[l][index];
    }
    base::Wipe(coeffs);
    base::Wipe(signs);
    return;
  }
  std::vector<std::uint8_t> work(N);
  fill(work);
  int bit = 0;
  std::size_t byte = 0;
  for (std::size_t i = 0; i < N; ++i) {
    auto [c, s] = kysampling(work, bit, byte);
    const int index = c == 0 ? 0 : 1 + s;
    for (int l = 0; l <= level_; ++l) pol.Coeffs[l][i] = matrixValues_[l][index];
  }
  base::Wipe(std::span(work));
}

// Knuth-Yao walk: a stream bit moves d down one tree level, then the column's digits are
// subtracted, row 1 first, and reaching -1 selects the row. With p = 0.25, a first bit of 1 gives
// d = 0, and the 1 in row 1 ends the walk there. work, bit and byte carry over between
// coefficients.
std::pair<int, int> TernarySampler::kysampling(std::vector<std::uint8_t>& work, int& bit, std::size_t& byte) {
  auto advanceByte = [&] {
    if (++byte == work.size()) {
      fill(work);
      byte = 0;
    }
  };
  int d = 0;
  std::size_t col = 0;
  while (true) {
    d = 2 * d + 1 - ((work[byte] >> bit) & 1);
    if (d > 1) {  // out of the tree: start afresh at the same bit
      d = 0;
      col = 0;
      continue;
    }
    for (int row = 1; row >= 0; --row) {
      d -= matrixProba_[static_cast<std::size_t>(row)][col];
      if (d == -1) {
        int sign;
        if (bit == 7) {
          advanceByte();
          sign = work[byte] & 1;
          bit = 1;
        } else {
          sign = (work[byte] >> (bit + 1)) & 1;
          bit += 1;
        }
        return {row, sign};
      }
    }
    // The columns are used up without reaching a leaf, so the program stops before it would read
    // outside the matrix.
    if (++col == matrixProba_[0].size())
      errors::Stop("ring.TernarySampler: Knuth-Yao walk ran past the probability matrix");
    if (++bit == 8) {
      bit = 0;
      advanceByte();
    }
  }
}

}  // namespace zelo::ring
