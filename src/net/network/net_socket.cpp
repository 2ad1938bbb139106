// The socket layer. Waits use poll(), which has no limit on descriptor
// numbers; every socket is close-on-exec, and sends never raise SIGPIPE.
#include "net/network/net_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <new>

#include "platform/platform_services.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"

namespace {

// The longest single sleep while a connect is pending, and so about how long the event poll can be
// kept waiting.
constexpr int CONNECT_SLICE_MS = 10;

// Reads the descriptor from the record at each call, so the operation block stays valid after
// socket_for has put a new descriptor there.
int send_op(void *self, const void *data, size_t length, size_t *sent, qvSocketWait *wait) {
  return net_sock_send(static_cast<qvSocket *>(self)->fd, data, length, sent, wait);
}

int recv_op(void *self, void *buffer, size_t size, size_t *received, qvSocketWait *wait) {
  return net_sock_recv(static_cast<qvSocket *>(self)->fd, buffer, size, received, wait);
}

// Milliseconds for poll(): -1 for no limit, rounded up so that a short wait
// is not a zero one.
int poll_ms(double seconds) {
  if (seconds < 0) return -1;
  // 0.0004 seconds is 0.4 ms and becomes 1; cut to 0 it would make the caller spin without
  // sleeping.
  const double ms = std::ceil(seconds * 1000.0);
  // Capped before the cast, because converting a double beyond the int range is undefined.
  return ms > 2147483647.0 ? 2147483647 : static_cast<int>(ms);
}

// A blocked operation: 0 to try again, else its result.
int blocked(int fd, bool read, bool write, const qvSocketWait *wait) {
  return net_sock_wait_ready(fd, read, write, wait);
}

// A non-blocking socket of the address's family in *fd, made anew unless
// the one there has that family: 0 or an errno.
int socket_for(int *fd, int *family, const addrinfo *a, bool listening) {
  // Lets a loop over addresses keep its socket while the family stays the same, and keeps one that
  // the caller prepared beforehand.
  if (*fd >= 0 && *family == a->ai_family) return 0;
  // Leaves *fd at -1, so if the creation below fails no closed descriptor number remains in the
  // record.
  net_sock_close(fd);
  if (int error = net_sock_create_v6only(fd, a->ai_family, a->ai_socktype, a->ai_protocol)) return error;
  net_sock_set_nonblocking(*fd);
  if (listening && a->ai_socktype == SOCK_STREAM) {
    // Listeners rebind at once to a port whose old connections linger.
    const int on = 1;
    (void)setsockopt(*fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  *family = a->ai_family;
  return 0;
}

// Whole milliseconds since start, with the rest cut off: 2 s and 345678 microseconds give 2345.
int32_t elapsed_ms(const qvTimeVal *start) {
  qvTimeVal now;
  os_get_monotonic_time(&now);
  os_sub_time(&now, start);
  return static_cast<int32_t>(static_cast<int64_t>(now.seconds) * 1000 + now.microseconds / 1000);
}

}  // namespace

// ---------------------------------------------------------------- records

int32_t net_socket_new(qvSocket **out, int family) {
  *out = nullptr;
  auto *socket = new (std::nothrow) qvSocket{};
  if (socket == nullptr) return ERR_MEM;
  // Zero is a valid descriptor number, so the zeroed record must be set to -1 before any path can
  // free it.
  socket->fd = -1;
  socket->family = family;
  // The operation block and the reader point into this same record, so a qvSocket must stay where
  // it was allocated and must not be copied.
  socket->ops = qvSocketOps{socket, send_op, recv_op, net_sock_error_text};
  socket->reader.ops = &socket->ops;
  socket->reader.wait = &socket->wait;
  socket->wait = qvSocketWait{-1.0, -1.0, 0.0};
  if (family != 0) {
    int error = net_sock_create_v6only(&socket->fd, family, SOCK_STREAM, 0);
    if (error == 0) error = net_sock_set_nonblocking(socket->fd);
    if (error != 0) {
      // Also closes a descriptor that was made but could not be set non-blocking. The error is
      // held in a local, so its text can still be looked up afterwards.
      net_socket_free(socket);
      rt_set_error_name(net_sock_error_text(error));
      return ERR_SOCKET;
    }
  }
  *out = socket;
  return 0;
}

void net_socket_free(qvSocket *socket) {
  if (socket == nullptr) return;
  net_sock_close(&socket->fd);
  delete socket;
}

qvUdpSocket *net_udp_socket_new(void) {
  auto *socket = new (std::nothrow) qvUdpSocket{};
  if (socket == nullptr) return nullptr;
  // As in net_socket_new: a 0 left here would make the free close descriptor 0.
  socket->fd = -1;
  socket->wait = qvSocketWait{-1.0, -1.0, 0.0};
  return socket;
}

void net_udp_socket_free(qvUdpSocket *socket) {
  if (socket == nullptr) return;
  net_sock_close(&socket->fd);
  delete socket;
}

// ---------------------------------------------------------------- descriptors

int net_sock_create(int *fd, int family, int type, int protocol) {
  // Setting the flag in the call itself leaves no moment in which another thread's fork and exec
  // could inherit the descriptor.
  const int made = ::socket(family, type | SOCK_CLOEXEC, protocol);
  if (made < 0) return errno;
  *fd = made;
  return 0;
}

// With IPV6_V6ONLY an IPv6 socket does not take IPv4 traffic, so an IPv4 socket can hold the same
// port beside it. The result of setting the option is not checked.
int net_sock_create_v6only(int *fd, int family, int type, int protocol) {
  if (int error = net_sock_create(fd, family, type, protocol)) return error;
  if (family == AF_INET6) {
    const int on = 1;
    (void)setsockopt(*fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  return 0;
}

int net_sock_set_nonblocking(int fd) {
  // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
  // O_NONBLOCK is changed.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return errno;
  return 0;
}

int net_sock_set_blocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) return errno;
  return 0;
}

int net_sock_bind(int fd, const sockaddr *address, socklen_t length) {
  net_sock_set_blocking(fd);
  // The errno is saved at once, since the fcntl calls that follow may overwrite it.
  const int error = ::bind(fd, address, length) < 0 ? errno : 0;
  net_sock_set_nonblocking(fd);
  return error;
}

int net_sock_listen(int fd, int backlog) { return ::listen(fd, backlog) < 0 ? errno : 0; }

void net_sock_close(int *fd) {
  // The -1 written afterwards makes a second close do nothing; the number may by then belong to
  // another open file.
  if (*fd != -1) ::close(*fd);
  *fd = -1;
}

// ---------------------------------------------------------------- waiting

double net_wait_remaining(const qvSocketWait *wait) {
  // A negative field means no limit, so the result is -1 only when both are negative.
  if (wait->wait < 0 && wait->limit < 0) return -1;
  const double elapsed = os_get_seconds(0) - wait->start;
  const double left = wait->limit >= 0 ? std::fmax(wait->limit - elapsed, 0.0) : 0.0;
  if (wait->wait < 0) return left;
  if (wait->limit < 0) return std::fmax(wait->wait - elapsed, 0.0);
  // With both set, the smaller counts: wait 2, limit 10 and 9 seconds gone leave min(2, 1) = 1.
  // Here only the limit shrinks with time; wait caps each single sleep.
  return std::fmin(wait->wait, left);
}

int net_sock_wait_ready(int fd, bool read, bool write, const qvSocketWait *wait) {
  // Tested before any system call, so a record with wait 0.0 never sleeps, whatever its limit.
  if (wait->wait == 0.0) return NET_WOULD_BLOCK;
  for (;;) {
    pollfd p{fd, static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0)), 0};
    // The time left is worked out again each round, so a signal that interrupts poll() does not
    // extend the limit.
    const int n = ::poll(&p, 1, poll_ms(net_wait_remaining(wait)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // An error or hang-up on the descriptor also counts as ready; the caller's repeated operation
    // then reports it.
    return n == 0 ? NET_WOULD_BLOCK : 0;
  }
}

int32_t net_ms_left(const qvTimeVal *start, int32_t budget) {
  // A budget of 500 with 620 ms gone gives -120, which is returned as 0.
  const int64_t left = static_cast<int64_t>(budget) - elapsed_ms(start);
  return left > 0 ? static_cast<int32_t>(left) : 0;
}

// ---------------------------------------------------------------- connecting

int net_sock_connect_timed(qvVmState *L, int fd, const sockaddr *address, socklen_t length, int32_t milliseconds,
                           int32_t *error_code) {
  if (fd < 0) return NET_CLOSED;
  // An interrupted connect goes on in the background, as one in progress.
  if (::connect(fd, address, length) == 0) return 0;
  // These codes mean the connect may still finish, so its outcome is awaited below; any other is
  // final.
  if (errno != EAGAIN && errno != EINPROGRESS && errno != EINTR) return errno;
  qvTimeVal start;
  os_get_monotonic_time(&start);
  for (;;) {
    int code = 0;
    // Runs before the first slice as well, so a stop request is seen even if the connection is
    // about to complete. NET_WOULD_BLOCK is also the timeout result; only a nonzero *error_code
    // tells the two apart.
    if (os_services()->event_poll(L, 2, &code) != 0) {
      *error_code = code;
      return NET_WOULD_BLOCK;
    }
    pollfd p{fd, POLLIN | POLLOUT, 0};
    int n;
    while ((n = ::poll(&p, 1, CONNECT_SLICE_MS)) < 0) {
      if (errno != EINTR) return errno;
    }
    // Ready does not mean connected: a refused connect wakes the poll too, so the result must be
    // read from SO_ERROR.
    if (n > 0) {
      // The finished connect's outcome: the refusal or reset, or 0.
      int error = 0;
      socklen_t size = sizeof error;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0) return errno;
      return error;
    }
    // Tested after the slice, so even a budget of 0 gets one. A budget of 25 ms ends after the
    // third slice, at about 30 ms.
    if (elapsed_ms(&start) > milliseconds) return NET_WOULD_BLOCK;
  }
}

// *error_code must be 0 on entry: it is written only when the event poll stops the connect, and
// the loop reads it after every attempt.
int net_connect_any(qvVmState *L, int *fd, int *family, const char *host, const char *port, int32_t milliseconds,
                    const addrinfo *hints, int *resolver_failed, int32_t *error_code) {
  qvTimeVal start;
  os_get_monotonic_time(&start);
  addrinfo *list = nullptr;
  if (int error = getaddrinfo(host, port, hints, &list)) {
    *resolver_failed = 1;
    return error;
  }
  int result = NET_CLOSED;
  for (addrinfo *a = list; a != nullptr; a = a->ai_next) {
    result = socket_for(fd, family, a, false);
    if (result != 0) continue;
    // All addresses share one budget: if the first uses 200 of 500 ms, the second gets 300.
    const int32_t left = net_ms_left(&start, milliseconds);
    result = net_sock_connect_timed(L, *fd, a->ai_addr, a->ai_addrlen, left, error_code);
    // Goes on only after a plain failure with time left. A stop by the event poll must not start
    // another attempt.
    if (result == 0 || *error_code != 0 || net_ms_left(&start, milliseconds) == 0) break;
  }
  freeaddrinfo(list);
  return result;
}

int net_bind_any(int *fd, int *family, const char *host, const char *port, const addrinfo *hints,
                 int *resolver_failed) {
  addrinfo *list = nullptr;
  // A null node together with AI_PASSIVE in the hints resolves to the wildcard address.
  const char *node = host != nullptr && std::strcmp(host, "*") == 0 ? nullptr : host;
  if (int error = getaddrinfo(node, port != nullptr ? port : "0", hints, &list)) {
    *resolver_failed = 1;
    return error;
  }
  int result = NET_CLOSED;
  for (addrinfo *a = list; a != nullptr; a = a->ai_next) {
    // The true sets SO_REUSEADDR on new stream sockets, which has to happen before the bind.
    result = socket_for(fd, family, a, true);
    if (result != 0) continue;
    result = net_sock_bind(*fd, a->ai_addr, a->ai_addrlen);
    if (result == 0) {
      net_sock_set_nonblocking(*fd);
      break;
    }
  }
  freeaddrinfo(list);
  return result;
}

// With family 0 no descriptor exists yet and net_bind_any makes one to fit each address. On
// success the caller owns *out; on failure it is not written.
int32_t net_create_listener(qvSocket **out, const char *host, const char *port, int backlog, int family, int *failed) {
  *failed = 0;
  qvSocket *socket = nullptr;
  if (int32_t error = net_socket_new(&socket, family)) return error;
  if (socket->fd >= 0) {
    const int on = 1;
    (void)setsockopt(socket->fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  addrinfo hints{};
  hints.ai_flags = AI_PASSIVE;
  hints.ai_family = socket->family;
  hints.ai_socktype = SOCK_STREAM;
  int resolver_failed = 0;
  int error = net_bind_any(&socket->fd, &socket->family, host, port, &hints, &resolver_failed);
  if (error == 0) error = net_sock_listen(socket->fd, backlog);
  if (error != 0) {
    net_socket_free(socket);
    // One variable holds codes of two kinds, so the flag picks the matching text.
    rt_set_error_name(resolver_failed ? net_sock_gai_error_text(error) : net_sock_error_text(error));
    *failed = 1;
    return ERR_SOCKET;
  }
  *out = socket;
  return 0;
}

// ---------------------------------------------------------------- data

int net_sock_accept(int fd, int *new_fd, sockaddr *address, socklen_t *length, const qvSocketWait *wait) {
  if (fd < 0) return NET_CLOSED;
  for (;;) {
    // An accepted socket does not inherit the listener's non-blocking mode on Linux, so both flags
    // are asked for here.
    const int made = ::accept4(fd, address, length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (made >= 0) {
      *new_fd = made;
      return 0;
    }
    if (errno == EINTR) continue;
    // A client that gave up before it was accepted counts as no client yet, not as a failure of
    // the server.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) return errno;
    if (int r = blocked(fd, true, false, wait)) return r;
  }
}

namespace {

int send_common(int fd, const void *data, size_t length, size_t *sent, const sockaddr *address,
                socklen_t address_length, const qvSocketWait *wait) {
  if (fd < 0) return NET_CLOSED;
  for (;;) {
    const ssize_t n = address != nullptr ? ::sendto(fd, data, length, MSG_NOSIGNAL, address, address_length)
                                         : ::send(fd, data, length, MSG_NOSIGNAL);
    // The count may be below length on a stream; sending the rest is up to the caller.
    if (n >= 0) {
      *sent = static_cast<size_t>(n);
      return 0;
    }
    if (errno == EPIPE) return NET_CLOSED;
    if (errno == EINTR || errno == EPROTOTYPE) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    // Returns on timeout or error; 0 means the descriptor is writable and the loop sends again.
    if (int r = blocked(fd, false, true, wait)) return r;
  }
}

int recv_common(int fd, void *buffer, size_t size, size_t *received, sockaddr *address, socklen_t *length,
                const qvSocketWait *wait) {
  if (fd < 0) return NET_CLOSED;
  for (;;) {
    const ssize_t n =
        address != nullptr ? ::recvfrom(fd, buffer, size, 0, address, length) : ::recv(fd, buffer, size, 0);
    // An address marks a datagram read, where 0 bytes is a valid message.
    if (n > 0 || (n == 0 && address != nullptr)) {
      *received = static_cast<size_t>(n);
      return 0;
    }
    // On a stream 0 bytes means the peer has finished sending. A read of size 0 would look the
    // same, so stream callers must ask for at least one byte.
    if (n == 0) return NET_CLOSED;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    if (int r = blocked(fd, true, false, wait)) return r;
  }
}

}  // namespace

int net_sock_send(int fd, const void *data, size_t length, size_t *sent, const qvSocketWait *wait) {
  return send_common(fd, data, length, sent, nullptr, 0, wait);
}

int net_sock_send_to(int fd, const void *data, size_t length, size_t *sent, const sockaddr *address,
                     socklen_t address_length, const qvSocketWait *wait) {
  return send_common(fd, data, length, sent, address, address_length, wait);
}

int net_sock_recv(int fd, void *buffer, size_t size, size_t *received, const qvSocketWait *wait) {
  return recv_common(fd, buffer, size, received, nullptr, nullptr, wait);
}

int net_sock_recv_from(int fd, void *buffer, size_t size, size_t *received, sockaddr *address, socklen_t *length,
                       const qvSocketWait *wait) {
  return recv_common(fd, buffer, size, received, address, length, wait);
}

// MSG_PEEK leaves the data queued, so the next receive still gets the whole of it.
int net_sock_peek(int fd, const qvSocketWait *wait, bool datagram) {
  if (fd < 0) return NET_CLOSED;
  for (;;) {
    char byte;
    const ssize_t n = datagram ? ::recvfrom(fd, &byte, 1, MSG_PEEK, nullptr, nullptr) : ::recv(fd, &byte, 1, MSG_PEEK);
    // An empty datagram is data too: it must reach ReceiveUDPData, or it
    // would hide every datagram behind it.
    if (n > 0 || (n == 0 && datagram)) return 0;
    if (n == 0) return NET_CLOSED;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    if (int r = blocked(fd, true, false, wait)) return r;
  }
}

// ---------------------------------------------------------------- texts

const char *net_sock_error_text(int code) {
  if (code > 0) return std::strerror(code);
  if (code == 0) return "";
  if (code == NET_WOULD_BLOCK) return "timeout";
  if (code == NET_CLOSED) return "closed";
  return "unknown error";
}

// Positive codes are read as h_errno values. NET_RESOLVER_UNKNOWN passes through and comes out as
// "unknown error".
const char *net_sock_resolver_error_text(int code) { return code > 0 ? hstrerror(code) : net_sock_error_text(code); }

const char *net_sock_gai_error_text(int code) {
  switch (code) {
    case 0:
      return "";
    case -1:
      return "invalid value for ai_flags";
    case -2:
      return "host or service not provided, or not known";
    case -3:
      return "temporary failure in name resolution";
    case -4:
      return "non-recoverable failure in name resolution";
    case -6:
      return "ai_family not supported";
    case -7:
      return "ai_socktype not supported";
    case -8:
      return "service not supported for socket type";
    case -10:
      return "memory allocation failure";
    case -11:
      // This code refers to errno as it stands when the text is asked for, so look it up before
      // other calls can change it.
      return std::strerror(errno);
    case -12:
      return "argument buffer overflow";
    default:
      return gai_strerror(code);
  }
}

// ---------------------------------------------------------------- hosts

namespace {

// Prefers the resolver's own code to errno. Both must be 0 before the lookup, or a value left by
// an earlier call would be reported.
int host_result(hostent *entry, hostent **out) {
  *out = entry;
  if (entry != nullptr) return 0;
  if (h_errno != 0) return h_errno;
  if (errno != 0) return errno;
  return NET_RESOLVER_UNKNOWN;
}

}  // namespace

// The entry lives in the C library's static storage: do not free it, and copy what you need before
// the next lookup.
int net_sock_host_by_name(const char *name, hostent **out) {
  h_errno = 0;
  errno = 0;
  return host_result(gethostbyname(name), out);
}

int net_sock_host_by_addr(const in_addr *address, hostent **out) {
  h_errno = 0;
  errno = 0;
  return host_result(gethostbyaddr(address, sizeof *address, AF_INET), out);
}

int net_lookup_host(const char *name, hostent **out) {
  in_addr address;
  // inet_aton also accepts short forms, so "127.1" is looked up in reverse as 127.0.0.1.
  if (inet_aton(name, &address) != 0) return net_sock_host_by_addr(&address, out);
  return net_sock_host_by_name(name, out);
}

// ---------------------------------------------------------------- SIGPIPE

int net_sock_ignore_sigpipe(void) {
  // Holds for the whole process, so writes to closed pipes outside this layer also fail with EPIPE
  // instead of ending the program.
  std::signal(SIGPIPE, SIG_IGN);
  return 1;
}

// Nothing is undone here, and SIGPIPE stays ignored. Both calls return 1, unlike the operations
// above, where 0 is success.
int net_sock_finish(void) { return 1; }
