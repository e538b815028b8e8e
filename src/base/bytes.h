// Byte strings and the small helpers every package uses on them.
#pragma once

#include <cstddef>
#include <cstdint>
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
inline void Wipe(Bytes& b) { Wipe(b.data(), b.size()); }

// Fills the buffer from the operating system's secure random source.
// A failing source stops the program: there is no safe way on without it.
void RandomBytes(std::span<std::uint8_t> out);

inline ByteView AsBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace zelo::base

namespace zelo {
using base::Bytes;
using base::ByteView;
}  // namespace zelo
