// Servers and UDP objects: creating them, and the datagram send and
// receive of the UDP commands.
#include <netdb.h>

#include <cstdio>
#include <cstring>

#include "net/network/net_objects.h"
#include "quorvanta/error_codes.h"
#include "vm/vm.h"

namespace {

// Records the error text and hands back ERR_SOCKET in one step, so callers can return its result
// directly. NET_CLOSED reads "connection refused" here, not the "closed" of net_sock_error_text.
int32_t socket_failure(int code) {
  rt_set_error_name(code == NET_CLOSED ? "connection refused" : net_sock_error_text(code));
  return ERR_SOCKET;
}

// For getaddrinfo codes only: their numbers overlap the socket layer's own. A -2 is an unknown
// host here but NET_CLOSED in socket_failure.
int32_t resolver_failure(int code) {
  rt_set_error_name(net_sock_gai_error_text(code));
  return ERR_SOCKET;
}

// A listener for the interface and port by protocol: one family, each
// resolved address in turn (IPAUTO), or the first address of any family.
int32_t make_listener(const char *interface, const char *port, int32_t backlog, int32_t protocol, qvSocket **out) {
  int failed = 0;
  if (protocol != NET_IPAUTO)
    return net_create_listener(out, interface, port, backlog, net_protocol_family(protocol), &failed);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *list = nullptr;
  if (int error = getaddrinfo(interface, nullptr, &hints, &list)) return resolver_failure(error);
  int32_t result = ERR_SOCKET;
  for (addrinfo *a = list; a != nullptr; a = a->ai_next) {
    result = net_create_listener(out, interface, port, backlog, a->ai_family == AF_INET ? AF_INET : AF_INET6, &failed);
    // A failure with failed clear comes from net_socket_new, not from the address, and ends the
    // search. A failed bind or listen moves on to the next address.
    if (result == 0 || !failed) break;
  }
  freeaddrinfo(list);
  return result;
}

}  // namespace

// The port is checked before net_replace_server runs, so a port out of range has no effect on the
// servers. Port 0 passes the check.
int32_t net_create_server(qvVmState *L, int32_t id, bool automatic, int32_t port, const char *interface,
                          int32_t backlog, int32_t protocol, qvServer **out) {
  if (port < 0 || port > 65535) return ERR_WRONGUSAGE;
  if (!automatic) net_replace_server(L, id);
  net_need_sockets();
  if (std::strcmp(interface, "*") == 0) interface = protocol == NET_IPV6 ? "::" : "0.0.0.0";
  char port_text[16];
  std::snprintf(port_text, sizeof port_text, "%d", port);
  qvSocket *socket = nullptr;
  if (int32_t error = make_listener(interface, port_text, backlog, protocol, &socket)) return error;
  // Accepting never blocks.
  socket->wait.wait = 0.0;
  socket->wait.limit = 0.0;
  // The socket belongs to this function until net_add_server succeeds; on failure it must be freed
  // here.
  if (int32_t error = net_add_server(id, automatic, socket, out)) {
    net_socket_free(socket);
    return error;
  }
  return 0;
}

// All argument checks come before net_replace_udp_object, so wrong usage replaces nothing. The
// descriptor may be made by the protocol, by connecting or binding, or as late as the first
// net_udp_send.
int32_t net_create_udp_object(qvVmState *L, int32_t id, bool automatic, int32_t port, const char *host, int32_t mode,
                              int32_t protocol, qvUdpObject **out) {
  if (port < 0 || port > 65535) return ERR_WRONGUSAGE;
  if (mode != NET_UDPSERVER && mode != NET_UDPCLIENT && mode != NET_UDPNONE) return ERR_WRONGUSAGE;
  // A client sends to one fixed peer, which "*" does not name.
  if (mode == NET_UDPCLIENT && std::strcmp(host, "*") == 0) return ERR_WRONGUSAGE;
  if (!automatic) net_replace_udp_object(L, id);
  net_need_sockets();
  qvUdpSocket *socket = net_udp_socket_new();
  if (socket == nullptr) return ERR_MEM;
  // Every failure before the object is added must leave through here, or the record and its
  // descriptor leak. The argument is evaluated first, so the error text is recorded before the
  // socket is closed.
  auto fail = [&](int32_t code) {
    net_udp_socket_free(socket);
    return code;
  };
  // With any other protocol the descriptor stays -1 and the family 0, which leaves the choice to
  // the addresses resolved later.
  if (protocol == NET_IPV4 || protocol == NET_IPV6) {
    const int family = net_protocol_family(protocol);
    int error = net_sock_create_v6only(&socket->fd, family, SOCK_DGRAM, 0);
    if (error == 0) error = net_sock_set_nonblocking(socket->fd);
    if (error != 0) return fail(socket_failure(error));
    socket->family = family;
  }
  if (mode == NET_UDPCLIENT) {
    if (int32_t error = net_connect_host(L, &socket->fd, &socket->family, host, port, SOCK_DGRAM)) return fail(error);
  } else if (mode == NET_UDPSERVER) {
    char port_text[16];
    std::snprintf(port_text, sizeof port_text, "%d", port);
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = socket->family;
    hints.ai_socktype = SOCK_DGRAM;
    int resolver_failed = 0;
    const int result = net_bind_any(&socket->fd, &socket->family, host, port_text, &hints, &resolver_failed);
    // The flag decides how to read the code, since a resolver code and a socket code can be the
    // same number.
    if (result != 0) return fail(resolver_failed ? resolver_failure(result) : socket_failure(result));
  }
  // net_udp_socket_new sets both to -1.0, no limit; 0.0 makes a blocked send or receive return at
  // once.
  socket->wait.wait = 0.0;
  socket->wait.limit = 0.0;
  if (int32_t error = net_add_udp_object(id, automatic, socket, mode, out)) return fail(error);
  return 0;
}

