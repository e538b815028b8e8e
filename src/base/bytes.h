// Byte strings and the small helpers every package uses on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelo::base {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Lowercase hexadecimal digits, two per byte, no prefix.
std::string Hex(ByteView bytes);

// Strict decoding of an even number of hexadecimal digits (either case, no prefix);
// false on any other text.
bool DecodeHex(std::string_view text, Bytes& out);

// Overwrites memory that held secrets; never optimised away.
void Wipe(void* data, std::size_t size);
template <class T, std::size_t Extent>
void Wipe(std::span<T, Extent> s) {
  Wipe(s.data(), s.size_bytes());
}
// The whole buffer, its unused capacity included (where a shorter value may
// have left bytes of an earlier one).
inline void Wipe(Bytes& b) { Wipe(b.data(), b.capacity()); }

// Hands out memory as std::allocator does and wipes it before it goes back:
// a container using it leaves no copy of its contents behind, neither when it
// moves them to a larger buffer nor when it is destroyed.
template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    Wipe(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

// A byte string that holds a secret: every buffer it has used is wiped before
// it is freed (on growth, assignment and destruction). A ByteView of it is
// implicit; a Bytes copy (which nothing wipes) has to be spelt out.
using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;
inline void Wipe(SecretBytes& b) { Wipe(b.data(), b.capacity()); }

// Fills the buffer from the operating system's secure random source.
// A failing source stops the program: there is no safe way on without it.
void RandomBytes(std::span<std::uint8_t> out);

// Big-endian unsigned 32-bit numbers, the width of the precompiles' header fields.
inline std::uint32_t Uint32BE(ByteView b, std::size_t at = 0) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
inline void AppendUint32BE(Bytes& b, std::uint32_t v) {
  b.insert(b.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                     static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

inline ByteView AsBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace zelo::base

namespace zelo {
using base::Bytes;
using base::ByteView;
}  // namespace zelo
