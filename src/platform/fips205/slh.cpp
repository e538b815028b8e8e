#include "platform/fips205/slh.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zelo::fips205::detail {
namespace {

constexpr unsigned kLeafBatch = 16;  // leaves made at a time, in one batch of hash calls
constexpr unsigned kMaxTreeHeight = 14;  // a of the 192s and 256s sets; XMSS trees are at most 9 high

constexpr std::array<std::uint8_t, kMaxLen> kChainStart{};
constexpr auto kFullChain = [] {
  std::array<std::uint8_t, kMaxLen> steps{};
  steps.fill(kW - 1);
  return steps;
}();

std::uint64_t ToInt(const std::uint8_t* bytes, unsigned count) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < count; ++i) v = v << 8 | bytes[i];
  return v;
}

// x mod 2^bits for bits <= 64.
std::uint64_t LowBits(std::uint64_t x, unsigned bits) { return bits >= 64 ? x : x & ((std::uint64_t{1} << bits) - 1); }

unsigned CeilDiv8(unsigned bits) { return (bits + 7) / 8; }

}  // namespace

// Algorithm 19, lines 7-13 (and Algorithm 20, lines 8-14).
Slh::Digest Slh::SplitDigest(const std::uint8_t* digest) const {
  const unsigned md_len = CeilDiv8(p_.k * p_.a);
  const unsigned tree_bits = p_.h - p_.hp;
  const unsigned tree_len = CeilDiv8(tree_bits);
  Digest d;
  std::memcpy(d.md, digest, md_len);
  d.idx_tree = LowBits(ToInt(digest + md_len, tree_len), tree_bits);
  d.idx_leaf = static_cast<std::uint32_t>(LowBits(ToInt(digest + md_len + tree_len, CeilDiv8(p_.hp)), p_.hp));
  d.fors_adrs.SetTree(d.idx_tree);
  d.fors_adrs.SetTypeAndClear(Address::kForsTree);
  d.fors_adrs.SetKeyPair(d.idx_leaf);
  return d;
}

// base_2b(msg, 4, 2n) followed by the checksum's three base-16 digits
// (Algorithm 7, lines 1-9).
void Slh::WotsDigits(const std::uint8_t* msg, std::uint8_t* digits) const {
  unsigned csum = 0;
  for (unsigned i = 0; i < p_.n; ++i) {
    digits[2 * i] = msg[i] >> 4;
    digits[2 * i + 1] = msg[i] & 15;
    csum += 2 * (kW - 1) - digits[2 * i] - digits[2 * i + 1];
  }
  // The checksum shifted left by 4 bits and read as the first three digits of two bytes.
  digits[2 * p_.n] = (csum >> 8) & 15;
  digits[2 * p_.n + 1] = (csum >> 4) & 15;
  digits[2 * p_.n + 2] = csum & 15;
}

// The secret starting values of one WOTS+ key's chains (Algorithm 6, lines
// 5-7): PRF for each chain address of sk_adrs (type WOTS_PRF and key pair set).
void Slh::ChainSecrets(const Address& sk_adrs, const std::uint8_t* sk_seed, std::uint8_t* out) const {
  Address chains[kMaxLen];
  for (unsigned i = 0; i < p_.len(); ++i) {
    chains[i] = sk_adrs;
    chains[i].SetChain(i);
  }
  hash_.PRFMany(chains, sk_seed, out, p_.len());
}

// Algorithm 6: adrs carries the layer and tree.
void Slh::WotsPkGen(const Address& adrs, std::uint32_t leaf, const std::uint8_t* sk_seed, std::uint8_t* pk) const {
  const unsigned len = p_.len();
  Address sk_adrs = adrs;
  sk_adrs.SetTypeAndClear(Address::kWotsPrf);
  sk_adrs.SetKeyPair(leaf);
  std::uint8_t chains[kMaxLen * kMaxN];
  ChainSecrets(sk_adrs, sk_seed, chains);
  Address chain_adrs = adrs;
  chain_adrs.SetTypeAndClear(Address::kWotsHash);
  chain_adrs.SetKeyPair(leaf);
  hash_.Chains(chain_adrs, chains, kChainStart.data(), kFullChain.data(), len);
  Address pk_adrs = adrs;
  pk_adrs.SetTypeAndClear(Address::kWotsPk);
  pk_adrs.SetKeyPair(leaf);
  hash_.T(pk_adrs, chains, len, pk);
}

