// The two fixed-size byte types every subsystem passes along: the 20-byte account
// address and the 32-byte hash, with their text, display and JSON forms.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/bytes.h"
#include "errors/error.h"

namespace zelo::common {

inline constexpr std::size_t AddressLength = 20;
inline constexpr std::size_t HashLength = 32;

// Lenient hex decoding: an optional "0x"/"0X", a "0" put in front of an odd digit
// count, and decoding stops silently at the first pair with a non-digit.
base::Bytes FromHex(std::string_view text);

// A fresh copy of a byte string.
inline base::Bytes CopyBytes(ByteView b) { return base::Bytes(b.begin(), b.end()); }

// Byte 0 is the most significant. Plain value type; the zero value is valid.
struct Hash {
  std::array<std::uint8_t, HashLength> bytes{};

  // Right-aligned placement: the last 32 bytes kept, zero bytes on the left.
  void SetBytes(ByteView b);
  base::Bytes Bytes() const { return {bytes.begin(), bytes.end()}; }
  std::string Hex() const;  // "0x" + 64 lowercase digits
  std::string String() const { return Hex(); }
  std::string MarshalText() const { return Hex(); }
  Error UnmarshalText(std::string_view text);
  Error UnmarshalJSON(std::string_view json);
  // The text of one formatting directive (x, X, s, v, q, d; others give "%!c(hash=...)").
  std::string Format(char verb, bool sharp = false) const;

  auto operator<=>(const Hash&) const = default;
};

struct Address {
  std::array<std::uint8_t, AddressLength> bytes{};

  void SetBytes(ByteView b);
  base::Bytes Bytes() const { return {bytes.begin(), bytes.end()}; }
  std::string Hex() const;  // EIP-55 mixed-case checksum text
  std::string String() const { return Hex(); }
  std::string MarshalText() const;  // "0x" + 40 lowercase digits
  Error UnmarshalText(std::string_view text);
  Error UnmarshalJSON(std::string_view json);
  std::string Format(char verb, bool sharp = false) const;

  auto operator<=>(const Address&) const = default;
};

Hash BytesToHash(ByteView b);
Hash HexToHash(std::string_view text);
Address BytesToAddress(ByteView b);
Address HexToAddress(std::string_view text);

// The address written as "0x" and exactly 40 hexadecimal digits, worked out by the
// compiler; any other text does not compile. For fixed addresses, which are then
// constants rather than values filled in at start-up.
consteval Address AddressLiteral(std::string_view text) {
  if (text.size() != 2 + 2 * AddressLength || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
    throw "AddressLiteral: not 0x and 40 hexadecimal digits";
  }
  auto nibble = [](char c) -> std::uint8_t {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    throw "AddressLiteral: not a hexadecimal digit";
  };
  Address a;
  for (std::size_t i = 0; i < AddressLength; ++i) {
    a.bytes[i] = static_cast<std::uint8_t>(nibble(text[2 + 2 * i]) << 4 | nibble(text[3 + 2 * i]));
  }
  return a;
}

// All-0xff address and hash.
const Address& MaxAddress();
const Hash& MaxHash();

}  // namespace zelo::common

// {} and {:v} {:s} {:x} {:#x} {:X} {:#X} {:q} {:d}, as the types' Format.
template <class T>
  requires std::same_as<T, zelo::common::Hash> || std::same_as<T, zelo::common::Address>
struct fmt::formatter<T> {
  char verb = 'v';
  bool sharp = false;
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '#') sharp = true, ++it;
    if (it != ctx.end() && *it != '}') verb = *it++;
    return it;
  }
  auto format(const T& v, fmt::format_context& ctx) const {
    std::string text = v.Format(verb, sharp);
    return std::copy(text.begin(), text.end(), ctx.out());
  }
};
