#include <memory>
#include <mutex>
#include <vector>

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
  keccak::Sponge copy = sponge_;
  keccak::Digest256 digest;
  copy.Squeeze(digest);
  return digest;
}

KeccakState NewKeccakState() { return KeccakState(); }

namespace {

// Sponges between uses. A caller takes one for the length of one hash.
class HasherPool {
 public:
  std::unique_ptr<KeccakState> Get() {
    {
      std::lock_guard lock(mu_);
      if (!free_.empty()) {
        auto state = std::move(free_.back());
        free_.pop_back();
        return state;
      }
    }
    return std::make_unique<KeccakState>(NewKeccakState());
  }

  void Put(std::unique_ptr<KeccakState> state) {
    std::lock_guard lock(mu_);
    free_.push_back(std::move(state));
  }

 private:
  std::mutex mu_;
  std::vector<std::unique_ptr<KeccakState>> free_;
};

HasherPool& hasherPool() {
  static HasherPool pool;
  return pool;
}

void HashInto(std::span<const ByteView> parts, std::span<std::uint8_t, 32> out) {
  std::unique_ptr<KeccakState> d = hasherPool().Get();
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
