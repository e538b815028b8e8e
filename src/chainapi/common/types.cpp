/*
 * Does the byte-level work behind the address and hash types: lenient hex reading, right-aligned
 * placement and display text. HexToHash and HexToAddress run text through FromHex and then
 * SetBytes, so short, long or malformed input still gives a value and no error. The Unmarshal
 * methods go to hexutil instead, which requires the exact length and reports failures. Both types
 * share one formatter, to which each passes its own Hex text.
 */
#include "chainapi/common/types.h"

#include <algorithm>
#include <cctype>
#include <ranges>

#include "base/text.h"
#include "chainapi/common/hexutil/hexutil.h"
#include "platform/keccak/keccak.h"

namespace zelo::common {

namespace {

// Gives -1 for a non-digit, so the result must be tested before it is shifted into a byte.
int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <std::size_t N>
void PlaceRight(std::array<std::uint8_t, N>& dst, ByteView b) {
  // Excess bytes are dropped from the front: with N = 20, a 23-byte input loses its first three.
  if (b.size() > N) b = b.subspan(b.size() - N);
  // Clears what a shorter b will not cover. b must not view dst, because the fill would erase it
  // before the copy.
  dst.fill(0);
  std::copy(b.begin(), b.end(), dst.end() - static_cast<std::ptrdiff_t>(b.size()));
}

template <std::size_t N>
std::string Decimal(const std::array<std::uint8_t, N>& bytes) {
  return base::List(bytes | std::views::transform([](std::uint8_t b) { return unsigned{b}; }));
}

// The directives shared by both types; s/v/q text is given by the caller.
template <std::size_t N>
std::string FormatBytes(const std::array<std::uint8_t, N>& bytes, std::string_view display, std::string_view kind,
                        char verb, bool sharp) {
  switch (verb) {
    case 'x':
    case 'X': {
      std::string text = (sharp ? "0x" : "") + base::Hex(bytes);
      // Runs over the prefix too, so 'X' with sharp gives "0X" and not "0x".
      if (verb == 'X') std::ranges::transform(text, text.begin(), [](char c) { return std::toupper(c); });
      return text;
    }
    case 's':
    case 'v':
      return std::string(display);
    case 'q':
      return "\"" + std::string(display) + "\"";
    case 'd':
      return Decimal(bytes);
    default:
      return fmt::format("%!{}({}={})", verb, kind, base::Hex(bytes));
  }
}

}  // namespace

base::Bytes FromHex(std::string_view text) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  std::string padded;
  // padded is declared outside this branch because text views it for the rest of the function.
  // "0x123" becomes "0123" and then the bytes 01 23.
  if (text.size() % 2 == 1) padded = "0" + std::string(text), text = padded;
  base::Bytes out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    int hi = Digit(text[i]), lo = Digit(text[i + 1]);
    if (hi < 0 || lo < 0) break;
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

void Hash::SetBytes(ByteView b) { PlaceRight(bytes, b); }
std::string Hash::Hex() const { return "0x" + base::Hex(bytes); }
Error Hash::UnmarshalText(std::string_view text) { return hexutil::UnmarshalFixedText("Hash", text, bytes); }
Error Hash::UnmarshalJSON(std::string_view json) { return hexutil::UnmarshalFixedJSON("common.Hash", json, bytes); }
std::string Hash::Format(char verb, bool sharp) const { return FormatBytes(bytes, Hex(), "hash", verb, sharp); }

void Address::SetBytes(ByteView b) { PlaceRight(bytes, b); }

std::string Address::Hex() const {
  // EIP-55 hashes the lowercase digits without the prefix, so the work starts from MarshalText and
  // skips two characters.
  std::string text = MarshalText();
  keccak::Digest256 hash = keccak::Keccak256(base::AsBytes(std::string_view(text).substr(2)));
  for (std::size_t k = 0; k < 2 * AddressLength; ++k) {
    char& c = text[2 + k];
    // Digit k goes with nibble k of the hash, high half first: k = 0 and k = 1 both read hash[0].
    std::uint8_t nibble = k % 2 == 0 ? hash[k / 2] >> 4 : hash[k / 2] & 0x0f;
    // The characters '0' to '9' sort below 'a', so only letters can be raised.
    if (c >= 'a' && nibble >= 8) c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string Address::MarshalText() const { return "0x" + base::Hex(bytes); }
Error Address::UnmarshalText(std::string_view text) { return hexutil::UnmarshalFixedText("Address", text, bytes); }
Error Address::UnmarshalJSON(std::string_view json) {
  return hexutil::UnmarshalFixedJSON("common.Address", json, bytes);
}
std::string Address::Format(char verb, bool sharp) const { return FormatBytes(bytes, Hex(), "address", verb, sharp); }

Hash BytesToHash(ByteView b) {
  Hash h;
  h.SetBytes(b);
  return h;
}

Hash HexToHash(std::string_view text) { return BytesToHash(FromHex(text)); }

Address BytesToAddress(ByteView b) {
  Address a;
  a.SetBytes(b);
  return a;
}

Address HexToAddress(std::string_view text) { return BytesToAddress(FromHex(text)); }

const Address& MaxAddress() {
  // Built on the first call, so it can also be used while other static objects are being
  // initialized.
  static const Address v = HexToAddress("0x" + std::string(40, 'f'));
  return v;
}

const Hash& MaxHash() {
  static const Hash v = HexToHash("0x" + std::string(64, 'f'));
  return v;
}

}  // namespace zelo::common
