// The 32-byte hash address (ADRS) that tweaks every hash call of SLH-DSA, and
// its 22-byte compressed form for the SHA2 parameter sets.
#pragma once

#include <cstdint>
#include <cstring>

namespace zelo::fips205::detail {

// Words are big-endian: layer (bytes 0-3), tree (4-15), type (16-19), then three
// words whose meaning depends on the type: key pair (20-23), chain or tree height
// (24-27), hash or tree index (28-31).
class Address {
 public:
  enum Type : std::uint32_t {
    kWotsHash = 0,
    kWotsPk = 1,
    kTree = 2,
    kForsTree = 3,
    kForsRoots = 4,
    kWotsPrf = 5,
    kForsPrf = 6,
  };

  static constexpr std::size_t kSize = 32;
  static constexpr std::size_t kCompressedSize = 22;

  void SetLayer(std::uint32_t layer) { Put32(0, layer); }
  // The tree index takes 12 bytes, of which FIPS 205 uses at most the low 64 bits.
  void SetTree(std::uint64_t tree) {
    Put32(4, 0);
    Put32(8, static_cast<std::uint32_t>(tree >> 32));
    Put32(12, static_cast<std::uint32_t>(tree));
  }
  void SetTypeAndClear(Type type) {
    Put32(16, type);
    std::memset(bytes_ + 20, 0, 12);
  }
  void SetKeyPair(std::uint32_t i) { Put32(20, i); }
  std::uint32_t KeyPair() const { return Get32(20); }
  void SetChain(std::uint32_t i) { Put32(24, i); }
  void SetTreeHeight(std::uint32_t z) { Put32(24, z); }
  void SetHash(std::uint32_t i) { Put32(28, i); }
  void SetTreeIndex(std::uint32_t i) { Put32(28, i); }

  const std::uint8_t* data() const { return bytes_; }

  // ADRSc: the low byte of the layer, the low 8 bytes of the tree, the low byte of
  // the type and the last 12 bytes unchanged.
  void Compress(std::uint8_t out[kCompressedSize]) const {
    out[0] = bytes_[3];
    std::memcpy(out + 1, bytes_ + 8, 8);
    out[9] = bytes_[19];
    std::memcpy(out + 10, bytes_ + 20, 12);
  }

 private:
  void Put32(int at, std::uint32_t v) {
    bytes_[at] = static_cast<std::uint8_t>(v >> 24);
    bytes_[at + 1] = static_cast<std::uint8_t>(v >> 16);
    bytes_[at + 2] = static_cast<std::uint8_t>(v >> 8);
    bytes_[at + 3] = static_cast<std::uint8_t>(v);
  }
  std::uint32_t Get32(int at) const {
    return std::uint32_t{bytes_[at]} << 24 | std::uint32_t{bytes_[at + 1]} << 16 |
           std::uint32_t{bytes_[at + 2]} << 8 | bytes_[at + 3];
  }

  std::uint8_t bytes_[kSize] = {};
};

// Offsets of the three type-specific words inside ADRSc.
inline constexpr std::size_t kCompressedKeyPair = 10;
inline constexpr std::size_t kCompressedChain = 14;
inline constexpr std::size_t kCompressedHash = 18;

}  // namespace zelo::fips205::detail
