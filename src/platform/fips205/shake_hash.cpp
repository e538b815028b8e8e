// The SHAKE instantiation of SLH-DSA's hash functions (FIPS 205, 11.1): every
// function is SHAKE256 of its inputs concatenated. The inputs of F, H and PRF
// (PK.seed || ADRS || at most 2n bytes) fit one block of the rate, so each of them
// is one permutation of a state built directly, starting from a copy of a state
// that already holds PK.seed and the final padding bit.
#include <cstring>

#include "platform/fips205/hash.h"
#include "platform/keccak/keccak.h"

namespace zelo::fips205::detail {
namespace {

constexpr std::uint8_t kShakeDomain = 0x1f;

class ShakeHash final : public TweakableHash {
 public:
  ShakeHash(const Params& params, const std::uint8_t* pk_seed) : n_(params.n), m_(params.m) {
    std::memcpy(pk_seed_, pk_seed, n_);
    auto* bytes = reinterpret_cast<std::uint8_t*>(seeded_);
    std::memcpy(bytes, pk_seed, n_);
    bytes[keccak::kRate256 - 1] = 0x80;
  }

  void F(const Address& adrs, const std::uint8_t* in, std::uint8_t* out) const override {
    std::uint64_t state[25];
    OneBlock(state, adrs, in, n_, out);
  }

  void H(const Address& adrs, const std::uint8_t* in, std::uint8_t* out) const override {
    std::uint64_t state[25];
    OneBlock(state, adrs, in, 2 * n_, out);
  }

  void T(const Address& adrs, const std::uint8_t* in, unsigned count, std::uint8_t* out) const override {
    keccak::Sponge sponge = keccak::NewShake256();
    sponge.Absorb(ByteView(pk_seed_, n_));
    sponge.Absorb(ByteView(adrs.data(), Address::kSize));
    sponge.Absorb(ByteView(in, std::size_t{count} * n_));
    sponge.Squeeze(std::span(out, n_));
  }

  void PRF(const Address& adrs, const std::uint8_t* sk_seed, std::uint8_t* out) const override {
    std::uint64_t state[25];
    OneBlock(state, adrs, sk_seed, n_, out);
    base::Wipe(state, sizeof state);
  }

  void Chains(const Address& adrs, std::uint8_t* x, const std::uint8_t* start, const std::uint8_t* steps,
              unsigned count) const override {
    std::uint64_t state[25];
    Address chain = adrs;
    for (unsigned i = 0; i < count; ++i) {
      chain.SetChain(i);
      std::uint8_t* value = x + i * n_;
      for (unsigned j = start[i]; j < start[i] + steps[i]; ++j) {
        chain.SetHash(j);
        OneBlock(state, chain, value, n_, value);
      }
    }
  }

  void HMsg(const std::uint8_t* r, const std::uint8_t* pk_root, MessagePieces message,
            std::uint8_t* out) const override {
    keccak::Sponge sponge = keccak::NewShake256();
    sponge.Absorb(ByteView(r, n_));
    sponge.Absorb(ByteView(pk_seed_, n_));
    sponge.Absorb(ByteView(pk_root, n_));
    for (ByteView piece : message) sponge.Absorb(piece);
    sponge.Squeeze(std::span(out, m_));
  }

  void PRFMsg(const std::uint8_t* sk_prf, const std::uint8_t* opt_rand, MessagePieces message,
              std::uint8_t* out) const override {
    keccak::Sponge sponge = keccak::NewShake256();  // wipes its state when it goes
    sponge.Absorb(ByteView(sk_prf, n_));
    sponge.Absorb(ByteView(opt_rand, n_));
    for (ByteView piece : message) sponge.Absorb(piece);
    sponge.Squeeze(std::span(out, n_));
  }

 private:
  // SHAKE256(PK.seed || ADRS || in) to n bytes; in_len <= 2n keeps the input and
  // its padding inside the first block. in and out may overlap.
  void OneBlock(std::uint64_t state[25], const Address& adrs, const std::uint8_t* in, std::size_t in_len,
                std::uint8_t* out) const {
    std::memcpy(state, seeded_, sizeof seeded_);
    auto* bytes = reinterpret_cast<std::uint8_t*>(state);
    std::memcpy(bytes + n_, adrs.data(), Address::kSize);
    std::memcpy(bytes + n_ + Address::kSize, in, in_len);
    bytes[n_ + Address::kSize + in_len] = kShakeDomain;
    keccak::Permute(state);
    std::memcpy(out, state, n_);
  }

  unsigned n_;
  unsigned m_;
  std::uint8_t pk_seed_[kMaxN];
  std::uint64_t seeded_[25] = {};
};

}  // namespace

std::unique_ptr<TweakableHash> NewShakeHash(const Params& params, const std::uint8_t* pk_seed) {
  return std::make_unique<ShakeHash>(params, pk_seed);
}

}  // namespace zelo::fips205::detail
