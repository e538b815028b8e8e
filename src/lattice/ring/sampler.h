// Samplers: uniform modulo q, rounded discrete Gaussian and ternary polynomials
// drawn from a byte stream. The order in which each sampler consumes the stream,
// the byte order of every word it reads, its rejection rules and its constants are
// fixed, so that whoever holds the stream's key regenerates the same polynomials.
//
// A failing stream read inside a sampler stops the program with the stream's error.
// A sampler is used by one thread at a time; its buffers are wiped when dropped.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lattice/ring/poly.h"
#include "lattice/ring/ring.h"
#include "lattice/utils/sampling/prng.h"

namespace zelo::ring {

class Sampler {
 public:
  virtual ~Sampler() = default;
  // A sampler of the same kind on the same stream that fills rows 0..level only.
  virtual std::unique_ptr<Sampler> AtLevel(int level) const = 0;
  // Overwrites rows 0..level of pol with drawn values.
  virtual void Read(Poly& pol) = 0;
  // Adds drawn values to rows 0..level of pol.
  virtual void ReadAndAdd(Poly& pol) = 0;
  // A new polynomial of the ring filled by Read.
  virtual Poly ReadNew() = 0;
};

inline constexpr std::size_t kSamplerBlockSize = 1024;

// A block of kSamplerBlockSize bytes of a sampler's stream. From a keyed stream the
// block's 64-byte nodes are computed only as the sampler reaches them, several at a
// time, while the stream moves past the whole block at once: the bytes read are
// those of a plain Read, and the rest of the block, which the sampler drops, is
// never computed.
class StreamBlock {
 public:
  StreamBlock() = default;
  StreamBlock(const StreamBlock&) {}
  StreamBlock& operator=(const StreamBlock&) = delete;
  ~StreamBlock() { base::Wipe(bytes_.data(), bytes_.size()); }

  // Takes the next block of prng; keyed is prng as a keyed stream, or null.
  void Take(sampling::PRNG& prng, sampling::KeyedPRNG* keyed);
  // The 8 bytes at pos (pos + 8 <= kSamplerBlockSize).
  const std::uint8_t* At(std::size_t pos) {
    if (pos + 8 > ready_) more(pos + 8);
    return bytes_.data() + pos;
  }

 private:
  void more(std::size_t end);
  std::array<std::uint8_t, kSamplerBlockSize> bytes_{};
  std::size_t ready_ = 0;  // bytes computed
  std::uint32_t node_ = 0;  // the block's first node in the keyed stream
  sampling::KeyedPRNG* keyed_ = nullptr;
};

// The stream and ring every sampler holds.
class baseSampler {
 protected:
  baseSampler(std::shared_ptr<sampling::PRNG> prng, std::shared_ptr<const Ring> baseRing)
      : prng_(std::move(prng)),
        keyed_(dynamic_cast<sampling::KeyedPRNG*>(prng_.get())),
        baseRing_(std::move(baseRing)),
        level_(baseRing_->Level()) {}

  // Fills out from the stream; a failing stream stops the program.
  void fill(std::span<std::uint8_t> out) const;
  // A level of the ring, else the program stops.
  void checkLevel(int level) const;
  // Rows 0..level_ of pol must exist with N words each.
  void check(const Poly& pol) const;
  // Draws into a fresh polynomial and adds it to rows 0..level_ of pol.
  template <class S>
  void readAndAdd(S& self, Poly& pol) {
    Poly drawn = NewPoly(baseRing_->N(), level_);
    self.Read(drawn);
    for (int i = 0; i <= level_; ++i) baseRing_->SubRings[i]->Add(pol.Coeffs[i], drawn.Coeffs[i], pol.Coeffs[i]);
  }

  // The next block of the stream into block.
  void take(StreamBlock& block) const { block.Take(*prng_, keyed_); }

  std::shared_ptr<sampling::PRNG> prng_;
  sampling::KeyedPRNG* keyed_;  // prng_ when it is a keyed stream
  std::shared_ptr<const Ring> baseRing_;
  int level_;
};

// Uniform words below q_i: big-endian 64-bit words of 1024-byte blocks, masked to the
// bit length of q_i - 1 and rejected when not below q_i.
class UniformSampler final : public Sampler, private baseSampler {
 public:
  UniformSampler(std::shared_ptr<sampling::PRNG> prng, std::shared_ptr<const Ring> baseRing)
      : baseSampler(std::move(prng), std::move(baseRing)) {}
  UniformSampler(const UniformSampler& other) : baseSampler(other) {}

  std::unique_ptr<Sampler> AtLevel(int level) const override;
  void Read(Poly& pol) override;
  void ReadAndAdd(Poly& pol) override { readAndAdd(*this, pol); }
  Poly ReadNew() override;

 private:
  StreamBlock block_;
};

UniformSampler NewUniformSampler(std::shared_ptr<sampling::PRNG> prng, std::shared_ptr<const Ring> baseRing);

struct DiscreteGaussian {
  double Sigma = 0;  // standard deviation
  double Bound = 0;  // largest magnitude kept

