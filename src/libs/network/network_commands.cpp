// The commands that make and close connections, servers and UDP objects,
// move datagrams and change the library settings.
#include "libs/network/network_commands.h"

#include "net/network/net_objects.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// Turns script arguments into calls on the network objects and their results into stack values. A
// command returns the number of values it pushed, or the error code it was handed. Creating
// commands accept either an explicit id or Nil, and in the Nil case the new object's handle is the
// result. Timeout and protocol live in the shared settings; the protocol found there is the
// default when a connection, server or UDP object is made.
constexpr size_t ADAPTER_LIST_SIZE = 257;

// The handle of an object made for a Nil id, or nothing.
int32_t push_new(qvVmState *L, const qvNewObjectId &id, const qvObjectHeader &header) {
  // With an explicit id the script already knows how to name the object, so nothing is returned.
  if (id.nil == 0) return 0;
  vm_push_pointer(L, header.handle);
  return 1;
}

// CreateServer and CreateUDPObject: id, port (0), a host or interface
// ("*"), the backlog or mode, the protocol (the setting).
struct qvCreateArgs {
  qvNewObjectId id;
  int32_t port;  // -1 for every value outside 0..65535
  const char *text;
  int32_t number;
  int32_t protocol;
};

qvCreateArgs create_args(qvVmState *L, int32_t number_default) {
  rt_check_args(L, 1, 5);
  qvCreateArgs a;
  a.id = rt_arg_new_object_id(L, 1);
  // Read as 64 bits so the range test sees the number before it is narrowed: 65535 passes, 65536
  // becomes -1 and is left for the create call to judge.
  const int64_t port = rt_opt_int64(L, 2, 0);
  a.port = port >= 0 && port <= 65535 ? static_cast<int32_t>(port) : -1;
  // A missing argument and an explicit Nil both mean "*", which lets a script skip this one and
  // still give the later ones.
  a.text = vm_get_top(L) >= 3 && vm_type_of(L, 3) != VM_TNIL ? rt_arg_text(L, 3, RT_MODE_BYTES).s : "*";
  a.number = rt_opt_int(L, 4, number_default);
  a.protocol = rt_opt_int(L, 5, net_settings().protocol);
  return a;
}

int32_t arg_udp(qvVmState *L, int idx, qvUdpObject **out) {
  return net_find_udp_object(rt_arg_object_ref(L, idx), out);
}

}  // namespace

int32_t network_cmd_open_connection(qvVmState *L) {
  rt_check_args(L, 3, 4);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  const char *host = rt_arg_text(L, 2, RT_MODE_BYTES).s;
  const int32_t port = rt_arg_int(L, 3);
  // Starts from the library setting; the option table can override it for this connection.
  int32_t protocol = net_settings().protocol;
  bool ssl = false;
  char adapters[ADAPTER_LIST_SIZE] = "";
  if (vm_get_top(L) >= 4) {
    vm_check_table(L, 4);
    rt_get_option_int(L, 4, "protocol", &protocol);
    ssl = rt_get_option_flag(L, 4, "ssl", false);
    rt_get_option_string(L, 4, "adapter", adapters, sizeof adapters);
  }
  // Checked before the replacement below, so a port such as 70000 returns without touching a
  // connection that already uses the id.
  if (port < 1 || port > 65535) return ERR_WRONGUSAGE;
  if (id.nil == 0) net_replace_connection(L, id.id);
  qvConnection *connection = nullptr;
  if (int32_t error =
          net_connection_open(L, host, port, protocol, adapters, nullptr, ssl ? NET_OPEN_SSL : 0u, &connection))
    return error;
  qvConnectionNode *node = nullptr;
  // Until a node has taken the connection it belongs to this function, which therefore has to free
  // it when adding the node fails.
  if (int32_t error = net_add_connection_node(qvObjectRef{id.id, nullptr}, id.nil != 0, connection, &node)) {
    net_connection_free(connection);
    return error;
  }
  return push_new(L, id, node->header);
}

