// The host queries: the hardware address and the local interface list,
// with veth pairs made in the test's own network namespace (the links stay
// down, so nothing is ever sent).
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "libs/network/net_hosts.h"
#include "network_fixture.h"
#include "support/run_process.h"

namespace {

sockaddr_storage address_of(const char *text) {
  sockaddr_storage a{};
  if (std::strchr(text, ':') != nullptr) {
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&a);
    v6->sin6_family = AF_INET6;
    EXPECT_EQ(inet_pton(AF_INET6, text, &v6->sin6_addr), 1) << text;
  } else {
    auto *v4 = reinterpret_cast<sockaddr_in *>(&a);
    v4->sin_family = AF_INET;
    EXPECT_EQ(inet_pton(AF_INET, text, &v4->sin_addr), 1) << text;
  }
  return a;
}

// Each listed address: kept without and with link-local ones.
struct Row {
  const char *address;
  bool plain, with_link_local;
};
const Row rows[] = {
    {"127.0.0.1", false, false},           {"::1", false, false},        {"::", false, false},
    {"::ffff:198.51.100.9", false, false}, {"169.254.7.7", false, true}, {"fe80::7", false, true},
    {"198.51.100.1", true, true},          {"2001:db8::5", true, true},
};

// name -> addresses of the interface list.
std::multimap<std::string, std::string> interfaces(bool link_local) {
  // One interface may carry several addresses, as qvnet1 does below, so a plain map would lose
  // entries.
  std::multimap<std::string, std::string> out;
  char *block = net_get_local_interfaces(link_local);
  EXPECT_NE(block, nullptr);
  if (block == nullptr) return out;
  for (const char *p = block; *p != '\0';) {
    const char *name = p;
    const char *address = p + std::strlen(p) + 1;
    out.emplace(name, address);
    p = address + std::strlen(address) + 1;
  }
  // The map holds copies of the strings by now; the block belongs to the caller.
  std::free(block);
  return out;
}

TEST(HostQueries, TheAddressFilter) {
  for (const Row &row : rows) {
    const sockaddr_storage a = address_of(row.address);
    EXPECT_EQ(net_interface_address_kept(reinterpret_cast<const sockaddr *>(&a), false), row.plain) << row.address;
    EXPECT_EQ(net_interface_address_kept(reinterpret_cast<const sockaddr *>(&a), true), row.with_link_local)
        << row.address;
  }
}

TEST(HostQueries, OnlyLoopbackGivesNothing) {
  NET_NEEDS_NAMESPACE();
  // The marker text shows that the buffer is left untouched when no interface qualifies.
  char text[32] = "unchanged";
  net_get_mac_address(text);
  EXPECT_STREQ(text, "unchanged");
  EXPECT_TRUE(interfaces(true).empty());
}

TEST(HostQueries, TheFirstInterfaceWithAnIPv4AddressGivesItsHardwareAddress) {
  NET_NEEDS_NAMESPACE();
  qvVethPair pair;
  net_test_ip({"addr", "add", "198.51.100.1/24", "dev", "qvnet0"});
  const std::string link = net_test_ip({"-o", "link", "show", "qvnet0"});
  const size_t at = link.find("link/ether ");
  ASSERT_NE(at, std::string::npos) << link;
  // "link/ether " is 11 characters long, and six hex pairs with five colons take 17.
  std::string expected = link.substr(at + 11, 17);
  // `ip` prints the address in lower case, the library in upper case. The cast to unsigned char
  // matters because toupper is undefined for negative values.
  for (char &c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  char text[32] = "unchanged";
  net_get_mac_address(text);
  EXPECT_EQ(std::string(text), expected);
}

TEST(HostQueries, TheInterfaceListKeepsWhatPeersCanUse) {
  NET_NEEDS_NAMESPACE();
  qvVethPair pair;
  // IPv6 addresses go on qvnet1 and IPv4 ones on qvnet0. The loop below must pick the device by
  // the same colon test.
  for (const char *a : {"::ffff:198.51.100.9/128", "169.254.7.7/16", "fe80::7/64", "2001:db8::5/64", "198.51.100.1/24"})
    net_test_ip({"addr", "add", a, "dev", std::strchr(a, ':') != nullptr ? "qvnet1" : "qvnet0"});
  for (bool link_local : {false, true}) {
    const std::multimap<std::string, std::string> listed = interfaces(link_local);
    for (const Row &row : rows) {
      // Neither address was put on the pair: the first belongs to `lo`, and "::" is the
      // unspecified address.
      if (std::strcmp(row.address, "127.0.0.1") == 0 || std::strcmp(row.address, "::") == 0) continue;
      const bool want = link_local ? row.with_link_local : row.plain;
      const char *device = std::strchr(row.address, ':') != nullptr ? "qvnet1" : "qvnet0";
      bool found = false;
      for (auto [it, end] = listed.equal_range(device); it != end; ++it) found = found || it->second == row.address;
      EXPECT_EQ(found, want) << row.address << (link_local ? " with link-local" : "");
    }
  }
}

}  // namespace