  // {"Type":"DiscreteGaussian","Sigma":...,"Bound":...}, zero members omitted.
  std::string MarshalJSON() const;
};

// Rounded Gaussian coefficients from a 128-layer ziggurat, rejecting magnitudes above
// the bound; optionally put into Montgomery form.
class GaussianSampler final : public Sampler, private baseSampler {
 public:
  GaussianSampler(std::shared_ptr<sampling::PRNG> prng, std::shared_ptr<const Ring> baseRing, DiscreteGaussian X,
                  bool montgomery)
      : baseSampler(std::move(prng), std::move(baseRing)), xe_(X), montgomery_(montgomery) {}
  GaussianSampler(const GaussianSampler& other)
      : baseSampler(other), xe_(other.xe_), montgomery_(other.montgomery_) {}

  std::unique_ptr<Sampler> AtLevel(int level) const override;
  void Read(Poly& pol) override;
  void ReadAndAdd(Poly& pol) override { readAndAdd(*this, pol); }
  Poly ReadNew() override;

  // Read runs the AVX2 form of its loop where base::HasAvx2(), else the portable
  // one; they draw the same. ReadWith runs the one given (kAvx2 only where
  // base::HasAvx2()), for the tests that hold the two to each other.
  enum class Form { kPortable, kAvx2 };
  void ReadWith(Poly& pol, Form form);

 private:
  struct Norm {
    bool sign;
    double value;
  };
  // One standard normal magnitude and its sign; pos runs on in block_ (a new one at 1024).
  Norm normFloat64(std::size_t& pos);
  // The wedge and the tail for a draw b (with its value x) that the quick test of
  // its layer refused: the value, or nothing when the wedge rejects it.
  std::optional<double> beyondLayer(std::uint32_t b, double x, std::size_t& pos);
  double uniform(std::size_t& pos);
  // The 8 bytes at pos of block_, after taking the next block when pos is at the
  // end of this one (pos then starts again at 0); pos moves past them.
  const std::uint8_t* next8(std::size_t& pos) {
    if (pos == kSamplerBlockSize) {
      take(block_);
      pos = 0;
    }
    const std::uint8_t* p = block_.At(pos);
    pos += 8;
    return p;
  }
  // Read with the given form of the loop for coefficients that fit in words.
  using WordsLoop = void (GaussianSampler::*)(Poly& pol, std::size_t& pos);
  void read(Poly& pol, WordsLoop words);
  // The draws of every coefficient when they fit in words (sampler_gaussian.h):
  // the portable form, and the AVX2 form (sampler_avx2.cpp), whose fused
  // multiply-add is one instruction. The two give the same bits.
  void readWords(Poly& pol, std::size_t& pos);
  void readWordsAvx2(Poly& pol, std::size_t& pos);
  void readBig(Poly& pol, std::size_t& pos);

  DiscreteGaussian xe_;
  bool montgomery_;
  StreamBlock block_;
};

GaussianSampler NewGaussianSampler(std::shared_ptr<sampling::PRNG> prng, std::shared_ptr<const Ring> baseRing,
                                   DiscreteGaussian X, bool montgomery);

struct Ternary {
  double P = 0;  // density of non-zero coefficients
  int H = 0;     // Hamming weight
};

inline constexpr int ternarySamplerPrecision = 56;

inline const Error ErrInvalidTernaryDistribution =
    errors::New("invalid TernaryDistribution: at exactly one of (H, P) should be > 0");

// Coefficients in {0, 1, q-1} (or their Montgomery forms): exactly H non-zero at
// random positions, or each non-zero with probability P.
class TernarySampler final : public Sampler, private baseSampler {
 public:
  TernarySampler(const TernarySampler& other) = default;
  ~TernarySampler() override;

  std::unique_ptr<Sampler> AtLevel(int level) const override;
  void Read(Poly& pol) override;
  void ReadAndAdd(Poly& pol) override { readAndAdd(*this, pol); }
  Poly ReadNew() override;

  int HammingWeight() const { return hw_; }

 private:
  friend Result<TernarySampler> NewTernarySampler(std::shared_ptr<sampling::PRNG>, std::shared_ptr<const Ring>,
                                                  Ternary, bool);
  TernarySampler(std::shared_ptr<sampling::PRNG> prng, std::shared_ptr<const Ring> baseRing)
      : baseSampler(std::move(prng), std::move(baseRing)) {}

  void initializeMatrix(bool montgomery);
  void computeMatrixTernary(double p);
  void sampleSparse(Poly& pol);
  void sampleProba(Poly& pol);
  // One Knuth-Yao walk over the bits of work: (c, s) with c in {0, 1}.
  std::pair<int, int> kysampling(std::vector<std::uint8_t>& work, int& bit, std::size_t& byte);

  std::array<std::array<std::uint8_t, ternarySamplerPrecision - 1>, 2> matrixProba_{};
  std::vector<std::array<std::uint64_t, 3>> matrixValues_;
  double invDensity_ = 0;
  int hw_ = 0;
  bool sparse_ = false;
};

Result<TernarySampler> NewTernarySampler(std::shared_ptr<sampling::PRNG> prng, std::shared_ptr<const Ring> baseRing,
                                         Ternary X, bool montgomery);

// The 128-layer ziggurat for the standard normal distribution (Marsaglia and Tsang),
// built on first use in double precision, wn and fn rounded to single precision.
struct ZigguratTables {
  std::array<std::uint32_t, 128> kn;
  std::array<float, 128> wn, fn;
};
const ZigguratTables& Ziggurat();

inline constexpr double kZigguratR = 3.442619855899;
inline constexpr double kZigguratInvR = 0.29047645161474317;

}  // namespace zelo::ring
