// Name resolution and host information: commands that answer questions
// about names and the local host without making objects.
//
// gethostbyname and gethostbyaddr hand back a static record: what is needed
// is copied out before the next resolver call.
#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "libs/network/net_hosts.h"
#include "libs/network/network_commands.h"
#include "net/network/net_objects.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// The web host IsOnline connects to unless QUORVANTA_ONLINEHOST names
// another (host, host:port or [address]:port).
constexpr const char *DEFAULT_ONLINE_HOST = "www.example.com";
// Answers name and host queries by calling the system resolver or the interface helpers and
// copying the answer onto the script stack. Resolver failures go through one helper that records
// the message and yields the socket error code. Lists are returned as tables of entries numbered
// from 0. Resolver lists and the interface block are owned by the command that asked for them and
// are released there. The online check is different: it opens a real connection, drops it and
// reports only whether that worked.
constexpr int32_t DEFAULT_ONLINE_PORT = 80;
constexpr size_t NUMERIC_HOST_SIZE = 1025;

// Returns the code so that a caller can record the message and leave in one statement.
int32_t resolver_failure(const char *text) {
  rt_set_error_name(text);
  return ERR_SOCKET;
}

// Pushes {protocol, address} and stores it at `index` of the table below.
void push_address_entry(qvVmState *L, int index, const char *name, int32_t protocol, const char *address) {
  // The entry sits on top while it is filled, which puts the outer table at -2. Storing it leaves
  // the outer table on top again, ready for the next entry.
  vm_new_table(L);
  if (name != nullptr) rt_set_field_string(L, "name", name);
  rt_set_field_int(L, "protocol", protocol);
  rt_set_field_string(L, "address", address);
  vm_raw_set_index(L, -2, index);
}

struct qvOnlineHost {
  std::string host;
  int32_t port;
};

// Splits the setting into host and port. "example.com:8080" gives example.com and 8080, "[::1]:81"
// gives ::1 and 81, and "[::1]" gives ::1 with port 80. An empty variable counts as unset.
qvOnlineHost online_host(void) {
  const char *given = std::getenv("QUORVANTA_ONLINEHOST");
  if (given == nullptr || given[0] == '\0') return {DEFAULT_ONLINE_HOST, DEFAULT_ONLINE_PORT};
  const std::string text = given;
  if (text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) return {text, DEFAULT_ONLINE_PORT};
    const int32_t port =
        close + 1 < text.size() && text[close + 1] == ':' ? std::atoi(text.c_str() + close + 2) : DEFAULT_ONLINE_PORT;
    // For "[::1]" the bracket closes at index 4, so three characters are taken from index 1.
    return {text.substr(1, close - 1), port};
  }
  const size_t colon = text.find(':');
  // More than one colon: an IPv6 address without a port.
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) return {text, DEFAULT_ONLINE_PORT};
  return {text.substr(0, colon), std::atoi(text.c_str() + colon + 1)};
}

}  // namespace

int32_t network_cmd_resolve_host_name(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const char *host = rt_arg_text(L, 1, RT_MODE_BYTES).s;
  net_need_sockets();
  addrinfo hints{};
  // Without a socket type getaddrinfo may list the same address once for each type; asking for
  // streams avoids those repeats.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *list = nullptr;
  if (int error = getaddrinfo(host, nullptr, &hints, &list)) return resolver_failure(net_sock_gai_error_text(error));
  vm_new_table(L);
  int index = 0;
  for (const addrinfo *a = list; a != nullptr; a = a->ai_next) {
    char text[NUMERIC_HOST_SIZE];
    // NI_NUMERICHOST formats the address as digits and makes no reverse lookup.
    if (int error = getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST)) {
      freeaddrinfo(list);
      return resolver_failure(net_sock_gai_error_text(error));
    }
    push_address_entry(L, index++, nullptr, net_family_protocol(a->ai_family), text);
  }
  freeaddrinfo(list);
  return 1;
}

