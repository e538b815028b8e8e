/*
 * Deals a complete key set from one dealer key: a public matrix A, a rounded vector A*s + e,
 * shares of s, and per-party seeds and pairwise MAC keys. The shares, seeds and MAC keys consume
 * one process-wide buffer in sequence, so reordering the draws changes the dealing that a given
 * key produces. K and Threshold must be set before Gen runs.
 */
#include <fmt/format.h>

#include "lattice/utils/sampling/prng.h"
#include "nimbrel/primitives/primitives.h"
#include "nimbrel/sign/sign.h"
#include "nimbrel/utils/dealer.h"

namespace zelo::nimbrel::sign {

namespace {

// Label of the key of the dealer's secret stream: the public matrix A is drawn from
// the stream of the dealer key itself, so the secret s and error e come from a
// stream under a key of their own.
constexpr std::string_view dealerSecretTag = "nimbrel.dealer.secret-stream.v1";

}  // namespace

// The deleter wipes the seeds when the last owner lets go. Casting const away is valid because the
// table was allocated non-const.
std::shared_ptr<const SeedTable> NewSeedTable(SeedTable seeds) {
  return std::shared_ptr<const SeedTable>(new SeedTable(std::move(seeds)), [](const SeedTable* t) {
    auto* table = const_cast<SeedTable*>(t);
    for (auto& [i, row] : *table)
      for (Bytes& seed : row) base::Wipe(seed);
    delete table;
  });
}

// The seeds are not wiped here, since their table may have other owners and its deleter does it.
Dealing::~Dealing() {
  for (auto& [i, share] : skShares) utils::Wipe(share);
  for (auto& [i, keys] : MACKeys)
    for (auto& [j, key] : keys) base::Wipe(key);
}

// An upper bound for 1 <= t <= n. For n = 3 it counts 6 MAC keys, while Gen draws 3, one per pair.
std::size_t DealerBufferSize(const ring::Ring& r, int n) {
  const auto parties = static_cast<std::size_t>(n);
  const std::size_t shareDraws = static_cast<std::size_t>(r.N()) * N * (parties - 1);
  const std::size_t seeds = parties * parties, macKeys = parties * (parties - 1);
  return shareDraws * utils::RandomIntSize(r.Modulus()) + (seeds + macKeys) * KeySize;
}

Dealing Gen(const utils::RingRef& ringRef, const ring::Ring& r_xi, ring::UniformSampler& uniformSampler,
            ByteView trustedDealerKey, std::span<const ring::Poly> lagrangeCoefficients) {
  const ring::Ring& r = *ringRef;
  const int n = K, t = Threshold;
  Dealing out;
  out.A = utils::SamplePolyMatrix(r, M, N, uniformSampler, true, true);

  utils::PrecomputeRandomness(DealerBufferSize(r, n), trustedDealerKey);

  Bytes secretKey = hash::defaultSuite.PRF(trustedDealerKey, base::AsBytes(dealerSecretTag), KeySize);
  auto secretStream = sampling::NewKeyedPRNG(secretKey);
  base::Wipe(secretKey);
  if (!secretStream) errors::Stop(fmt::format("nimbrel/sign: dealer stream: {}", secretStream.error()));
  ring::GaussianSampler gaussian(*secretStream, ringRef, ring::DiscreteGaussian{sigmaE, boundE}, false);

  // Kept in coefficient form for the split; s and its shares are converted to NTT form afterwards.
  PolyVector s = utils::SamplePolyVector(r, N, gaussian, false, false);
  out.skShares = primitives::ShamirSecretSharing(r, s, t, lagrangeCoefficients);
  for (auto& [i, share] : out.skShares) utils::ConvertVectorToNTT(r, share);
  utils::ConvertVectorToNTT(r, s);
  PolyVector e = utils::SamplePolyVector(r, M, gaussian, true, true);

  PolyVector b = utils::InitializeVector(r, M);
  utils::MatrixVectorMul(r, out.A, s, b);
  utils::VectorAdd(r, b, e, b);
  utils::ConvertVectorFromNTT(r, b);
  out.bTilde = utils::RoundVector(r, r_xi, b, Xi);
  utils::Wipe(s);
  utils::Wipe(e);
  utils::Wipe(b);

  // Seeds and MAC keys follow the shares in the dealer buffer, 32 bytes at a time.
  SeedTable seeds;
  // Gives party 0 an entry even when n is 1 and no pair exists.
  out.MACKeys[0];
  for (int i = 0; i < n; ++i) {
    std::vector<Bytes>& row = seeds[i];
    for (int j = 0; j < n; ++j) {
      // For n = 3 the draws run seed 00, seed 01, key 01, seed 02, key 02, seed 10, seed 11, seed
      // 12, key 12, then the seeds of party 2.
      row.push_back(utils::GetRandomBytes(KeySize));
      if (j == i) continue;
      out.MACKeys[j];
      if (out.MACKeys[i].contains(j) || out.MACKeys[j].contains(i)) continue;
      Bytes key = utils::GetRandomBytes(KeySize);
      // Copied first and moved second; the other order would store an empty key.
      out.MACKeys[j][i] = key;
      out.MACKeys[i][j] = std::move(key);
    }
  }
  out.seeds = NewSeedTable(std::move(seeds));
  utils::WipeRandomness();
  return out;
}

}  // namespace zelo::nimbrel::sign
