// Lists of IPv4 and IPv6 network prefixes, and the two lists of special-purpose
// networks built at start-up (nothing reads them).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"

namespace zelo::netutil {

// One network prefix: the address with its host bits cleared, and the prefix
// length. IPv4 addresses use the first four bytes.
struct Net {
  bool v6 = false;
  std::array<std::uint8_t, 16> ip{};
  int bits = 0;

  std::string String() const;  // "192.0.2.0/24", "2001:db8::/32"
  auto operator<=>(const Net&) const = default;
};

// Parses "address/length" as an IPv4 or IPv6 prefix; the error reads
// "invalid CIDR address: <text>".
Result<Net> ParseCIDR(std::string_view text);

class Netlist {
 public:
  // Appends the prefix; a text that does not parse ends the program with the
  // parser's error (only fixed texts are ever given).
  void Add(std::string_view cidr);
  const std::vector<Net>& Nets() const { return nets_; }

 private:
  std::vector<Net> nets_;
};

// The special-purpose networks, filled by Init.
const Netlist& special4();
const Netlist& special6();

// Start-up: fills the two lists. Idempotent.
void Init();

}  // namespace zelo::netutil
