/*
 * Converts bytes to Base58 text by carrying each byte through the digits found so far, with
 * leading zero bytes counted apart.
 */
#include "platform/base58/base58.h"

#include <algorithm>
#include <vector>

namespace zelo::base58 {

std::string Encode(ByteView bytes) {
  std::size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;

  // Base-58 digits of the number, least significant first; log(256)/log(58) < 1.37.
  std::vector<std::uint8_t> digits;
  digits.reserve((bytes.size() - zeros) * 137 / 100 + 1);
  for (std::size_t i = zeros; i < bytes.size(); ++i) {
    // Multiplies the number by 256 and adds the byte; carry left over becomes new top digits. The
    // byte 97 gives digits 39, 1, read backwards as "2g".
    unsigned carry = bytes[i];
    for (auto& d : digits) {
      carry += static_cast<unsigned>(d) << 8;
      d = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
    for (; carry != 0; carry /= 58) digits.push_back(static_cast<std::uint8_t>(carry % 58));
  }

  std::string out(zeros, '1');
  out.reserve(zeros + digits.size());
  std::for_each(digits.rbegin(), digits.rend(), [&](std::uint8_t d) { out += kAlphabet[d]; });
  return out;
}

}  // namespace zelo::base58
