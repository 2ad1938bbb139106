// Host queries of the socket layer: the first hardware address of a
// non-loopback interface, and the list of the host's own addresses.
#pragma once

#include <sys/socket.h>

#include <cstddef>

constexpr size_t NET_INTERFACE_LIST_SIZE = 65536;

// Writes "XX:XX:XX:XX:XX:XX" (upper case) into `text` (at least 18 bytes)
// for the first interface that answers; leaves it as it was when none does.
void net_get_mac_address(char *text);
// A block of "name\0address\0" pairs ended by an empty name (freed with
// std::free), or NULL. Loopback entries and addresses no peer can use are
// left out; link-local ones only when asked for.
char *net_get_local_interfaces(bool include_link_local);
// Whether the list keeps an address of a non-loopback interface.
bool net_interface_address_kept(const sockaddr *address, bool include_link_local);