int32_t network_cmd_close_connection(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return net_close_connection(L, rt_arg_object_ref(L, 1));
}

int32_t network_cmd_create_server(qvVmState *L) {
  // 32 is the default for the fourth argument, here the backlog.
  const qvCreateArgs a = create_args(L, 32);
  qvServer *server = nullptr;
  if (int32_t error = net_create_server(L, a.id.id, a.id.nil != 0, a.port, a.text, a.number, a.protocol, &server))
    return error;
  return push_new(L, a.id, server->header);
}

int32_t network_cmd_close_server(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return net_close_server(L, rt_arg_object_ref(L, 1));
}

int32_t network_cmd_create_udp_object(qvVmState *L) {
  // For UDP objects the fourth argument is the mode, and the default makes a server.
  const qvCreateArgs a = create_args(L, NET_UDPSERVER);
  qvUdpObject *udp = nullptr;
  if (int32_t error = net_create_udp_object(L, a.id.id, a.id.nil != 0, a.port, a.text, a.number, a.protocol, &udp))
    return error;
  return push_new(L, a.id, udp->header);
}

int32_t network_cmd_close_udp_object(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return net_close_udp_object(L, rt_arg_object_ref(L, 1));
}

int32_t network_cmd_send_udp_data(qvVmState *L) {
  rt_check_args(L, 2, 4);
  qvUdpObject *udp;
  if (int32_t error = arg_udp(L, 1, &udp)) return error;
  const qvTextArg data = rt_arg_text(L, 2, RT_MODE_BYTES);
  const char *host = vm_get_top(L) >= 3 && vm_type_of(L, 3) != VM_TNIL ? rt_arg_text(L, 3, RT_MODE_BYTES).s : "";
  const int64_t port = rt_opt_int64(L, 4, 0);
  // An out-of-range port is passed on as 0, the same value as an omitted one, so 70000 and no port
  // look alike to the send.
  const int32_t checked_port = port < 0 || port > 65535 ? 0 : static_cast<int32_t>(port);
  size_t sent = 0;
  if (int32_t error = net_udp_send(udp, data.s, data.bytes, host, checked_port, &sent)) return error;
  vm_push_number(L, static_cast<double>(sent));
  return 1;
}

int32_t network_cmd_receive_udp_data(qvVmState *L) {
  rt_check_args(L, 1, 2);
  qvUdpObject *udp;
  if (int32_t error = arg_udp(L, 1, &udp)) return error;
  const int64_t maximum = rt_opt_int64(L, 2, static_cast<int64_t>(NET_BUFFER_SIZE));
  if (maximum < 1) return ERR_WRONGUSAGE;
  qvUdpReceived received;
  if (int32_t error = net_udp_receive(udp, static_cast<size_t>(maximum), &received)) return error;
  // A negative count is no error: the script gets empty data, an empty host and port 0. A datagram
  // of zero bytes has count 0 and takes the normal path below, which still reports its sender.
  if (received.count < 0) {
    vm_push_string(L, "");
    vm_push_string(L, "");
    vm_push_number(L, 0);
    return 3;
  }
  // The payload lies in the socket's own buffer, not in the received record, so it is pushed with
  // its explicit length before anything else can use that buffer.
  vm_push_bytes(L, reinterpret_cast<const char *>(udp->socket->buffer), static_cast<size_t>(received.count));
  vm_push_string(L, received.host);
  vm_push_number(L, received.port);
  return 3;
}

int32_t network_cmd_set_network_timeout(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const int32_t timeout = rt_arg_int(L, 1);
  // Zero is accepted; a negative value leaves the old setting in place.
  if (timeout < 0) return ERR_WRONGUSAGE;
  net_settings().timeout = timeout;
  return 0;
}

int32_t network_cmd_set_network_protocol(qvVmState *L) {
  rt_check_args(L, 1, 1);
  net_settings().protocol = rt_arg_int(L, 1);
  return 0;
}
