#include "base/bytes.h"

#include <string.h>

#include <array>

#include <openssl/rand.h>

#include "errors/error.h"

namespace zelo::base {

std::string Hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  return out;
}

namespace {

// Digit values by byte; 0xff for a byte that is not a hexadecimal digit.
constexpr auto kHexValues = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(0xff);
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
  return t;
}();

}  // namespace

bool DecodeHex(std::string_view text, Bytes& out) {
  if (text.size() % 2 != 0) return false;
  Bytes result(text.size() / 2);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  // Every invalid digit has the top bit set, so one test per run of pairs serves.
  std::uint8_t bad = 0;
  for (std::size_t i = 0; i < result.size(); ++i) {
    std::uint8_t hi = kHexValues[in[2 * i]], lo = kHexValues[in[2 * i + 1]];
    bad |= hi | lo;
    result[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  if (bad & 0x80) return false;
  out = std::move(result);
  return true;
}

void Wipe(void* data, std::size_t size) {
  if (size != 0) explicit_bzero(data, size);
}

void RandomBytes(std::span<std::uint8_t> out) {
  // RAND_bytes takes an int length; large requests go in pieces.
  constexpr std::size_t kChunk = 1 << 20;
  for (std::size_t off = 0; off < out.size(); off += kChunk) {
    std::size_t n = std::min(kChunk, out.size() - off);
    if (RAND_bytes(out.data() + off, static_cast<int>(n)) != 1) {
      errors::Stop("secure random source failed");
    }
  }
}

}  // namespace zelo::base
