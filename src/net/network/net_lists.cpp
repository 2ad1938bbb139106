// The three object lists, the library settings and closing objects.
#include <cstdio>
#include <new>

#include "net/network/net_events.h"
#include "net/network/net_objects.h"
#include "net/network/net_services.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"

namespace {

// Off while shutdown frees the lists.
bool purging = true;

// Called before the object is deleted, while its address still identifies the queued events that
// refer to it.
void purge(qvVmState *L, int32_t type, const void *object) {
  if (purging) net_services()->purge_events(L, type, object);
}

int32_t free_connection_node(qvVmState *L, qvConnectionNode *node) {
  purge(L, NET_EVENT_RECEIVE_DATA, node);
  purge(L, NET_EVENT_DISCONNECT, node);
  // A command is reading or writing it: out of the list now, freed by the
  // command as it returns.
  if (node->connection->busy != 0) {
    // net_leave_connection looks for this mark when the last user leaves and then does the freeing
    // that is skipped here.
    node->connection->closed = 1;
    return 0;
  }
  net_connection_free(node->connection);
  delete node;
  return 0;
}

int32_t free_server(qvVmState *L, qvServer *server) {
  purge(L, NET_EVENT_CONNECT, server);
  net_socket_free(server->socket);
  delete server;
  return 0;
}

int32_t free_udp_object(qvVmState *L, qvUdpObject *udp) {
  purge(L, NET_EVENT_RECEIVE_UDP, udp);
  net_udp_socket_free(udp->socket);
  delete udp;
  return 0;
}

// Each list is given its free function as a template argument, so closing one object and freeing
// the whole list go through the same cleanup.
qvObjectListOf<qvConnectionNode, free_connection_node> connections;
qvObjectListOf<qvServer, free_server> servers;
qvObjectListOf<qvUdpObject, free_udp_object> udp_objects;
qvNetSettings settings;

}  // namespace

qvNetSettings &net_settings(void) { return settings; }

// Cheap to call repeatedly: once the flag is set it returns at once, and after a failed attempt
// the next call tries again.
void net_need_sockets(void) {
  if (settings.sigpipe_ignored) return;
  settings.sigpipe_ignored = net_sock_ignore_sigpipe() != 0;
}

// Anything but the two fixed protocols yields 0, the unspecified family, which net_family_protocol
// maps back to NET_IPAUTO.
int net_protocol_family(int32_t protocol) {
  if (protocol == NET_IPV4) return AF_INET;
  if (protocol == NET_IPV6) return AF_INET6;
  return 0;
}

int32_t net_family_protocol(int family) {
  if (family == 0) return NET_IPAUTO;
  if (family == AF_INET) return NET_IPV4;
  if (family == AF_INET6) return NET_IPV6;
  return NET_IPUNKNOWN;
}

// The handle is a qvSocket just when no adapter carries the connection. Callers must check for
// null before using the descriptor.
qvSocket *net_connection_socket(const qvConnection *connection) {
  return connection->adapter == nullptr ? static_cast<qvSocket *>(connection->handle) : nullptr;
}

qvConnectionNode **net_connection_list(void) { return connections.head(); }
qvServer **net_server_list(void) { return servers.head(); }
qvUdpObject **net_udp_list(void) { return udp_objects.head(); }

int32_t net_find_connection(qvObjectRef ref, qvConnectionNode **out) {
  return connections.get(ref, ERR_FINDCLIENT, out);
}
int32_t net_find_server(qvObjectRef ref, qvServer **out) { return servers.get(ref, ERR_FINDSERVER, out); }
int32_t net_find_udp_object(qvObjectRef ref, qvUdpObject **out) { return udp_objects.get(ref, ERR_FINDUDPOBJECT, out); }

// On success the node owns the connection, and free_connection_node or net_leave_connection frees
// it. On ERR_MEM nothing has been taken over, so the caller still has to free it. `out` may be
// null here, unlike in the two functions below.
int32_t net_add_connection_node(qvObjectRef ref, bool automatic, qvConnection *connection, qvConnectionNode **out) {
  auto *node = new (std::nothrow) qvConnectionNode{};
  if (node == nullptr) return ERR_MEM;
  rt_list_init(&node->header, NET_CONNECTION_TYPE, ref.id, automatic);
  node->connection = connection;
  connections.append(node);
  if (out != nullptr) *out = node;
  return 0;
}

