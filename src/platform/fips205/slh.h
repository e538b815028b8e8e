// The algorithms of FIPS 205 over one key's hash functions: WOTS+, XMSS, the
// hypertree and FORS, and the internal key generation, signing and verification
// (algorithms 5 to 20). Byte strings are raw pointers into buffers whose sizes the
// parameter set fixes; the callers in fips205.cpp check every length first.
#pragma once

#include <cstdint>

#include "platform/fips205/address.h"
#include "platform/fips205/hash.h"

namespace zelo::fips205::detail {

class Slh {
 public:
  Slh(const Params& params, const TweakableHash& hash) : p_(params), hash_(hash) {}

  // PK.root of slh_keygen_internal: the root of the top XMSS tree.
  void PublicRoot(const std::uint8_t* sk_seed, std::uint8_t* root) const;

  // slh_sign_internal: sig receives SignatureSize() bytes. sk is the encoded
  // secret key, opt_rand n bytes.
  void Sign(const std::uint8_t* sk, const std::uint8_t* opt_rand, MessagePieces message, std::uint8_t* sig) const;

  // slh_verify_internal for a signature of the right length.
  bool Verify(const std::uint8_t* pk, MessagePieces message, const std::uint8_t* sig) const;

 private:
  struct Digest {
    std::uint8_t md[kMaxM];  // the FORS message: the first ceil(k*a/8) bytes
    std::uint64_t idx_tree;
    std::uint32_t idx_leaf;
    Address fors_adrs;  // the FORS key's address: the tree, type FORS_TREE and the key pair idx_leaf
  };
  Digest SplitDigest(const std::uint8_t* digest) const;

  void WotsDigits(const std::uint8_t* msg, std::uint8_t* digits) const;
  void ChainSecrets(const Address& sk_adrs, const std::uint8_t* sk_seed, std::uint8_t* out) const;
  void WotsPkGen(const Address& adrs, std::uint32_t leaf, const std::uint8_t* sk_seed, std::uint8_t* pk) const;
  void WotsSign(const std::uint8_t* msg, const Address& adrs, std::uint32_t leaf, const std::uint8_t* sk_seed,
                std::uint8_t* sig) const;
  void WotsPkFromSig(const std::uint8_t* sig, const std::uint8_t* msg, const Address& adrs, std::uint32_t leaf,
                     std::uint8_t* pk) const;

  void XmssSign(const std::uint8_t* msg, std::uint32_t idx, const Address& adrs, const std::uint8_t* sk_seed,
                std::uint8_t* sig, std::uint8_t* root) const;
  void XmssPkFromSig(std::uint32_t idx, const std::uint8_t* sig, const std::uint8_t* msg, const Address& adrs,
                     std::uint8_t* root) const;

  void HtSign(const std::uint8_t* msg, const std::uint8_t* sk_seed, std::uint64_t idx_tree, std::uint32_t idx_leaf,
              std::uint8_t* sig) const;
  bool HtVerify(const std::uint8_t* msg, const std::uint8_t* sig, std::uint64_t idx_tree, std::uint32_t idx_leaf,
                const std::uint8_t* pk_root) const;

  void ForsIndices(const std::uint8_t* md, std::uint32_t* indices) const;
  void ForsSign(const std::uint8_t* md, const std::uint8_t* sk_seed, const Address& adrs, std::uint8_t* sig,
                std::uint8_t* pk) const;
  void ForsPkFromSig(const std::uint8_t* sig, const std::uint8_t* md, const Address& adrs, std::uint8_t* pk) const;

  void Climb(std::uint8_t* node, std::uint32_t index, const std::uint8_t* auth, unsigned height, Address& adrs) const;
  template <class Leaves>
  void TreeHash(unsigned height, std::uint32_t first, std::uint32_t target, std::uint8_t* auth, Address adrs,
                Leaves&& leaves, std::uint8_t* root) const;

  const Params& p_;
  const TweakableHash& hash_;
};

}  // namespace zelo::fips205::detail
