/*
 * Checks prefix parsing by printing each result back, and checks the contents of the two start-up
 * lists by size and position. The list checks depend on Init having run first.
 */
#include <gtest/gtest.h>

#include "chainapi/p2p/netutil/netutil.h"

namespace zelo::netutil {
namespace {

TEST(ParseCIDR, PrefixesAndErrors) {
  struct Case {
    std::string_view in, want;
  };
  const Case ok[] = {
      {"192.0.2.0/24", "192.0.2.0/24"},
      {"192.0.2.77/24", "192.0.2.0/24"},  // host bits cleared
      {"198.18.0.0/15", "198.18.0.0/15"},
      {"2001:1::1/128", "2001:1::1/128"},
      {"2001:4:112::/48", "2001:4:112::/48"},
      {"2001:db8:ffff::/32", "2001:db8::/32"},
      {"0.0.0.0/0", "0.0.0.0/0"},
  };
  for (const auto& c : ok) {
    auto n = ParseCIDR(c.in);
    ASSERT_TRUE(n) << c.in;
    EXPECT_EQ(n->String(), c.want);
  }
  // Each text breaks a different rule: no slash, a length over the family's limit, a malformed
  // address, or a bad length. "::/0100" fails on its four length characters, although 100 is
  // within the IPv6 range.
  for (std::string_view bad : {"192.0.2.0", "192.0.2.0/33", "2001::/129", "1.2.3/8", "x/8", "10.0.0.0/-1",
                               "10.0.0.0/", "10.0.0.0/8x", "::/0100"}) {
    auto n = ParseCIDR(bad);
    ASSERT_FALSE(n) << bad;
    EXPECT_EQ(n.error().Message(), fmt::format("invalid CIDR address: {}", bad));
  }
}

TEST(Special, ListsInOrder) {
  Init();
  // The second call must add nothing; a refill would double the sizes to 28 and 22.
  Init();
  ASSERT_EQ(special4().Nets().size(), 14u);
  ASSERT_EQ(special6().Nets().size(), 11u);
  EXPECT_EQ(special4().Nets().front().String(), "0.0.0.0/8");
  EXPECT_EQ(special4().Nets()[2].String(), "192.0.0.9/32");
  EXPECT_EQ(special4().Nets().back().String(), "255.255.255.255/32");
  EXPECT_EQ(special6().Nets().front().String(), "100::/64");
  EXPECT_EQ(special6().Nets()[7].String(), "2001:10::/28");
  EXPECT_EQ(special6().Nets().back().String(), "2002::/16");
}

}  // namespace
}  // namespace zelo::netutil
