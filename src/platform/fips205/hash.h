// The hash functions of SLH-DSA (FIPS 205, section 11) behind one interface: the
// SHAKE256 instantiation and the SHA2 instantiations of the three security
// categories. One object serves one key: it is built from PK.seed and keeps the
// state that every tweakable hash call starts from.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "base/bytes.h"
#include "platform/fips205/address.h"
#include "platform/fips205/fips205.h"

namespace zelo::fips205::detail {

inline constexpr unsigned kW = 16;  // Winternitz parameter: chains of 15 steps
inline constexpr unsigned kMaxN = 32;
inline constexpr unsigned kMaxLen = 2 * kMaxN + 3;
inline constexpr unsigned kMaxM = 49;
inline constexpr unsigned kMaxK = 35;

// A message given in pieces (M' = 0 || |ctx| || ctx || M is hashed without being
// put together).
using MessagePieces = std::span<const ByteView>;

// The chain numbers 0 to count-1 ordered by decreasing steps (ties in
// increasing order), so that the chains still running after any number of
// rounds are a prefix.
inline void LongestFirst(const std::uint8_t* steps, unsigned count, std::uint8_t* order) {
  unsigned first[kW + 1] = {};  // first[s]: where the chains of kW-1-s steps begin
  for (unsigned i = 0; i < count; ++i) ++first[kW - steps[i]];
  for (unsigned s = 1; s <= kW; ++s) first[s] += first[s - 1];
  for (unsigned i = 0; i < count; ++i) order[first[kW - 1 - steps[i]]++] = static_cast<std::uint8_t>(i);
}

class TweakableHash {
 public:
  explicit TweakableHash(const Params& params) : n_(params.n), m_(params.m) {}
  virtual ~TweakableHash() = default;

  // F, H and T_l keyed with PK.seed: in holds one, two or count strings of n bytes.
  // out may overlap in.
  virtual void F(const Address& adrs, const std::uint8_t* in, std::uint8_t* out) const = 0;
  virtual void H(const Address& adrs, const std::uint8_t* in, std::uint8_t* out) const = 0;
  virtual void T(const Address& adrs, const std::uint8_t* in, unsigned count, std::uint8_t* out) const = 0;
  // PRF(PK.seed, SK.seed, ADRS); leaves no copy of SK.seed or of the output behind.
  virtual void PRF(const Address& adrs, const std::uint8_t* sk_seed, std::uint8_t* out) const = 0;

  // Batches of independent calls, which an implementation may overlap or run
  // side by side: call i hashes with adrs[i] the i-th n-byte (FMany), 2n-byte
  // (HMany) string of in, or SK.seed (PRFMany), into out + i*n. out must not
  // overlap in.
  virtual void FMany(const Address* adrs, const std::uint8_t* in, std::uint8_t* out, unsigned count) const = 0;
  virtual void HMany(const Address* adrs, const std::uint8_t* in, std::uint8_t* out, unsigned count) const = 0;
  virtual void PRFMany(const Address* adrs, const std::uint8_t* sk_seed, std::uint8_t* out,
                       unsigned count) const = 0;

  // count WOTS+ chains at once: chain i (chain address i, the rest of adrs as
  // given) takes x[i], the value at step start[i], steps[i] applications of F
  // further, in place. start[i] + steps[i] <= 15.
  virtual void Chains(const Address& adrs, std::uint8_t* x, const std::uint8_t* start, const std::uint8_t* steps,
                      unsigned count) const = 0;

  // H_msg(R, PK.seed, PK.root, M): m bytes.
  virtual void HMsg(const std::uint8_t* r, const std::uint8_t* pk_root, MessagePieces message,
                    std::uint8_t* out) const = 0;
  // PRF_msg(SK.prf, opt_rand, M): n bytes.
  virtual void PRFMsg(const std::uint8_t* sk_prf, const std::uint8_t* opt_rand, MessagePieces message,
                      std::uint8_t* out) const = 0;

 protected:
  const unsigned n_;
  const unsigned m_;
};

// The hash functions of a parameter set for the key whose PK.seed is given.
std::unique_ptr<TweakableHash> NewShakeHash(const Params& params, const std::uint8_t* pk_seed);
std::unique_ptr<TweakableHash> NewSha2Hash(const Params& params, const std::uint8_t* pk_seed);

inline std::unique_ptr<TweakableHash> NewHash(const Params& params, const std::uint8_t* pk_seed) {
  return params.shake ? NewShakeHash(params, pk_seed) : NewSha2Hash(params, pk_seed);
}

}  // namespace zelo::fips205::detail