// Algorithm 7.
void Slh::WotsSign(const std::uint8_t* msg, const Address& adrs, std::uint32_t leaf, const std::uint8_t* sk_seed,
                   std::uint8_t* sig) const {
  const unsigned len = p_.len();
  std::uint8_t digits[kMaxLen];
  WotsDigits(msg, digits);
  Address sk_adrs = adrs;
  sk_adrs.SetTypeAndClear(Address::kWotsPrf);
  sk_adrs.SetKeyPair(leaf);
  ChainSecrets(sk_adrs, sk_seed, sig);
  Address chain_adrs = adrs;
  chain_adrs.SetTypeAndClear(Address::kWotsHash);
  chain_adrs.SetKeyPair(leaf);
  hash_.Chains(chain_adrs, sig, kChainStart.data(), digits, len);
}

// Algorithm 8.
void Slh::WotsPkFromSig(const std::uint8_t* sig, const std::uint8_t* msg, const Address& adrs, std::uint32_t leaf,
                        std::uint8_t* pk) const {
  const unsigned n = p_.n, len = p_.len();
  std::uint8_t digits[kMaxLen], steps[kMaxLen];
  WotsDigits(msg, digits);
  for (unsigned i = 0; i < len; ++i) steps[i] = static_cast<std::uint8_t>(kW - 1 - digits[i]);
  std::uint8_t chains[kMaxLen * kMaxN];
  std::memcpy(chains, sig, std::size_t{len} * n);
  Address chain_adrs = adrs;
  chain_adrs.SetTypeAndClear(Address::kWotsHash);
  chain_adrs.SetKeyPair(leaf);
  hash_.Chains(chain_adrs, chains, digits, steps, len);
  Address pk_adrs = adrs;
  pk_adrs.SetTypeAndClear(Address::kWotsPk);
  pk_adrs.SetKeyPair(leaf);
  hash_.T(pk_adrs, chains, len, pk);
}

// The root of a Merkle tree of the given height whose leaves are made by
// leaves(first + l, count, out) for runs of consecutive positions l, built with
// one pending left sibling per height; with auth, also the authentication path
// of leaf target (0 <= target < 2^height). The node at height j and position i
// is hashed with tree height j and tree index (first >> j) + i in adrs, which
// carries the type (and the key pair for FORS). This gives xmss_node
// (Algorithm 9) and fors_node (Algorithm 15) for every node of the tree in one
// pass, with the auth paths of Algorithms 10 and 16.
template <class Leaves>
void Slh::TreeHash(unsigned height, std::uint32_t first, std::uint32_t target, std::uint8_t* auth, Address adrs,
                   Leaves&& leaves, std::uint8_t* root) const {
  const unsigned n = p_.n;
  const std::uint32_t width = std::uint32_t{1} << height;
  std::uint8_t pending[kMaxTreeHeight][kMaxN];
  std::uint8_t pair[2 * kMaxN];  // left || right child; the newest node is always the right half
  std::uint8_t* node = pair + n;
  std::uint8_t batch[kLeafBatch * kMaxN];
  for (std::uint32_t l0 = 0; l0 < width; l0 += kLeafBatch) {
    const unsigned count = std::min<std::uint32_t>(kLeafBatch, width - l0);
    leaves(first + l0, count, batch);
    for (unsigned b = 0; b < count; ++b) {
      std::memcpy(node, batch + b * n, n);
      std::uint32_t i = l0 + b;
      for (unsigned j = 0; j < height; ++j, i >>= 1) {
        if (auth && i == ((target >> j) ^ 1)) std::memcpy(auth + j * n, node, n);
        if ((i & 1) == 0) {
          std::memcpy(pending[j], node, n);
          break;
        }
        std::memcpy(pair, pending[j], n);
        adrs.SetTreeHeight(j + 1);
        adrs.SetTreeIndex((first >> (j + 1)) + (i >> 1));
        hash_.H(adrs, pair, node);
      }
    }
  }
  std::memcpy(root, node, n);
}

