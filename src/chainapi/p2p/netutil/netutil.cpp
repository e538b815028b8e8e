/*
 * Parses textual network prefixes into address bytes plus a length, prints them back, and fills
 * two file-level lists from fixed texts. Init passes each text to Add, which parses and appends
 * it, so a list keeps the order of its literals. Both lists are empty until Init has run, and the
 * accessors return references to these same shared objects.
 */
#include "chainapi/p2p/netutil/netutil.h"

#include <arpa/inet.h>

#include <charconv>
#include <mutex>

#include <fmt/format.h>

namespace zelo::netutil {
namespace {

Netlist s4, s6;

}  // namespace

std::string Net::String() const {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(v6 ? AF_INET6 : AF_INET, ip.data(), text, sizeof text);
  return fmt::format("{}/{}", text, bits);
}

Result<Net> ParseCIDR(std::string_view text) {
  const auto fail = [&] { return std::unexpected(errors::Errorf("invalid CIDR address: {}", text)); };
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return fail();
  const std::string addr(text.substr(0, slash));
  const std::string_view len = text.substr(slash + 1);
  Net n;
  // A colon selects the IPv6 parser and the 128-bit limit; anything else must parse as IPv4 with
  // at most 32 bits.
  n.v6 = addr.find(':') != std::string::npos;
  if (inet_pton(n.v6 ? AF_INET6 : AF_INET, addr.c_str(), n.ip.data()) != 1) return fail();
  const int max = n.v6 ? 128 : 32;
  auto [end, ec] = std::from_chars(len.data(), len.data() + len.size(), n.bits);
  // from_chars accepts a minus sign and stops at the first non-digit, so the range check refuses
  // "-1" and the end check refuses "8x". The three-character cap refuses "0100", whose value alone
  // would fit IPv6.
  if (len.empty() || len.size() > 3 || ec != std::errc() || end != len.data() + len.size() || n.bits < 0 ||
      n.bits > max) {
    return fail();
  }
  for (int i = n.bits; i < max; ++i) n.ip[i / 8] &= static_cast<std::uint8_t>(~(0x80 >> (i % 8)));
  return n;
}

void Netlist::Add(std::string_view cidr) {
  auto n = ParseCIDR(cidr);
  if (!n) errors::Stop(n.error().Message());
  nets_.push_back(*n);
}

const Netlist& special4() { return s4; }
const Netlist& special6() { return s6; }

void Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (std::string_view c :
         {"0.0.0.0/8", "192.0.0.0/29", "192.0.0.9/32", "192.0.0.170/32", "192.0.0.171/32", "192.0.2.0/24",
          "192.31.196.0/24", "192.52.193.0/24", "192.88.99.0/24", "192.175.48.0/24", "198.18.0.0/15",
          "198.51.100.0/24", "203.0.113.0/24", "255.255.255.255/32"}) {
      s4.Add(c);
    }
    for (std::string_view c : {"100::/64", "2001::/32", "2001:1::1/128", "2001:2::/48", "2001:3::/32",
                               "2001:4:112::/48", "2001:5::/32", "2001:10::/28", "2001:20::/28", "2001:db8::/32",
                               "2002::/16"}) {
      s6.Add(c);
    }
  });
}

}  // namespace zelo::netutil