int32_t net_udp_send(qvUdpObject *udp, const void *data, size_t length, const char *host, int32_t port, size_t *sent) {
  qvUdpSocket *socket = udp->socket;
  if (length == 0) return ERR_WRONGUSAGE;
  socket->wait.start = os_get_seconds(0);
  // The client's socket is already connected, so host and port are neither used nor checked.
  if (udp->mode == NET_UDPCLIENT) {
    const int result = net_sock_send(socket->fd, data, length, sent, &socket->wait);
    return result != 0 ? socket_failure(result) : 0;
  }
  if (port < 1 || port > 65535) return ERR_WRONGUSAGE;
  char port_text[16];
  std::snprintf(port_text, sizeof port_text, "%d", port);
  addrinfo hints{};
  // Only address and port text is accepted, so sending a datagram never waits for a name lookup.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_family = socket->family;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo *list = nullptr;
  if (int error = getaddrinfo(host, port_text, &hints, &list)) {
    rt_set_error_name(gai_strerror(error));
    return ERR_SOCKET;
  }
  int result = 0;
  // The first send of an object with no family takes the destination's family. That family then
  // goes into the hints of later sends, so an address of the other family no longer resolves.
  if (socket->fd < 0 && socket->family == 0) {
    result = NET_CLOSED;
    for (addrinfo *a = list; a != nullptr; a = a->ai_next) {
      result = net_sock_create_v6only(&socket->fd, a->ai_family, SOCK_DGRAM, 0);
      if (result == 0) {
        net_sock_set_nonblocking(socket->fd);
        socket->family = a->ai_family;
        break;
      }
    }
  }
  if (result == 0)
    result = net_sock_send_to(socket->fd, data, length, sent, list->ai_addr, list->ai_addrlen, &socket->wait);
  freeaddrinfo(list);
  return result != 0 ? socket_failure(result) : 0;
}

// Reads one datagram into the socket's own buffer, which the next receive overwrites, and fills
// *out with its size and sender.
int32_t net_udp_receive(qvUdpObject *udp, size_t maximum, qvUdpReceived *out) {
  qvUdpSocket *socket = udp->socket;
  *out = qvUdpReceived{-1, "", 0};
  // Reading 0 bytes would drop the waiting datagram without a trace.
  if (maximum < 1) return ERR_WRONGUSAGE;
  socket->wait.start = os_get_seconds(0);
  sockaddr_storage from{};
  socklen_t from_length = sizeof from;
  size_t received = 0;
  // At most NET_BUFFER_SIZE bytes are read: a maximum of 10000 becomes 8192. The system discards
  // the part of a datagram that does not fit.
  const int result =
      net_sock_recv_from(socket->fd, socket->buffer, maximum < NET_BUFFER_SIZE ? maximum : NET_BUFFER_SIZE, &received,
                         reinterpret_cast<sockaddr *>(&from), &from_length, &socket->wait);
  // Cleared whatever the outcome, even when nothing was waiting or the read failed.
  udp->data_event = 0;
  // Nothing waiting is no error: *out keeps the values set at the top. An empty datagram instead
  // goes on to set a count of 0 and its sender.
  if (result == NET_WOULD_BLOCK) return 0;
  if (result != 0) return socket_failure(result);
  // Room for the five digits of 65535 and the terminating zero.
  char port_text[6];
  if (int error = getnameinfo(reinterpret_cast<sockaddr *>(&from), from_length, out->host, sizeof out->host, port_text,
                              sizeof port_text, NI_NUMERICHOST | NI_NUMERICSERV)) {
    rt_set_error_name(gai_strerror(error));
    return ERR_SOCKET;
  }
  out->count = static_cast<int64_t>(received);
  out->port = std::atoi(port_text);
  return 0;
}