// The path from a node to the root of its tree (Algorithm 11, lines 6-15, and
// Algorithm 17, lines 9-19): node, at position index of height 0, is hashed with
// each of the height nodes of auth in turn, on the side that the index's bits
// give, into the root. adrs carries the type (and key pair).
void Slh::Climb(std::uint8_t* node, std::uint32_t index, const std::uint8_t* auth, unsigned height,
                Address& adrs) const {
  const unsigned n = p_.n;
  std::uint8_t pair[2 * kMaxN];
  for (unsigned j = 0; j < height; ++j) {
    adrs.SetTreeHeight(j + 1);
    adrs.SetTreeIndex(index >> (j + 1));
    bool left = ((index >> j) & 1) == 0;
    std::memcpy(left ? pair : pair + n, node, n);
    std::memcpy(left ? pair + n : pair, auth + j * n, n);
    hash_.H(adrs, pair, node);
  }
}

// Algorithm 10, with the tree's root as a second result: adrs carries the layer
// and tree. msg may be the same buffer as root.
void Slh::XmssSign(const std::uint8_t* msg, std::uint32_t idx, const Address& adrs, const std::uint8_t* sk_seed,
                   std::uint8_t* sig, std::uint8_t* root) const {
  WotsSign(msg, adrs, idx, sk_seed, sig);
  Address tree = adrs;
  tree.SetTypeAndClear(Address::kTree);
  auto leaves = [&](std::uint32_t i, unsigned count, std::uint8_t* out) {
    for (unsigned b = 0; b < count; ++b) WotsPkGen(adrs, i + b, sk_seed, out + b * p_.n);
  };
  TreeHash(p_.hp, 0, idx, sig + p_.len() * p_.n, tree, leaves, root);
}

// Algorithm 11. msg may be the same buffer as root.
void Slh::XmssPkFromSig(std::uint32_t idx, const std::uint8_t* sig, const std::uint8_t* msg, const Address& adrs,
                        std::uint8_t* root) const {
  std::uint8_t node[kMaxN];
  WotsPkFromSig(sig, msg, adrs, idx, node);
  Address tree = adrs;
  tree.SetTypeAndClear(Address::kTree);
  Climb(node, idx, sig + p_.len() * p_.n, p_.hp, tree);
  std::memcpy(root, node, p_.n);
}

// Algorithm 12.
void Slh::HtSign(const std::uint8_t* msg, const std::uint8_t* sk_seed, std::uint64_t idx_tree,
                 std::uint32_t idx_leaf, std::uint8_t* sig) const {
  const std::size_t layer_size = std::size_t{p_.len() + p_.hp} * p_.n;
  std::uint8_t root[kMaxN];
  std::memcpy(root, msg, p_.n);
  Address adrs;
  for (unsigned j = 0; j < p_.d; ++j) {
    adrs.SetLayer(j);
    adrs.SetTree(idx_tree);
    XmssSign(root, idx_leaf, adrs, sk_seed, sig + j * layer_size, root);
    idx_leaf = static_cast<std::uint32_t>(LowBits(idx_tree, p_.hp));
    idx_tree >>= p_.hp;
  }
}

