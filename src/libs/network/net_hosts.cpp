// Host queries over the interface ioctls and getifaddrs.
#include "libs/network/net_hosts.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// SIOCGIFCONF's buffer: 25 records of 40 bytes on x86_64.
constexpr size_t IFCONF_BUFFER_SIZE = 1024;
// Collects facts about the host's interfaces by asking the kernel, without keeping state between
// calls. The hardware address comes from a chain of ioctls on a throwaway socket. The address list
// walks getifaddrs, drops what the filter refuses and packs the rest into one heap block that the
// caller owns.
constexpr unsigned long HARDWARE_ADDRESS_REQUEST = 0x8927;  // SIOCGIFHWADDR

}  // namespace

void net_get_mac_address(char *text) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  alignas(ifreq) char buffer[IFCONF_BUFFER_SIZE];
  ifconf conf{};
  conf.ifc_len = sizeof buffer;
  conf.ifc_buf = buffer;
  if (ioctl(fd, SIOCGIFCONF, &conf) == 0) {
    // The kernel has replaced ifc_len with the bytes it filled, so 80 bytes mean two records of
    // 40.
    const size_t count = static_cast<size_t>(conf.ifc_len) / sizeof(ifreq);
    for (size_t i = 0; i < count; ++i) {
      // Work on a copy: the flags and the hardware address share a union in ifreq, so each ioctl
      // overwrites the last answer while the name stays for the next one.
      ifreq request = conf.ifc_req[i];
      if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) continue;
      if ((request.ifr_flags & IFF_LOOPBACK) != 0) continue;
      if (ioctl(fd, HARDWARE_ADDRESS_REQUEST, &request) != 0) continue;
      const auto *b = reinterpret_cast<const unsigned char *>(request.ifr_hwaddr.sa_data);
      std::snprintf(text, 18, "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
      break;
    }
  }
  ::close(fd);
}

bool net_interface_address_kept(const sockaddr *address, bool include_link_local) {
  if (address->sa_family == AF_INET) {
    const uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in *>(address)->sin_addr.s_addr);
    if ((ip >> 24) == 127) return false;
    return include_link_local || (ip >> 16) != 0xA9FE;  // 169.254.0.0/16
  }
  if (address->sa_family == AF_INET6) {
    const in6_addr &ip = reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr;
    if (IN6_IS_ADDR_UNSPECIFIED(&ip) || IN6_IS_ADDR_LOOPBACK(&ip) || IN6_IS_ADDR_V4MAPPED(&ip)) return false;
    return include_link_local || !IN6_IS_ADDR_LINKLOCAL(&ip);
  }
  // Other families must be refused here, because the list builder treats whatever is kept and is
  // not AF_INET as IPv6.
  return false;
}

char *net_get_local_interfaces(bool include_link_local) {
  // The zero fill supplies the closing empty name, so a host with nothing to list still yields a
  // valid, empty block.
  auto *block = static_cast<char *>(std::calloc(1, NET_INTERFACE_LIST_SIZE));
  if (block == nullptr) return nullptr;
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0) {
    std::free(block);
    return nullptr;
  }
  size_t used = 0;
  for (ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    if (!net_interface_address_kept(entry->ifa_addr, include_link_local)) continue;
    char text[256];
    const void *ip = entry->ifa_addr->sa_family == AF_INET
                         ? static_cast<const void *>(&reinterpret_cast<sockaddr_in *>(entry->ifa_addr)->sin_addr)
                         : static_cast<const void *>(&reinterpret_cast<sockaddr_in6 *>(entry->ifa_addr)->sin6_addr);
    if (inet_ntop(entry->ifa_addr->sa_family, ip, text, sizeof text) == nullptr) continue;
    const size_t name_size = std::strlen(entry->ifa_name) + 1;
    const size_t text_size = std::strlen(text) + 1;
    // The final empty name needs one byte more.
    if (used + name_size + text_size + 1 > NET_INTERFACE_LIST_SIZE) break;
    std::memcpy(block + used, entry->ifa_name, name_size);
    std::memcpy(block + used + name_size, text, text_size);
    used += name_size + text_size;
  }
  freeifaddrs(list);
  return block;
}
