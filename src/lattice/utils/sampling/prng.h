// Byte streams for the samplers: the PRNG interface and the keyed stream.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "base/bytes.h"
#include "errors/error.h"
#include "platform/blake2x/blake2x.h"

namespace zelo::sampling {

// A source of pseudo-random bytes. Read fills the whole buffer or reports why not.
class PRNG {
 public:
  virtual ~PRNG() = default;
  virtual Error Read(std::span<std::uint8_t> out) = 0;
};

// BLAKE2Xb keyed with up to 64 bytes, of unknown output length, over the empty
// message. Every read continues the stream under the stream's own lock, so the
// stream is one sequence however it is cut into reads; it ends after 2^38 bytes.
class KeyedPRNG final : public PRNG {
 public:
  explicit KeyedPRNG(blake2x::XOF xof) : xof_(std::move(xof)) {}

  Error Read(std::span<std::uint8_t> out) override;
  // Restarts the stream from its first byte.
  void Reset();

  // For samplers that read whole blocks and use a prefix of each: moves the stream
  // past its next n bytes (a multiple of 64) and returns the offset of their first
  // 64-byte node, or nothing when the stream cannot hand them out so (then Read as
  // usual). Nodes computes claimed nodes, as blake2x::XOF::Nodes.
  std::optional<std::uint32_t> Claim(std::size_t n);
  void Nodes(std::uint32_t first, std::size_t count, std::uint8_t* out) const { xof_.Nodes(first, count, out); }

 private:
  std::mutex mutex_;
  blake2x::XOF xof_;  // wipes its state when dropped
};

// A keyed stream; the key has at most 64 bytes (callers pass 32).
Result<std::shared_ptr<KeyedPRNG>> NewKeyedPRNG(ByteView key);

}  // namespace zelo::sampling