// Algorithm 13.
bool Slh::HtVerify(const std::uint8_t* msg, const std::uint8_t* sig, std::uint64_t idx_tree, std::uint32_t idx_leaf,
                   const std::uint8_t* pk_root) const {
  const std::size_t layer_size = std::size_t{p_.len() + p_.hp} * p_.n;
  std::uint8_t node[kMaxN];
  std::memcpy(node, msg, p_.n);
  Address adrs;
  for (unsigned j = 0; j < p_.d; ++j) {
    adrs.SetLayer(j);
    adrs.SetTree(idx_tree);
    XmssPkFromSig(idx_leaf, sig + j * layer_size, node, adrs, node);
    idx_leaf = static_cast<std::uint32_t>(LowBits(idx_tree, p_.hp));
    idx_tree >>= p_.hp;
  }
  return std::memcmp(node, pk_root, p_.n) == 0;
}

// base_2b(md, a, k) (Algorithm 4).
void Slh::ForsIndices(const std::uint8_t* md, std::uint32_t* indices) const {
  std::uint32_t total = 0;
  unsigned bits = 0, in = 0;
  for (unsigned i = 0; i < p_.k; ++i) {
    while (bits < p_.a) {
      total = total << 8 | md[in++];
      bits += 8;
    }
    bits -= p_.a;
    indices[i] = (total >> bits) & ((1u << p_.a) - 1);
    total &= (1u << bits) - 1;
  }
}

// Algorithm 16, with the FORS public key (Algorithm 17 on the signature just
// made) from the roots that the signing computes anyway. adrs carries the tree
// address, type FORS_TREE and the key pair.
void Slh::ForsSign(const std::uint8_t* md, const std::uint8_t* sk_seed, const Address& adrs, std::uint8_t* sig,
                   std::uint8_t* pk) const {
  const unsigned n = p_.n, a = p_.a;
  std::uint32_t indices[kMaxK];
  ForsIndices(md, indices);
  std::uint8_t roots[kMaxK * kMaxN];
  for (unsigned i = 0; i < p_.k; ++i) {
    std::uint8_t* tree_sig = sig + i * (a + 1) * n;  // the revealed secret, then the auth path
    const std::uint32_t first = i << a;
    const std::uint32_t revealed = first + indices[i];
    // fors_skGen (Algorithm 14) and the leaves of fors_node.
    auto leaves = [&](std::uint32_t index, unsigned count, std::uint8_t* out) {
      Address sk_adrs[kLeafBatch], leaf_adrs[kLeafBatch];
      for (unsigned b = 0; b < count; ++b) {
        sk_adrs[b] = adrs;
        sk_adrs[b].SetTypeAndClear(Address::kForsPrf);
        sk_adrs[b].SetKeyPair(adrs.KeyPair());
        sk_adrs[b].SetTreeIndex(index + b);
        leaf_adrs[b] = adrs;
        leaf_adrs[b].SetTreeHeight(0);
        leaf_adrs[b].SetTreeIndex(index + b);
      }
      std::uint8_t secrets[kLeafBatch * kMaxN];
      hash_.PRFMany(sk_adrs, sk_seed, secrets, count);
      if (revealed - index < count) std::memcpy(tree_sig, secrets + (revealed - index) * n, n);
      hash_.FMany(leaf_adrs, secrets, out, count);
      base::Wipe(secrets, sizeof secrets);
    };
    TreeHash(a, first, indices[i], tree_sig + n, adrs, leaves, roots + i * n);
  }
  Address roots_adrs = adrs;
  roots_adrs.SetTypeAndClear(Address::kForsRoots);
  roots_adrs.SetKeyPair(adrs.KeyPair());
  hash_.T(roots_adrs, roots, p_.k, pk);
}

