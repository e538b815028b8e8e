/*
 * Recovers senders from stored signature values and turns fresh 65-byte signatures into the values
 * a transaction stores. Recovery in every signer here ends in RecoverPlain, which takes V as 27 or
 * 28, so the schemes differ in the hash they sign and in the offset they take off V. The
 * fork-based signer passes legacy transactions to an older signer and handles typed ones itself.
 * SignTx hashes, signs and stores in that order, and the free Sender puts the transaction's cache
 * in front of recovery.
 */
#include "chainapi/core/types/signer.h"

#include <typeinfo>

#include <fmt/format.h>

#include "chainapi/core/types/hashing.h"
#include "crypto/secp256k1/secp256k1.h"
#include "chainapi/core/types/rlp_fields.h"

namespace zelo::types {

namespace {

big::Int FromBytes(ByteView b) {
  big::Int out;
  // Order 1 with one-byte words reads the bytes as big-endian, so 01 00 gives 256. An empty view
  // leaves the default 0.
  if (!b.empty()) mpz_import(out.get_mpz_t(), b.size(), 1, 1, 0, 0, b.data());
  return out;
}

std::string Decimal(const big::Int& v) { return v.get_str(10); }

// The 65-byte signature r ‖ s ‖ (v − 27) of the given values and hash, then the
// public key it recovers and that key's address.
Result<common::Address> RecoverPlain(const common::Hash& sighash, const big::Int& R, const big::Int& S,
                                     const big::Int& Vb, bool homestead) {
  // This check must precede the narrowing below: get_ui drops the sign, and cutting to 8 bits
  // would let 283 pass as 27. A V under 27 wraps instead (0 becomes 229) and is left to
  // ValidateSignatureValues.
  if (Vb < 0 || Vb > 255) return std::unexpected(ErrInvalidSig);
  std::uint8_t v = static_cast<std::uint8_t>(Vb.get_ui() - 27);
  if (!crypto::ValidateSignatureValues(v, R, S, homestead)) return std::unexpected(ErrInvalidSig);
  base::Bytes sig(crypto::SignatureLength);
  big::ReadBits(R, std::span(sig).subspan(0, 32));
  big::ReadBits(S, std::span(sig).subspan(32, 32));
  sig[64] = v;
  auto pub = secp256k1::RecoverPubkey(sighash.bytes, sig);
  if (!pub) return std::unexpected(pub.error());
  // The address comes from the 64 coordinate bytes, so the key has to be in uncompressed form,
  // marked by a leading 4. The marker itself is not hashed.
  if (pub->empty() || (*pub)[0] != 4) return std::unexpected(errors::New("invalid public key"));
  common::Address addr;
  auto digest = crypto::Keccak256(ByteView(*pub).subspan(1));
  // Of the 32-byte digest, bytes 12 to 31 are the 20 address bytes.
  std::copy(digest.begin() + 12, digest.end(), addr.bytes.begin());
  return addr;
}

}  // namespace

types::SignatureValues decodeSignature(ByteView sig) {
  if (sig.size() != crypto::SignatureLength) {
    errors::Stop(fmt::format("wrong size for signature: got {}, want {}", sig.size(), crypto::SignatureLength));
  }
  // The sum is cut to 8 bits before it is widened: a last byte of 1 gives 28, and 230 gives 1.
  // Signers that store another V overwrite this one.
  return {FromBytes(sig.subspan(0, 32)), FromBytes(sig.subspan(32, 32)),
          big::Int(static_cast<unsigned>(static_cast<std::uint8_t>(sig[64] + 27)))};
}

// Frontier and Homestead.

bool FrontierSigner::Equal(const Signer& other) const { return typeid(other) == typeid(FrontierSigner); }
// Exact types are compared because HomesteadSigner derives from FrontierSigner: a cast to the base
// would accept both, and the sender cache could then give one signer's answer to the other.
bool HomesteadSigner::Equal(const Signer& other) const { return typeid(other) == typeid(HomesteadSigner); }

Result<common::Hash> FrontierSigner::Hash(const Transaction& tx) const {
  const TxData& d = tx.inner();
  // No chain id enters the list, so a signature over this hash is not tied to one chain.
  return rlpHash([&](rlp::EncoderBuffer& w) {
    return PutList(w, d.nonce(), d.gasPrice(), d.gas(), d.to(), d.value(), d.data());
  });
}

Result<common::Address> FrontierSigner::Sender(const Transaction& tx) const {
  if (tx.Type() != LegacyTxType) return std::unexpected(ErrTxTypeNotSupported);
  RawSignature raw = tx.RawSignatureValues();
  auto h = Hash(tx);
  if (!h) return std::unexpected(h.error());
  // HomesteadSigner inherits this method, so the object's dynamic type picks the flag for the
  // signature check. Absent values count as 0.
  return RecoverPlain(*h, raw.R.value_or(0), raw.S.value_or(0), raw.V.value_or(0),
                      typeid(*this) == typeid(HomesteadSigner));
}

Result<types::SignatureValues> FrontierSigner::SignatureValues(const Transaction& tx, ByteView sig) const {
  if (tx.Type() != LegacyTxType) return std::unexpected(ErrTxTypeNotSupported);
  return decodeSignature(sig);
}

// EIP-155.

EIP155Signer::EIP155Signer(const std::optional<big::Int>& chainId)
    : chainId_(chainId.value_or(0)), chainIdMul_(2 * chainId_) {}

EIP155Signer NewEIP155Signer(const std::optional<big::Int>& chainId) { return EIP155Signer(chainId); }

bool EIP155Signer::Equal(const Signer& other) const {
  auto* o = dynamic_cast<const EIP155Signer*>(&other);
  // The doubled id is derived from chainId_ and needs no comparison. Signers built from an absent
  // id and from 0 are equal.
  return o != nullptr && o->chainId_ == chainId_;
}

Result<common::Hash> EIP155Signer::Hash(const Transaction& tx) const { return tx.inner().sigHash(chainId_); }

Result<common::Address> EIP155Signer::Sender(const Transaction& tx) const {
  if (tx.Type() != LegacyTxType) return std::unexpected(ErrTxTypeNotSupported);
  // This must come before the chain id check: a V of 27 or 28 implies chain id 0, which a signer
  // for chain 1 would refuse. Such signatures cover the shorter hash without a chain id.
  if (!tx.Protected()) return HomesteadSigner().Sender(tx);
  if (tx.ChainId() != chainId_) {
    return std::unexpected(errors::Wrap(
        ErrInvalidChainId,
        fmt::format("{}: have {} want {}", ErrInvalidChainId.Message(), Decimal(tx.ChainId()), Decimal(chainId_))));
  }
  RawSignature raw = tx.RawSignatureValues();
  // Brings V back to 27 or 28: for chain id 1, 37 − 2 − 8 = 27.
  big::Int V = raw.V.value_or(0) - chainIdMul_ - 8;
  auto h = Hash(tx);
  if (!h) return std::unexpected(h.error());
  return RecoverPlain(*h, raw.R.value_or(0), raw.S.value_or(0), V, true);
}

Result<types::SignatureValues> EIP155Signer::SignatureValues(const Transaction& tx, ByteView sig) const {
  if (tx.Type() != LegacyTxType) return std::unexpected(ErrTxTypeNotSupported);
  types::SignatureValues out = decodeSignature(sig);
  if (chainId_ != 0) {
    // Replaces the V set by decodeSignature. Only the small part is cut to 8 bits, so big chain
    // ids survive: recovery id 1 on chain 31337 gives 36 + 62674 = 62710.
    out.V = big::Int(static_cast<unsigned>(static_cast<std::uint8_t>(sig[64] + 35))) + chainIdMul_;
  }
  return out;
}

// The modern signer.

Result<SignerPtr> newModernSigner(const big::Int& chainID, forks::Fork fork) {
  if (chainID <= 0) return std::unexpected(errors::Errorf("invalid chainID {}", Decimal(chainID)));
  // The constructor is private, which std::make_shared could not reach; this function is a friend
  // and calls new itself.
  auto s = std::shared_ptr<modernSigner>(new modernSigner());
  s->chainID_ = chainID;
  // Tested from the latest fork down, so the first match wins. This relies on fork values growing
  // with time.
  if (fork >= forks::SpuriousDragon) {
    s->legacy_ = std::make_shared<EIP155Signer>(chainID);
  } else if (fork >= forks::Homestead) {
    s->legacy_ = std::make_shared<HomesteadSigner>();
  } else {
    s->legacy_ = std::make_shared<FrontierSigner>();
  }
  // One bit per kind over two words: kind 3 is bit 3 of the first word, kind 66 would be bit 2 of
  // the second.
  auto enable = [&](std::uint8_t kind) { s->txtypes_[kind / 64] |= std::uint64_t{1} << (kind % 64); };
  enable(LegacyTxType);
  if (fork >= forks::Berlin) enable(AccessListTxType);
  if (fork >= forks::London) enable(DynamicFeeTxType);
  if (fork >= forks::Cancun) enable(BlobTxType);
  if (fork >= forks::Prague) enable(SetCodeTxType);
  return s;
}

Result<SignerPtr> LatestSignerForChainID(const std::optional<big::Int>& chainID) {
  // HomesteadSigner refuses typed kinds, so without a chain id only legacy transactions can be
  // signed.
  if (!chainID) return std::make_shared<HomesteadSigner>();
  return newModernSigner(*chainID, forks::Prague);
}

bool modernSigner::Equal(const Signer& other) const {
  auto* o = dynamic_cast<const modernSigner*>(&other);
  return o != nullptr && o->chainID_ == chainID_ && o->txtypes_[0] == txtypes_[0] && o->txtypes_[1] == txtypes_[1];
}

Result<common::Hash> modernSigner::Hash(const Transaction& tx) const { return tx.inner().sigHash(chainID_); }

Result<common::Address> modernSigner::Sender(const Transaction& tx) const {
  std::uint8_t kind = tx.Type();
  if (!supports(kind)) return std::unexpected(ErrTxTypeNotSupported);
  // Legacy leaves before the chain id comparison, since an unprotected one implies id 0 and would
  // fail it.
  if (kind == LegacyTxType) return legacy_->Sender(tx);
  if (tx.ChainId() != chainID_) {
    return std::unexpected(errors::Wrap(
        ErrInvalidChainId,
        fmt::format("{}: have {} want {}", ErrInvalidChainId.Message(), Decimal(tx.ChainId()), Decimal(chainID_))));
  }
  RawSignature raw = tx.RawSignatureValues();
  // Typed kinds store the bare y parity; recovery wants it as V − 27.
  auto h = Hash(tx);
  if (!h) return std::unexpected(h.error());
  // The addition is in arbitrary precision, so a stored 256 becomes 283 and is refused rather than
  // wrapping.
  return RecoverPlain(*h, raw.R.value_or(0), raw.S.value_or(0), raw.V.value_or(0) + 27, true);
}

Result<types::SignatureValues> modernSigner::SignatureValues(const Transaction& tx, ByteView sig) const {
  std::uint8_t kind = tx.Type();
  if (!supports(kind)) return std::unexpected(ErrTxTypeNotSupported);
  if (kind == LegacyTxType) return legacy_->SignatureValues(tx, sig);
  big::Int txChain = tx.ChainId();
  // A chain id of 0 counts as not yet chosen; WithSignature then hands this signer's id to the
  // record.
  if (txChain != 0 && txChain != chainID_) {
    return std::unexpected(errors::Wrap(
        ErrInvalidChainId,
        fmt::format("{}: have {} want {}", ErrInvalidChainId.Message(), Decimal(txChain), Decimal(chainID_))));
  }
  types::SignatureValues out = decodeSignature(sig);
  // Typed kinds store the bare recovery id, so the 27 added by decodeSignature is dropped. That
  // call has also checked the length, which makes index 64 valid.
  out.V = big::Int(static_cast<unsigned>(sig[64]));
  return out;
}

Result<common::Address> Sender(const SignerPtr& signer, const Transaction& tx) {
  // The local shared_ptr keeps the entry alive if another thread replaces it meanwhile.
  if (auto cached = tx.caches_->from.load(std::memory_order_acquire)) {
    // Two signers may recover differently; only an equal one's answer is reused.
    if (cached->signer->Equal(*signer)) return cached->from;
  }
  auto from = signer->Sender(tx);
  // Failures are not cached, so a later call tries again.
  if (!from) return from;
  // Signer and address are published as one object, so a reader can't pair one signer with
  // another's address. The entry also keeps its signer alive.
  tx.caches_->from.store(std::make_shared<const Transaction::senderCache>(Transaction::senderCache{signer, *from}),
                         std::memory_order_release);
  return from;
}

Result<Transaction> SignTx(const Transaction& tx, const Signer& s, const crypto::PrivateKey& prv) {
  auto h = s.Hash(tx);
  if (!h) return std::unexpected(h.error());
  auto sig = crypto::Sign(h->bytes, prv);
  if (!sig) return std::unexpected(sig.error());
  // The same signer must supply the hash and the stored values. A kind that it does not support is
  // refused here, after the signature has been made.
  return tx.WithSignature(s, *sig);
}

}  // namespace zelo::types
