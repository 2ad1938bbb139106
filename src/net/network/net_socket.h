// The socket layer: non-blocking BSD sockets with bounded waits, the
// inbuilt socket record that connections, accepted clients and servers
// use, the datagram record of UDP objects, resolving and connecting or
// binding to the first address that works, and the texts of socket and
// resolver errors.
//
// Every operation returns 0, a positive errno (or resolver code), -1 (would
// block, or timed out), -2 (peer closed, broken pipe, no descriptor) or -3
// (a resolver failure that left neither h_errno nor errno). The layer
// reports and never raises. Main thread only.
#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "platform/os/os_time.h"

struct qvVmState;

constexpr size_t NET_BUFFER_SIZE = 8192;

enum : int {
  NET_WOULD_BLOCK = -1,  // also: timed out
  NET_CLOSED = -2,
  NET_RESOLVER_UNKNOWN = -3,
};

// A bounded wait: wait and limit in seconds (negative: none) counted from
// start (seconds of the monotonic clock). Users set wait and limit to 0.0
// before the first operation, so that a blocked operation reports at once.
struct qvSocketWait {
  double wait;
  double limit;
  double start;
};

struct qvSocketOps {
  void *self;
  int (*send)(void *self, const void *data, size_t length, size_t *sent, qvSocketWait *wait);
  int (*recv)(void *self, void *buffer, size_t size, size_t *received, qvSocketWait *wait);
  const char *(*error_text)(int code);
};

// What the receive engine reads through: a socket's operation block or an
// adapter's, and the bytes received but not yet consumed.
struct qvNetReader {
  qvSocketOps *ops;
  qvSocketWait *wait;
  uint32_t position;
  uint32_t fill;
  uint8_t buffer[NET_BUFFER_SIZE];
};

// The inbuilt socket of a TCP connection, accepted client or server.
struct qvSocket {
  int fd;
  qvSocketOps ops;
  qvNetReader reader;
  qvSocketWait wait;
  int family;  // 0 not yet known, AF_INET or AF_INET6
};

// The datagram socket of a UDP object.
struct qvUdpSocket {
  int fd;
  qvSocketWait wait;
  uint8_t buffer[NET_BUFFER_SIZE];
  int family;
};

// ---------------------------------------------------------------- records

// A new socket record; with a family other than 0 its non-blocking stream
// socket is made at once (IPv6 only for AF_INET6). 0, ERR_MEM, or ERR_SOCKET
// with the failure's text recorded as the error name.
int32_t net_socket_new(qvSocket **out, int family);
// Closes the descriptor and frees the record (NULL is allowed).
void net_socket_free(qvSocket *socket);
qvUdpSocket *net_udp_socket_new(void);
void net_udp_socket_free(qvUdpSocket *socket);

// ---------------------------------------------------------------- descriptors

// Every socket is made close-on-exec, so started programs hold no copy.
int net_sock_create(int *fd, int family, int type, int protocol);
// The same; an AF_INET6 socket also gets IPV6_V6ONLY.
int net_sock_create_v6only(int *fd, int family, int type, int protocol);
int net_sock_set_nonblocking(int fd);
int net_sock_set_blocking(int fd);
int net_sock_bind(int fd, const sockaddr *address, socklen_t length);
int net_sock_listen(int fd, int backlog);
void net_sock_close(int *fd);

// ---------------------------------------------------------------- waiting

// Seconds left of a wait record: -1 for no limit, else 0 or more.
double net_wait_remaining(const qvSocketWait *wait);
// A blocked operation's wait: -1 at once for a wait of 0.0, else 0 when the
// descriptor became ready, -1 when the time ran out, or an errno.
int net_sock_wait_ready(int fd, bool read, bool write, const qvSocketWait *wait);
// Milliseconds of `budget` left since `start`, never below 0.
int32_t net_ms_left(const qvTimeVal *start, int32_t budget);

// ---------------------------------------------------------------- connecting

// Connects within `milliseconds`, running the event poll between 10 ms
// slices: 0, an errno, -2 without a descriptor, or -1 (timed out, or the
// poll asked to stop: its code then stands in *error_code).
int net_sock_connect_timed(qvVmState *L, int fd, const sockaddr *address, socklen_t length, int32_t milliseconds,
                           int32_t *error_code);
// Resolves host and port (decimal text) with the hints and connects to the
// first address that answers within the budget, making a socket of each
// address's family as needed. A resolver failure sets *resolver_failed and
// returns the getaddrinfo code. The socket of the last attempt stays open.
int net_connect_any(qvVmState *L, int *fd, int *family, const char *host, const char *port, int32_t milliseconds,
                    const addrinfo *hints, int *resolver_failed, int32_t *error_code);
// Binds to the first address of host ("*": any) and port (NULL: "0").
int net_bind_any(int *fd, int *family, const char *host, const char *port, const addrinfo *hints, int *resolver_failed);
// A listening socket for host and port: 0, or ERR_SOCKET with the text
// recorded and *failed set; a failure of net_socket_new comes back as it
// is with *failed clear.
int32_t net_create_listener(qvSocket **out, const char *host, const char *port, int backlog, int family, int *failed);

// ---------------------------------------------------------------- data

int net_sock_accept(int fd, int *new_fd, sockaddr *address, socklen_t *length, const qvSocketWait *wait);
int net_sock_send(int fd, const void *data, size_t length, size_t *sent, const qvSocketWait *wait);
int net_sock_send_to(int fd, const void *data, size_t length, size_t *sent, const sockaddr *address,
                     socklen_t address_length, const qvSocketWait *wait);
// A stream's end of data is -2.
int net_sock_recv(int fd, void *buffer, size_t size, size_t *received, const qvSocketWait *wait);
// Datagrams: an empty datagram is data (0 with a count of 0).
int net_sock_recv_from(int fd, void *buffer, size_t size, size_t *received, sockaddr *address, socklen_t *length,
                       const qvSocketWait *wait);
// 0 when data waits (an empty datagram counts), -2 at a stream's end.
int net_sock_peek(int fd, const qvSocketWait *wait, bool datagram);

// ---------------------------------------------------------------- texts

// "" for 0, the system's text for an errno, "timeout", "closed" or
// "unknown error".
const char *net_sock_error_text(int code);
const char *net_sock_resolver_error_text(int code);
const char *net_sock_gai_error_text(int code);

// ---------------------------------------------------------------- hosts

int net_sock_host_by_name(const char *name, hostent **out);
int net_sock_host_by_addr(const in_addr *address, hostent **out);
// A dotted IPv4 address is looked up in reverse, any other text by name.
int net_lookup_host(const char *name, hostent **out);

// ---------------------------------------------------------------- SIGPIPE

int net_sock_ignore_sigpipe(void);
int net_sock_finish(void);
