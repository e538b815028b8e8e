/*
 * Hashes and encodes RLP values handed over as writer callbacks, with sponges and byte buffers
 * reused through two process-wide free lists. The hash functions all go through HashWith, which
 * takes a sponge, resets it, feeds it and puts it back. encodeRLP places the prefix and leaves the
 * rest to appendRLP. Scratch buffers leave their pool in getPooledBuffer and return in the
 * handle's destructor.
 */
#include "chainapi/core/types/hashing.h"

#include <limits>
#include <memory>

#include <fmt/format.h>

#include "base/pool.h"
#include "chainapi/rlp/encbuffer.h"
#include "crypto/crypto.h"

namespace zelo::types {

namespace {

// Sponges made by NewKeccakState.
base::FreeList<std::unique_ptr<crypto::KeccakState>>& hasherPool() {
  static base::FreeList<std::unique_ptr<crypto::KeccakState>> pool;
  return pool;
}

// Growable byte buffers, new ones empty.
base::FreeList<std::unique_ptr<base::Bytes>>& encodeBufferPool() {
  static base::FreeList<std::unique_ptr<base::Bytes>> pool;
  return pool;
}

// Keccak-256 of prefix and then of what write produces, or of raw; write's error
// leaves the sponge unread.
Result<common::Hash> HashWith(std::optional<std::uint8_t> prefix, const RLPWriter* write, ByteView raw) {
  auto& pool = hasherPool();
  auto sha = pool.TakeOr([] { return std::make_unique<crypto::KeccakState>(crypto::NewKeccakState()); });
  // A pooled sponge still holds its last user's input, partial after a failed write, so it must be
  // reset before anything is fed in.
  sha->Reset();
  if (prefix) {
    const std::uint8_t p = *prefix;
    sha->Write(ByteView(&p, 1));
  }
  if (write) {
    rlp::WriterOf<crypto::KeccakState> out(*sha);
    rlp::EncoderBuffer w = rlp::NewEncoderBuffer(&out);
    Error err = (*write)(w);
    if (err) {
      pool.Put(std::move(sha));
      return std::unexpected(err);
    }
    (void)w.Flush();  // the sponge takes every write
  } else {
    sha->Write(raw);
  }
  common::Hash h;
  sha->Read(h.bytes);
  pool.Put(std::move(sha));
  return h;
}

}  // namespace

Result<common::Hash> rlpHash(const RLPWriter& write) { return HashWith(std::nullopt, &write, {}); }

Result<common::Hash> prefixedRlpHash(std::uint8_t prefix, const RLPWriter& write) {
  return HashWith(prefix, &write, {});
}

// With no writer HashWith has no error path, so the result can be dereferenced unchecked.
common::Hash rlpHashBytes(ByteView b) { return *HashWith(std::nullopt, nullptr, b); }

Error appendRLP(base::Bytes& out, const RLPWriter& write) {
  const std::size_t before = out.size();
  rlp::BytesWriter dst(out);
  rlp::EncoderBuffer w = rlp::NewEncoderBuffer(&dst);
  if (Error err = write(w)) {
    // Cuts off what was appended before the error; under encodeRLP with a prefix that leaves one
    // byte.
    out.resize(before);
    return err;
  }
  (void)w.Flush();  // appending to a byte string cannot fail
  return {};
}

Result<base::Bytes> encodeRLP(const RLPWriter& write, std::optional<std::uint8_t> prefix) {
  base::Bytes out;
  if (prefix) out.push_back(*prefix);
  if (Error err = appendRLP(out, write)) return std::unexpected(err);
  return out;
}

PooledBuffer::~PooledBuffer() {
  // A moved-from handle holds null and returns nothing.
  if (buf_) encodeBufferPool().Put(std::move(buf_));
}

Result<PooledBuffer> getPooledBuffer(std::uint64_t size) {
  if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(errors::Errorf("can't get buffer of size {}", size));
  }
  auto buf = encodeBufferPool().TakeOr([] { return std::make_unique<base::Bytes>(); });
  // Without the clear, a reused buffer would keep its earlier leading bytes through the resize.
  buf->clear();
  buf->resize(size);
  return PooledBuffer(std::move(buf), static_cast<std::size_t>(size));
}

}  // namespace zelo::types
