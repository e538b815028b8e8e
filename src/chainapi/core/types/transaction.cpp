/*
 * Wraps a kind record in one envelope that encodes, hashes, prices and signs it. The record writes
 * its own fields, while the envelope adds the kind byte or, for legacy, leaves the bare list.
 * Copies share the record and the caches, so a new record must come with new Caches, as in
 * setDecoded and WithSignature; otherwise a stale hash or sender would be returned.
 */
#include "chainapi/core/types/transaction.h"

#include <fmt/format.h>

#include "chainapi/core/types/convert.h"
#include "chainapi/core/types/hashing.h"
#include "chainapi/core/types/rlp_fields.h"
#include "chainapi/core/types/signer.h"
#include "chainapi/core/types/tx_typed.h"
#include "chainapi/rlp/encbuffer.h"
#include "crypto/crypto.h"

namespace zelo::types {

Transaction::Transaction()
    : inner_(std::make_shared<LegacyTx>()), time_(Clock::now()), caches_(std::make_shared<Caches>()) {}

Transaction::Transaction(std::shared_ptr<const TxData> inner, Clock::time_point time)
    : inner_(std::move(inner)), time_(time), caches_(std::make_shared<Caches>()) {}

// The record is copied so that later changes by the caller can't reach an envelope whose hash may
// already be cached.
Transaction NewTx(const TxData& inner) { return Transaction(inner.copy(), Transaction::Clock::now()); }

void Transaction::setDecoded(std::unique_ptr<TxData> inner, std::uint64_t size) {
  inner_ = std::move(inner);
  time_ = Clock::now();
  // A new object instead of a cleared one, because earlier copies of this envelope still use the
  // old caches with the old record.
  caches_ = std::make_shared<Caches>();
  caches_->size.store(size, std::memory_order_relaxed);
}

bool Transaction::Protected() const {
  if (Type() != LegacyTxType) return true;
  // The cast is valid only because the kind was checked just above.
  const auto& v = static_cast<const LegacyTx&>(*inner_).V;
  return v && isProtectedV(*v);
}

std::uint64_t Transaction::BlobGas() const {
  if (Type() != BlobTxType) return 0;
  return BlobTxBlobGasPerBlob * static_cast<const BlobTx&>(*inner_).BlobHashes.size();
}

std::optional<big::Int> Transaction::BlobGasFeeCap() const {
  if (Type() != BlobTxType) return std::nullopt;
  return ToBig(static_cast<const BlobTx&>(*inner_).BlobFeeCap.value_or(0));
}

big::Int Transaction::Cost() const {
  // Arbitrary precision keeps the products from overflowing 64 bits.
  big::Int total = GasPrice() * FromUint64(Gas());
  if (auto blobFee = BlobGasFeeCap()) total += *blobFee * FromUint64(BlobGas());
  return total + Value();
}

Result<base::Bytes> Transaction::MarshalBinary() const {
  if (Type() == LegacyTxType) {
    return encodeRLP([&](rlp::EncoderBuffer& w) { return inner_->encodeFields(w); });
  }
  // The buffer starts with the kind byte, and encode appends the payload to it.
  base::Bytes out{Type()};
  if (Error err = inner_->encode(out)) return std::unexpected(err);
  return out;
}

Error Transaction::EncodeRLP(rlp::Writer& dst) const {
  rlp::EncoderBuffer w = rlp::NewEncoderBuffer(&dst);
  if (Type() == LegacyTxType) {
    if (Error err = inner_->encodeFields(w)) return err;
  } else {
    // An RLP string starts with its length, so the whole binary form is built in a buffer before
    // it is written.
    auto scratch = getPooledBuffer(0);
    if (!scratch) return scratch.error();
    base::Bytes& buf = scratch->storage();
    buf.push_back(Type());
    if (Error err = inner_->encode(buf)) return err;
    w.WriteBytes(buf);
  }
  return w.Flush();
}

common::Hash Transaction::Hash() const {
  // Threads that miss together each compute and store the same value.
  if (auto cached = caches_->hash.load(std::memory_order_acquire)) return *cached;
  auto fields = [&](rlp::EncoderBuffer& w) { return inner_->encodeFields(w); };
  const std::uint8_t kind = Type();
  auto hashed = kind == LegacyTxType ? rlpHash(fields) : prefixedRlpHash(kind, fields);
  common::Hash h;
  if (hashed) {
    h = *hashed;
  } else {
    h = kind == LegacyTxType ? crypto::Keccak256Hash(ByteView()) : crypto::Keccak256Hash(ByteView(&kind, 1));
  }
  caches_->hash.store(std::make_shared<const common::Hash>(h), std::memory_order_release);
  return h;
}

Result<Transaction> Transaction::WithSignature(const Signer& signer, ByteView sig) const {
  auto values = signer.SignatureValues(*this, sig);
  if (!values) return std::unexpected(values.error());
  std::unique_ptr<TxData> cpy = inner_->copy();
  cpy->setSignatureValues(signer.ChainID(), values->V, values->R, values->S);
  // The signature changes the hash, so the new envelope starts with empty caches; only the time is
  // carried over.
  return Transaction(std::move(cpy), time_);
}

Result<std::unique_ptr<TxData>> decodeTyped(ByteView b) {
  if (b.size() < 2) return std::unexpected(errShortTypedTx);
  std::unique_ptr<TxData> inner;
  // Kind byte 0 has no case and is refused, since a legacy transaction is a bare list without a
  // kind byte.
  switch (b[0]) {
    case AccessListTxType: inner = std::make_unique<AccessListTx>(); break;
    case DynamicFeeTxType: inner = std::make_unique<DynamicFeeTx>(); break;
    case BlobTxType: inner = std::make_unique<BlobTx>(); break;
    case SetCodeTxType: inner = std::make_unique<SetCodeTx>(); break;
    case MLDSATxType: inner = std::make_unique<MLDSATx>(); break;
    default: return std::unexpected(ErrTxTypeNotSupported);
  }
  // On failure the partly filled record is dropped and the caller gets only the error.
  if (Error err = inner->decode(b.subspan(1))) return std::unexpected(err);
  return inner;
}

}  // namespace zelo::types