// Algorithm 17, with the k trees climbed side by side: each level is one batch
// of independent hashes.
void Slh::ForsPkFromSig(const std::uint8_t* sig, const std::uint8_t* md, const Address& adrs,
                        std::uint8_t* pk) const {
  const unsigned n = p_.n, a = p_.a, k = p_.k;
  std::uint32_t indices[kMaxK];
  ForsIndices(md, indices);
  Address node_adrs[kMaxK];
  std::uint8_t nodes[kMaxK * kMaxN];      // the roots in the end
  std::uint8_t pairs[kMaxK * 2 * kMaxN];  // the secrets first, then each level's children
  for (unsigned i = 0; i < k; ++i) {
    indices[i] += i << a;  // the leaf's index among all the FORS leaves
    node_adrs[i] = adrs;
    node_adrs[i].SetTreeHeight(0);
    node_adrs[i].SetTreeIndex(indices[i]);
    std::memcpy(pairs + i * n, sig + i * (a + 1) * n, n);
  }
  hash_.FMany(node_adrs, pairs, nodes, k);
  for (unsigned j = 0; j < a; ++j) {
    for (unsigned i = 0; i < k; ++i) {
      node_adrs[i].SetTreeHeight(j + 1);
      node_adrs[i].SetTreeIndex(indices[i] >> (j + 1));
      const std::uint8_t* auth = sig + i * (a + 1) * n + (j + 1) * n;
      const bool left = ((indices[i] >> j) & 1) == 0;
      std::uint8_t* pair = pairs + i * 2 * n;
      std::memcpy(left ? pair : pair + n, nodes + i * n, n);
      std::memcpy(left ? pair + n : pair, auth, n);
    }
    hash_.HMany(node_adrs, pairs, nodes, k);
  }
  Address roots_adrs = adrs;
  roots_adrs.SetTypeAndClear(Address::kForsRoots);
  roots_adrs.SetKeyPair(adrs.KeyPair());
  hash_.T(roots_adrs, nodes, k, pk);
}

// Algorithm 18, line 3.
void Slh::PublicRoot(const std::uint8_t* sk_seed, std::uint8_t* root) const {
  Address adrs;
  adrs.SetLayer(p_.d - 1);
  Address tree = adrs;
  tree.SetTypeAndClear(Address::kTree);
  auto leaves = [&](std::uint32_t i, unsigned count, std::uint8_t* out) {
    for (unsigned b = 0; b < count; ++b) WotsPkGen(adrs, i + b, sk_seed, out + b * p_.n);
  };
  TreeHash(p_.hp, 0, 0, nullptr, tree, leaves, root);
}

// Algorithm 19.
void Slh::Sign(const std::uint8_t* sk, const std::uint8_t* opt_rand, MessagePieces message,
               std::uint8_t* sig) const {
  const unsigned n = p_.n;
  const std::uint8_t* sk_seed = sk;
  const std::uint8_t* sk_prf = sk + n;
  const std::uint8_t* pk_root = sk + 3 * n;
  std::uint8_t* r = sig;
  hash_.PRFMsg(sk_prf, opt_rand, message, r);
  std::uint8_t digest[kMaxM];
  hash_.HMsg(r, pk_root, message, digest);
  Digest d = SplitDigest(digest);
  std::uint8_t pk_fors[kMaxN];
  std::uint8_t* sig_fors = sig + n;
  ForsSign(d.md, sk_seed, d.fors_adrs, sig_fors, pk_fors);
  HtSign(pk_fors, sk_seed, d.idx_tree, d.idx_leaf, sig_fors + p_.k * (p_.a + 1) * n);
}

// Algorithm 20 after its length check.
bool Slh::Verify(const std::uint8_t* pk, MessagePieces message, const std::uint8_t* sig) const {
  const unsigned n = p_.n;
  const std::uint8_t* pk_root = pk + n;
  const std::uint8_t* r = sig;
  const std::uint8_t* sig_fors = sig + n;
  std::uint8_t digest[kMaxM];
  hash_.HMsg(r, pk_root, message, digest);
  Digest d = SplitDigest(digest);
  std::uint8_t pk_fors[kMaxN];
  ForsPkFromSig(sig_fors, d.md, d.fors_adrs, pk_fors);
  return HtVerify(pk_fors, sig_fors + p_.k * (p_.a + 1) * n, d.idx_tree, d.idx_leaf, pk_root);
}

}  // namespace zelo::fips205::detail
