// GetAttribute of connections: the network adapter that serves one.
#include "libs/network/lib_network.h"
#include "net/network/net_objects.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/registry/object_attributes.h"
#include "vm/vm.h"

namespace {

// Answers an attribute query by fetching the adapter name into a local buffer, pushing it only
// when the adapter is asked for; a failed lookup is reported ahead of an unknown attribute.
int32_t connection_attribute(qvVmState *L, const qvAttributeQuery &q) {
  char name[256];
  if (int32_t rc = net_connection_adapter_name(rt_arg_object_ref(L, q.ref_index), name, sizeof name)) return rc;
  if (q.attribute != ATTR_ADAPTER) return ERR_UNKNOWNATTR;
  vm_push_string(L, name);
  return 1;
}

}  // namespace

void net_install_attributes(bool on) {
  rt_set_attribute_handler(NET_CONNECTION_TYPE, on ? connection_attribute : nullptr);
}
