// The SHAKE instantiation of SLH-DSA's hash functions (FIPS 205, 11.1): every
// function is SHAKE256 of its inputs concatenated. The inputs of F, H and PRF
// (PK.seed || ADRS || at most 2n bytes) fit one block of the rate, so each of
// them is one permutation of a state built directly from a template that already
// holds PK.seed and the final padding bit. Independent calls (the chains of one
// WOTS+ key and their secret starting values, FORS leaves, the k FORS trees
// climbed side by side) go four at a time through the four-way permutation.
#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/fips205/hash.h"
#include "platform/keccak/keccak.h"

namespace zelo::fips205::detail {
namespace {

static_assert(std::endian::native == std::endian::little);

constexpr std::uint8_t kShakeDomain = 0x1f;
constexpr unsigned kLanes = 25;
constexpr unsigned kPadLane = keccak::kRate256 / 8 - 1;  // holds the final 0x80 in its top byte

std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// One lane of all four states.
inline void CopyRow(std::uint64_t* to, const std::uint64_t* from) { std::memcpy(to, from, 4 * sizeof *to); }

class ShakeHash final : public TweakableHash {
 public:
  ShakeHash(const Params& params, const std::uint8_t* pk_seed) : TweakableHash(params) {
    std::memcpy(pk_seed_, pk_seed, n_);
    for (unsigned i = 0; i < n_ / 8; ++i) seeded_[i] = Load64(pk_seed + 8 * i);
    seeded_[kPadLane] = std::uint64_t{0x80} << 56;
    for (unsigned i = 0; i < kLanes; ++i)
      for (unsigned j = 0; j < 4; ++j) seeded4_[i][j] = seeded_[i];
  }

  void F(const Address& adrs, const std::uint8_t* in, std::uint8_t* out) const override {
    std::uint64_t state[kLanes];
    OneBlock(state, adrs, in, n_, out);
  }

  void H(const Address& adrs, const std::uint8_t* in, std::uint8_t* out) const override {
    std::uint64_t state[kLanes];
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
    std::uint64_t state[kLanes];
    OneBlock(state, adrs, sk_seed, n_, out);
    base::Wipe(state, sizeof state);
  }

  void FMany(const Address* adrs, const std::uint8_t* in, std::uint8_t* out, unsigned count) const override {
    Many(adrs, in, n_, n_, out, count, false);
  }

  void HMany(const Address* adrs, const std::uint8_t* in, std::uint8_t* out, unsigned count) const override {
    Many(adrs, in, 2 * n_, 2 * n_, out, count, false);
  }

  void PRFMany(const Address* adrs, const std::uint8_t* sk_seed, std::uint8_t* out,
               unsigned count) const override {
    Many(adrs, sk_seed, 0, n_, out, count, true);
  }

