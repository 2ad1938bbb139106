// Loopback addresses and ports for the network benchmarks.
#pragma once

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A loopback port where nothing listens (bound once, then closed).
inline int free_loopback_port() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in any = loopback(0);
  bind(probe, reinterpret_cast<sockaddr *>(&any), sizeof any);
  const int port = local_port(probe);
  close(probe);
  return port;
}

// Waits up to five seconds for a server to accept on the loopback port.
inline void wait_for_loopback(int port) {
  for (int i = 0; i < 500; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in to = loopback(port);
    const bool up = connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0;
    close(fd);
    if (up) return;
    usleep(10000);
  }
}