int32_t net_add_server(int32_t id, bool automatic, qvSocket *socket, qvServer **out) {
  auto *server = new (std::nothrow) qvServer{};
  if (server == nullptr) return ERR_MEM;
  rt_list_init(&server->header, NET_SERVER_TYPE, id, automatic);
  server->socket = socket;
  servers.append(server);
  *out = server;
  return 0;
}

int32_t net_add_udp_object(int32_t id, bool automatic, qvUdpSocket *socket, int32_t mode, qvUdpObject **out) {
  auto *udp = new (std::nothrow) qvUdpObject{};
  if (udp == nullptr) return ERR_MEM;
  rt_list_init(&udp->header, NET_UDP_TYPE, id, automatic);
  udp->socket = socket;
  udp->mode = mode;
  udp_objects.append(udp);
  *out = udp;
  return 0;
}

void net_replace_connection(qvVmState *L, int32_t id) { connections.replace_id(L, id); }
void net_replace_server(qvVmState *L, int32_t id) { servers.replace_id(L, id); }
void net_replace_udp_object(qvVmState *L, int32_t id) { udp_objects.replace_id(L, id); }

// For a busy connection this returns 0 as well, though the connection lives on until the command
// using it leaves.
int32_t net_close_connection(qvVmState *L, qvObjectRef ref) {
  qvConnectionNode *node;
  if (int32_t error = net_find_connection(ref, &node)) return error;
  return connections.free(L, node);
}

// Keeps the node alive while a command works on it, even if a callback closes it meanwhile. Each
// call needs one matching net_leave_connection.
void net_enter_connection(qvConnectionNode *node) { node->connection->busy++; }

// The node may be deleted here, so the caller must not touch it afterwards. With nested users, a
// count of 2 drops to 1 and nothing is freed; the outer leave brings it to 0 and frees a closed
// connection.
void net_leave_connection(qvConnectionNode *node) {
  qvConnection *connection = node->connection;
  if (--connection->busy != 0 || connection->closed == 0) return;
  net_connection_free(connection);
  delete node;
}

int32_t net_close_server(qvVmState *L, qvObjectRef ref) {
  qvServer *server;
  if (int32_t error = net_find_server(ref, &server)) return error;
  return servers.free(L, server);
}

int32_t net_close_udp_object(qvVmState *L, qvObjectRef ref) {
  qvUdpObject *udp;
  if (int32_t error = net_find_udp_object(ref, &udp)) return error;
  return udp_objects.free(L, udp);
}

void net_free_lists(qvVmState *L) {
  // Shutdown leaves the event queue alone: it is freed as a whole.
  purging = false;
  connections.free_all(L);
  servers.free_all(L);
  udp_objects.free_all(L);
  purging = true;
  // The flag doubles as the sign that net_need_sockets has succeeded, so the socket layer is not
  // finished if it was never set up.
  if (settings.sigpipe_ignored) net_sock_finish();
  // SIGPIPE stays ignored for the rest of the process.
  const bool ignored = settings.sigpipe_ignored;
  // Puts the other settings back to their defaults. The saved flag is restored after the reset, so
  // a later net_need_sockets returns without repeating its work.
  settings = qvNetSettings{};
  settings.sigpipe_ignored = ignored;
}

// The name is cut to fit `size` and is terminated as long as `size` is not 0. If the connection is
// not found, `text` stays untouched.
int32_t net_connection_adapter_name(qvObjectRef ref, char *text, size_t size) {
  qvConnectionNode *node;
  if (int32_t error = net_find_connection(ref, &node)) return error;
  const qvPluginBase *adapter = node->connection->adapter;
  std::snprintf(text, size, "%s", plugin_loader_name(reinterpret_cast<uintptr_t>(adapter)));
  return 0;
}
