#include "base/bytes.h"

#include <string.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

#ifdef __SSE2__
// Sixteen digits at in as eight 16-bit lanes, each holding one byte's value; the
// lanes of invalid digits are cleared from valid. Bytes from 0x80 up are negative
// to the signed comparisons, so they fall in neither range.
__m128i Pairs16(const unsigned char* in, __m128i& valid) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
  const __m128i digit =
      _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
  const __m128i letter =
      _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
  valid = _mm_and_si128(valid, _mm_or_si128(digit, letter));
  const __m128i value = _mm_or_si128(_mm_and_si128(digit, _mm_sub_epi8(v, _mm_set1_epi8('0'))),
                                     _mm_and_si128(letter, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10))));
  // Each 16-bit lane holds a pair: the high digit in its low byte.
  return _mm_or_si128(_mm_and_si128(_mm_slli_epi16(value, 4), _mm_set1_epi16(0x00f0)), _mm_srli_epi16(value, 8));
}

// The bytes of n digits at in (n a multiple of 16) to out; false when any of them
// is not a hexadecimal digit.
bool DecodeHexBlocks(const unsigned char* in, std::uint8_t* out, std::size_t n) {
  __m128i valid = _mm_set1_epi8(-1);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m128i lo = Pairs16(in + i, valid), hi = Pairs16(in + i + 16, valid);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i / 2), _mm_packus_epi16(lo, hi));
  }
  if (i < n) {
    const __m128i lo = Pairs16(in + i, valid);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i / 2), _mm_packus_epi16(lo, lo));
  }
  return _mm_movemask_epi8(valid) == 0xffff;
}
#endif

}  // namespace

bool DecodeHex(std::string_view text, Bytes& out) {
  if (text.size() % 2 != 0) return false;
  Bytes result(text.size() / 2);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
#ifdef __SSE2__
  i = result.size() / 8 * 8;
  if (!DecodeHexBlocks(in, result.data(), 2 * i)) return false;
#endif
  // Every invalid digit has the top bit set, so one test per run of pairs serves.
  std::uint8_t bad = 0;
  for (; i < result.size(); ++i) {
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
