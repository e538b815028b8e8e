/*
 * Wraps a Keccak sponge that takes data until the first Read and then only gives output until
 * Reset. The concatenating hashes borrow a state from a pool and feed it the parts in turn, so the
 * parts are never joined in a buffer.
 */
#include <memory>

#include "base/pool.h"
#include "crypto/crypto.h"

namespace zelo::crypto {

void KeccakState::Reset() {
  sponge_.Reset();
  reading_ = false;
}

void KeccakState::Write(ByteView data) {
  if (reading_) errors::Stop("crypto: Keccak sponge written after reading");
  sponge_.Absorb(data);
}

void KeccakState::Read(std::span<std::uint8_t> out) {
  reading_ = true;
  sponge_.Squeeze(out);
}

keccak::Digest256 KeccakState::Sum() const {
  if (reading_) errors::Stop("crypto: Keccak sponge summed after reading");
  // Squeezing a copy leaves this state in its absorbing phase, so more data can be written after
  // Sum.
  keccak::Sponge copy = sponge_;
  keccak::Digest256 digest;
  copy.Squeeze(digest);
  return digest;
}

KeccakState NewKeccakState() { return KeccakState(); }

namespace {

// Sponges between uses. A caller takes one for the length of one hash.
base::FreeList<std::unique_ptr<KeccakState>>& hasherPool() {
  static base::FreeList<std::unique_ptr<KeccakState>> pool;
  return pool;
}

void HashInto(std::span<const ByteView> parts, std::span<std::uint8_t, 32> out) {
  std::unique_ptr<KeccakState> d =
      hasherPool().TakeOr([] { return std::make_unique<KeccakState>(NewKeccakState()); });
  // A state returns to the pool with reading_ still true from its Read; without this reset the
  // next Write would stop the program.
  d->Reset();
  for (ByteView part : parts) d->Write(part);
  d->Read(out);
  hasherPool().Put(std::move(d));
}

}  // namespace

keccak::Digest256 Keccak256Concat(std::span<const ByteView> parts) {
  keccak::Digest256 out;
  HashInto(parts, out);
  return out;
}

common::Hash Keccak256HashConcat(std::span<const ByteView> parts) {
  common::Hash out;
  HashInto(parts, out.bytes);
  return out;
}

}  // namespace zelo::crypto
