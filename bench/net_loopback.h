// Loopback addresses and ports for the network benchmarks.
#pragma once

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdint>

inline sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// The local port of a bound socket.
inline int local_port(int fd) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length);
  return ntohs(a.sin_port);
}
