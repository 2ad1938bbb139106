// The address commands: the local side of a connection, server or UDP
// object, and the peer of a connection or UDP client.
#include "libs/network/network_commands.h"
#include "net/network/net_objects.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// Serves six commands that differ only in which end they ask about and which part of the address
// they want. The optional second argument selects the kind of object and defaults to a connection.
// One lookup fills a local address record, and the wanted part is pushed as the single result,
// text for an IP and a number for a port or protocol; a lookup error is returned with nothing
// pushed.
int32_t address_command(qvVmState *L, bool peer, int want) {
  rt_check_args(L, 1, 2);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const int32_t kind = rt_opt_int(L, 2, NET_KIND_CONNECTION);
  qvNetAddress address;
  if (int32_t error = net_address_info(ref, kind, peer, want, &address)) return error;
  if (want == NET_WANT_TEXT)
    vm_push_string(L, address.text);
  else
    vm_push_number(L, want == NET_WANT_PORT ? address.port : address.protocol);
  return 1;
}

}  // namespace

int32_t network_cmd_get_local_ip(qvVmState *L) { return address_command(L, false, NET_WANT_TEXT); }
int32_t network_cmd_get_local_port(qvVmState *L) { return address_command(L, false, NET_WANT_PORT); }
int32_t network_cmd_get_local_protocol(qvVmState *L) { return address_command(L, false, NET_WANT_PROTOCOL); }
int32_t network_cmd_get_connection_ip(qvVmState *L) { return address_command(L, true, NET_WANT_TEXT); }
int32_t network_cmd_get_connection_port(qvVmState *L) { return address_command(L, true, NET_WANT_PORT); }
int32_t network_cmd_get_connection_protocol(qvVmState *L) { return address_command(L, true, NET_WANT_PROTOCOL); }
