#include "base/bytes.h"

#include <string.h>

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
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool DecodeHex(std::string_view text, Bytes& out) {
  if (text.size() % 2 != 0) return false;
  Bytes result(text.size() / 2);
  for (std::size_t i = 0; i < result.size(); ++i) {
    int hi = HexValue(text[2 * i]);
    int lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    result[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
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
