/*
 * Guards one BLAKE2Xb stream with a mutex, so that concurrent reads, claims and rewinds each move
 * the shared position as a whole.
 */
#include "lattice/utils/sampling/prng.h"

namespace zelo::sampling {

Error KeyedPRNG::Read(std::span<std::uint8_t> out) {
  std::lock_guard lock(mutex_);
  return xof_.Read(out);
}

void KeyedPRNG::Reset() {
  std::lock_guard lock(mutex_);
  xof_.Rewind();
}

std::optional<std::uint32_t> KeyedPRNG::Claim(std::size_t n) {
  std::lock_guard lock(mutex_);
  return xof_.Claim(n);
}

Result<std::shared_ptr<KeyedPRNG>> NewKeyedPRNG(ByteView key) {
  // A refused key comes back as the error, before any stream object exists.
  auto xof = blake2x::XOF::New(blake2x::kUnknownLength, key);
  if (!xof) return std::unexpected(xof.error());
  return std::make_shared<KeyedPRNG>(std::move(*xof));
}

}  // namespace zelo::sampling
