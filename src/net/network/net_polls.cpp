// The per-node polls of the event pump's network step. Every wait is zero:
// the pump never blocks on a socket.
#include <poll.h>

#include <cerrno>
#include <new>
#include <vector>

#include "net/network/net_events.h"
#include "quorvanta/error_codes.h"

namespace {

bool poll_first = true;
std::vector<pollfd> ready_set;

qvSocketWait zero_wait(void) { return qvSocketWait{0.0, 0.0, os_get_seconds(0)}; }

// Whether a connection's socket may be peeked in this pass: always in the
// peek-every-socket form, else when poll() reported it.
bool may_peek(const qvConnectionNode *node) { return !poll_first || node->poll_ready != 0; }

void mark_ready_connections(void) {
  ready_set.clear();
  for (qvConnectionNode &node : rt_objects(*net_connection_list())) {
    node.poll_ready = 0;
    const qvSocket *socket = net_connection_socket(node.connection);
    if (socket != nullptr && socket->fd >= 0) ready_set.push_back(pollfd{socket->fd, POLLIN, 0});
  }
  if (ready_set.empty()) return;
  while (::poll(ready_set.data(), ready_set.size(), 0) < 0) {
    // Unable to ask: peek every socket this pass.
    if (errno != EINTR) {
      for (pollfd &p : ready_set) p.revents = POLLIN;
      break;
    }
  }
  size_t i = 0;
  for (qvConnectionNode &node : rt_objects(*net_connection_list())) {
    if (i == ready_set.size()) break;
    const qvSocket *socket = net_connection_socket(node.connection);
    if (socket == nullptr || socket->fd < 0) continue;
    node.poll_ready = ready_set[i++].revents != 0 ? 1 : 0;
  }
}

void begin_connections(void) {
  if (poll_first) mark_ready_connections();
}

// One byte peeked from a connection's socket with a zero wait.
int peek(qvSocket *socket) {
  socket->wait.start = os_get_seconds(0);
  const qvSocketWait wait = zero_wait();
  return net_sock_peek(socket->fd, &wait, false);
}

}  // namespace

const qvNetPolls net_socket_polls = {net_poll_udp_data, net_poll_connect, net_poll_receive_data, net_poll_disconnect,
                                     begin_connections};

void net_set_poll_first(bool on) { poll_first = on; }

int net_poll_udp_data(qvUdpObject *udp) {
  if (udp->data_event != 0) return 0;
  const qvSocketWait wait = zero_wait();
  // An empty datagram counts: it must reach ReceiveUDPData, or it would
  // hide every datagram behind it.
  if (net_sock_peek(udp->socket->fd, &wait, true) != 0) return 0;
  udp->data_event = 1;
  return 1;
}

int net_poll_connect(qvServer *server, qvConnectionNode **out_client) {
  *out_client = nullptr;
  qvSocket *listener = server->socket;
  listener->wait.start = os_get_seconds(0);
  const qvSocketWait wait = zero_wait();
  sockaddr_storage address{};
  socklen_t length = listener->family == AF_INET ? 16 : listener->family == AF_INET6 ? 28 : 128;
  int fd = -1;
  if (net_sock_accept(listener->fd, &fd, reinterpret_cast<sockaddr *>(&address), &length, &wait) != 0) return 0;
  auto *connection = new (std::nothrow) qvConnection{};
  qvSocket *socket = nullptr;
  if (connection == nullptr || net_socket_new(&socket, 0) != 0) {
    delete connection;
    net_sock_close(&fd);
    return 0;
  }
  connection->progress_ref = -1;
  connection->userdata_ref = -1;
  socket->fd = fd;
  socket->family = listener->family;
  socket->wait = qvSocketWait{0.0, 0.0, 0.0};
  connection->handle = socket;
  if (net_add_connection_node(qvObjectRef{0, nullptr}, true, connection, out_client) != 0) {
    net_connection_free(connection);
    return 0;
  }
  return 1;
}

int net_poll_receive_data(qvConnectionNode *node) {
  qvSocket *socket = net_connection_socket(node->connection);
  if (socket == nullptr || node->data_event != 0 || node->disconnect_reported != 0) return 0;
  // Bytes left in the reader are data the script has not read.
  if (socket->reader.position < socket->reader.fill) {
    node->data_event = 1;
    return 1;
  }
  if (!may_peek(node) || peek(socket) != 0) return 0;
  node->data_event = 1;
  return 1;
}

int net_poll_disconnect(qvConnectionNode *node) {
  qvSocket *socket = net_connection_socket(node->connection);
  if (socket == nullptr || node->disconnect_reported != 0) return 0;
  if (!may_peek(node) || peek(socket) != NET_CLOSED) return 0;
  node->disconnect_reported = 1;
  return 1;
}