  // The chains run four at a time, one step of each per four-way permutation,
  // and stay in the state between steps: a step's output lanes become the next
  // step's input lanes, and every other lane is rewritten from a template, so a
  // step costs little beyond the permutation. A column whose chain ends takes
  // the next one, longest first, so the columns stay busy; a chain left alone at
  // the end finishes on the single permutation.
  void Chains(const Address& adrs, std::uint8_t* x, const std::uint8_t* start, const std::uint8_t* steps,
              unsigned count) const override {
    const unsigned words = n_ / 8;
    const unsigned adrs_lane = words, in_lane = adrs_lane + Address::kSize / 8, domain_lane = in_lane + words;
    std::uint8_t order[kMaxLen];
    LongestFirst(steps, count, order);

    alignas(32) std::uint64_t lanes[kLanes][4];
    alignas(32) std::uint64_t shape[kLanes][4];  // the lanes that every step starts from
    std::memcpy(shape, seeded4_, sizeof shape);
    for (unsigned j = 0; j < 4; ++j) shape[domain_lane][j] ^= kShakeDomain;
    alignas(32) std::uint64_t adrs_lanes[Address::kSize / 8][4];
    unsigned column_chain[4], column_left[4];
    unsigned next = 0, busy = 0;
    // Starts the next chain in column j of the input lanes; false when none is left.
    auto begin = [&](unsigned j) {
      if (next == count || steps[order[next]] == 0) return false;
      const unsigned c = order[next++];
      Address a = adrs;
      a.SetChain(c);
      a.SetHash(start[c]);
      for (unsigned i = 0; i < Address::kSize / 8; ++i) adrs_lanes[i][j] = Load64(a.data() + 8 * i);
      for (unsigned i = 0; i < words; ++i) lanes[in_lane + i][j] = Load64(x + c * n_ + 8 * i);
      column_chain[j] = c;
      column_left[j] = steps[c];
      ++busy;
      return true;
    };
    for (unsigned j = 0; j < 4; ++j) {
      column_left[j] = 0;
      begin(j);
    }
    // The hash address is the top byte of the address's last lane.
    constexpr std::uint64_t kNextHash = std::uint64_t{1} << 56;
    while (busy > 1) {
      for (unsigned i = 0; i < adrs_lane; ++i) CopyRow(lanes[i], shape[i]);
      for (unsigned i = 0; i < Address::kSize / 8; ++i) CopyRow(lanes[adrs_lane + i], adrs_lanes[i]);
      for (unsigned i = domain_lane; i < kLanes; ++i) CopyRow(lanes[i], shape[i]);
      keccak::Permute4(lanes);
      for (unsigned i = 0; i < words; ++i) CopyRow(lanes[in_lane + i], lanes[i]);
      for (unsigned j = 0; j < 4; ++j) {
        adrs_lanes[Address::kSize / 8 - 1][j] += kNextHash;
        if (column_left[j] == 0 || --column_left[j] > 0) continue;
        for (unsigned i = 0; i < words; ++i) std::memcpy(x + column_chain[j] * n_ + 8 * i, &lanes[i][j], 8);
        --busy;
        begin(j);
      }
    }
    for (unsigned j = 0; j < 4; ++j) {
      if (column_left[j] == 0) continue;
      // The last chain: its value is in the input lanes, its address in adrs_lanes.
      std::uint8_t* value = x + column_chain[j] * n_;
      for (unsigned i = 0; i < words; ++i) std::memcpy(value + 8 * i, &lanes[in_lane + i][j], 8);
      Address a = adrs;
      a.SetChain(column_chain[j]);
      const unsigned hash = static_cast<unsigned>(adrs_lanes[Address::kSize / 8 - 1][j] >> 56);
      std::uint64_t state[kLanes];
      for (unsigned s = 0; s < column_left[j]; ++s) {
        a.SetHash(hash + s);
        OneBlock(state, a, value, n_, value);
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
  // SHAKE256(PK.seed || ADRS || in) to n bytes, in a caller's state; in_len <= 2n
  // keeps the input and its padding inside the first block. in and out may overlap.
  void OneBlock(std::uint64_t state[kLanes], const Address& adrs, const std::uint8_t* in, std::size_t in_len,
                std::uint8_t* out) const {
    std::memcpy(state, seeded_, sizeof seeded_);
    auto* bytes = reinterpret_cast<std::uint8_t*>(state);
    std::memcpy(bytes + n_, adrs.data(), Address::kSize);
    std::memcpy(bytes + n_ + Address::kSize, in, in_len);
    bytes[n_ + Address::kSize + in_len] ^= kShakeDomain;
    keccak::Permute(state);
    std::memcpy(out, state, n_);
  }

  // Up to four hashes at once: out[j] = SHAKE256(PK.seed || adrs[j] || in[j])
  // to n bytes for j < count, each input in_len bytes (n or 2n). n is a multiple
  // of 8, so every field starts on a lane; in[j] and out[j] may be the same buffer.
  void FourBlocks(std::uint64_t lanes[kLanes][4], const Address* adrs, const std::uint8_t* const* in,
                  std::size_t in_len, std::uint8_t* const* out, unsigned count) const {
    const unsigned adrs_lane = n_ / 8, in_lane = adrs_lane + Address::kSize / 8;
    const unsigned domain_lane = in_lane + static_cast<unsigned>(in_len / 8);
    for (unsigned i = 0; i < kLanes; ++i) CopyRow(lanes[i], seeded4_[i]);
    for (unsigned j = 0; j < count; ++j) {
      for (unsigned i = 0; i < Address::kSize / 8; ++i) lanes[adrs_lane + i][j] = Load64(adrs[j].data() + 8 * i);
      for (unsigned i = 0; i < in_len / 8; ++i) lanes[in_lane + i][j] = Load64(in[j] + 8 * i);
      lanes[domain_lane][j] ^= kShakeDomain;
    }
    keccak::Permute4(lanes);
    for (unsigned j = 0; j < count; ++j)
      for (unsigned i = 0; i < n_ / 8; ++i) std::memcpy(out[j] + 8 * i, &lanes[i][j], 8);
  }

  // count independent hashes, four at a time; input i at in + i*in_stride.
  void Many(const Address* adrs, const std::uint8_t* in, std::size_t in_stride, std::size_t in_len,
            std::uint8_t* out, unsigned count, bool secret) const {
    std::uint64_t lanes[kLanes][4];
    for (unsigned first = 0; first < count; first += 4) {
      const unsigned group = std::min(4u, count - first);
      const std::uint8_t* src[4];
      std::uint8_t* dst[4];
      for (unsigned j = 0; j < group; ++j) {
        src[j] = in + (first + j) * in_stride;
        dst[j] = out + (first + j) * n_;
      }
      FourBlocks(lanes, adrs + first, src, in_len, dst, group);
    }
    if (secret) base::Wipe(lanes, sizeof lanes);
  }

  std::uint8_t pk_seed_[kMaxN];
  std::uint64_t seeded_[kLanes] = {};
  std::uint64_t seeded4_[kLanes][4];
};

}  // namespace

std::unique_ptr<TweakableHash> NewShakeHash(const Params& params, const std::uint8_t* pk_seed) {
  return std::make_unique<ShakeHash>(params, pk_seed);
}

}  // namespace zelo::fips205::detail