int32_t network_cmd_to_ip(qvVmState *L) {
  rt_check_args(L, 1, 2);
  const char *host = rt_arg_text(L, 1, RT_MODE_BYTES).s;
  const int32_t protocol = rt_opt_int(L, 2, net_settings().protocol);
  net_need_sockets();
  if (protocol == NET_IPV4) {
    hostent *entry = nullptr;
    if (int error = net_lookup_host(host, &entry)) return resolver_failure(net_sock_resolver_error_text(error));
    // The record must really carry an IPv4 address before four bytes are copied out of it.
    if (entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr || entry->h_addrtype != AF_INET)
      return resolver_failure("cannot resolve hostname");
    in_addr address;
    std::memcpy(&address, entry->h_addr_list[0], sizeof address);
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address, text, sizeof text);
    vm_push_string(L, text);
    return 1;
  }
  if (protocol != NET_IPV6) return ERR_WRONGUSAGE;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *list = nullptr;
  if (int error = getaddrinfo(host, nullptr, &hints, &list)) return resolver_failure(net_sock_gai_error_text(error));
  // The hints leave the family open, so the list can mix both; the first IPv6 entry is taken.
  const addrinfo *v6 = list;
  while (v6 != nullptr && v6->ai_family != AF_INET6) v6 = v6->ai_next;
  char text[NUMERIC_HOST_SIZE];
  // The 1 only marks that no IPv6 entry was found. The null test below comes first, so it is never
  // translated as a resolver error.
  int error =
      v6 == nullptr ? 1 : getnameinfo(v6->ai_addr, v6->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
  // The list can go now because the text is already copied; v6 is only compared with null from
  // here on.
  freeaddrinfo(list);
  if (v6 == nullptr) return resolver_failure("cannot resolve hostname");
  if (error != 0) return resolver_failure(net_sock_gai_error_text(error));
  vm_push_string(L, text);
  return 1;
}

int32_t network_cmd_to_host_name(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const char *host = rt_arg_text(L, 1, RT_MODE_BYTES).s;
  net_need_sockets();
  hostent *entry = nullptr;
  if (int error = net_lookup_host(host, &entry)) return resolver_failure(net_sock_resolver_error_text(error));
  vm_push_string(L, entry->h_name != nullptr ? entry->h_name : "");
  return 1;
}

int32_t network_cmd_get_host_name(qvVmState *L) {
  rt_check_args(L, 0, 0);
  net_need_sockets();
  char name[256];
  if (gethostname(name, sizeof name) != 0) return ERR_HOSTNAME;
  // A name cut to fit the buffer may come back without a terminator.
  name[sizeof name - 1] = '\0';
  vm_push_string(L, name);
  return 1;
}

int32_t network_cmd_get_local_interfaces(qvVmState *L) {
  rt_check_args(L, 0, 1);
  // Off by default, which leaves link-local addresses out of the list.
  const bool all = rt_opt_flag(L, 1, false);
  net_need_sockets();
  char *block = net_get_local_interfaces(all);
  if (block == nullptr) return ERR_GETIFADDRS;
  vm_new_table(L);
  int index = 0;
  // Each round steps over a name and its address, so the pointer lands on the next name or on the
  // empty one that ends the block.
  for (const char *name = block; name[0] != '\0';) {
    const char *address = name + std::strlen(name) + 1;
    // The block carries no family, but a colon occurs in the text of IPv6 addresses and not in
    // dotted IPv4 ones.
    const int32_t protocol = std::strchr(address, ':') != nullptr ? NET_IPV6 : NET_IPV4;
    push_address_entry(L, index++, name, protocol, address);
    name = address + std::strlen(address) + 1;
  }
  std::free(block);
  return 1;
}

int32_t network_cmd_get_mac_address(qvVmState *L) {
  rt_check_args(L, 0, 0);
  net_need_sockets();
  // The helper leaves the text alone when no interface answers, so this default becomes the
  // result. The array holds 17 characters and the terminator.
  char text[18] = "Unknown";
  net_get_mac_address(text);
  vm_push_string(L, text);
  return 1;
}

int32_t network_cmd_is_online(qvVmState *L) {
  rt_check_args(L, 0, 0);
  net_need_sockets();
  // Kept in a local because the open call below uses the string's own storage.
  const qvOnlineHost target = online_host();
  qvConnection *connection = nullptr;
  const int32_t error =
      net_connection_open(L, target.host.c_str(), target.port, NET_IPAUTO, nullptr, nullptr, 0, &connection);
  net_connection_free(connection);
  // A failed connection is an answer, not a script error: it gives false and the code is dropped.
  vm_push_boolean(L, error == 0 ? 1 : 0);
  return 1;
}
