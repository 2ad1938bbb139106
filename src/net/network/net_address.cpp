// The address queries of GetLocalIP, GetConnectionIP and their port and
// protocol companions.
#include <netdb.h>

#include <cstdlib>
#include <cstring>

#include "net/network/net_io.h"
#include "net/network/net_objects.h"
#include "platform/os/os_system.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"

namespace {

// Answers the local or peer address, port and protocol of a connection, server or UDP object.
// net_address_info clears the result, looks the object up by its kind and passes it on: a
// connection held by a network adapter is asked through tags, while the rest is read from the
// socket. The adapter path fetches just the text or the port, whichever is wanted, and gives
// protocol 0 without asking; the socket path fills all three.
int32_t adapter_info(const qvConnection *connection, bool peer, int want, qvNetAddress *out) {
  const uint32_t text_tag = peer ? QV_NET_INFO_PEER_ADDRESS : QV_NET_INFO_LOCAL_ADDRESS;
  const uint32_t port_tag = peer ? QV_NET_INFO_PEER_PORT : QV_NET_INFO_LOCAL_PORT;
  // The adapter may leave the text unterminated: it starts zeroed and its
  // last byte is forced to NUL afterwards.
  std::memset(out->text, 0, sizeof out->text);
  out->protocol = 0;
  if (want == NET_WANT_PROTOCOL) return 0;
  const bool text = want == NET_WANT_TEXT;
  qvTagItem tags[2] = {
      {text ? text_tag : port_tag,
       text ? reinterpret_cast<uintptr_t>(out->text) : reinterpret_cast<uintptr_t>(&out->port)},
      {0, 0},
  };
  const int32_t result = net_adapter_info(connection, tags);
  out->text[sizeof out->text - 1] = '\0';
  return result;
}

// Turns the socket's address into numeric text, so no name lookup takes place. The port is also
// taken as text and converted back, which avoids separate code for each address family. The
// protocol comes from the family passed in. Failures record a message and give ERR_SOCKET; a
// negative descriptor is reported as closed instead of through errno.
int32_t socket_info(int fd, int family, bool peer, qvNetAddress *out) {
  sockaddr_storage address{};
  socklen_t length = 128;
  const int failed = peer ? getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length)
                          : getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  if (failed != 0) {
    rt_set_error_name(net_sock_error_text(fd < 0 ? NET_CLOSED : errno));
    return ERR_SOCKET;
  }
  char port_text[8];
  if (int error = getnameinfo(reinterpret_cast<sockaddr *>(&address), length, out->text, sizeof out->text, port_text,
                              sizeof port_text, NI_NUMERICHOST | NI_NUMERICSERV)) {
    rt_set_error_name(gai_strerror(error));
    return ERR_SOCKET;
  }
  out->port = std::atoi(port_text);
  out->protocol = net_family_protocol(family);
  return 0;
}

}  // namespace

int32_t net_address_info(qvObjectRef ref, int32_t kind, bool peer, int want, qvNetAddress *out) {
  *out = qvNetAddress{};
  if (kind == NET_KIND_CONNECTION) {
    qvConnectionNode *node;
    if (int32_t error = net_find_connection(ref, &node)) return error;
    const qvConnection *connection = node->connection;
    // Has to be tested before the socket is fetched: with an adapter set, the connection's handle
    // belongs to the adapter and is no qvSocket.
    if (connection->adapter != nullptr) return adapter_info(connection, peer, want, out);
    const qvSocket *socket = net_connection_socket(connection);
    return socket_info(socket->fd, socket->family, peer, out);
  }
  if (kind == NET_KIND_SERVER) {
    qvServer *server;
    if (int32_t error = net_find_server(ref, &server)) return error;
    // A listening server has no single peer. The lookup comes first, so a bad reference is
    // reported as such even when the peer was asked for.
    if (peer) return ERR_WRONGUSAGE;
    return socket_info(server->socket->fd, server->socket->family, false, out);
  }
  if (kind == NET_KIND_UDP) {
    qvUdpObject *udp;
    if (int32_t error = net_find_udp_object(ref, &udp)) return error;
    // Of the UDP modes only NET_UDPCLIENT may ask for a peer; the local address is available in
    // all of them.
    if (peer && udp->mode != NET_UDPCLIENT) return ERR_WRONGUSAGE;
    return socket_info(udp->socket->fd, udp->socket->family, peer, out);
  }
  return ERR_WRONGUSAGE;
}
