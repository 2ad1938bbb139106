// SendData and ReceiveData: the send loop and the receive engine on a
// script's connection.
#include "libs/network/network_commands.h"
#include "net/network/net_io.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// Holds the connection for the command: a callback may close it, and it is
// freed only when the command lets go.
struct qvBusyConnection {
  qvConnectionNode *node;
  explicit qvBusyConnection(qvConnectionNode *n) : node(n) { net_enter_connection(node); }
  ~qvBusyConnection() { net_leave_connection(node); }
  qvBusyConnection(const qvBusyConnection &) = delete;
  qvBusyConnection &operator=(const qvBusyConnection &) = delete;
  bool closed() const { return node->connection->closed != 0; }
};

}  // namespace

int32_t network_cmd_send_data(qvVmState *L) {
  rt_check_args(L, 2, 2);
  qvConnectionNode *node;
  if (int32_t error = net_find_connection(rt_arg_object_ref(L, 1), &node)) return error;
  const qvTextArg data = rt_arg_text(L, 2, RT_MODE_BYTES);
  int64_t sent = 0;
  int32_t error_code = 0;
  {
    const qvBusyConnection busy(node);
    net_send(L, node->connection, nullptr, data.s, static_cast<int64_t>(data.bytes), &sent, &error_code);
  }
  // A failure shows only in the count; a stop request ends the run.
  if (error_code == ERR_USERABORT || vm_words.abort.load() != 0) return ERR_USERABORT;
  vm_push_number(L, static_cast<double>(sent));
  return 1;
}

int32_t network_cmd_receive_data(qvVmState *L) {
  rt_check_args(L, 2, 5);
  qvConnectionNode *node;
  if (int32_t error = net_find_connection(rt_arg_object_ref(L, 1), &node)) return error;
  const int32_t mode = rt_arg_int(L, 2);
  bool wait = true;
  int64_t count = 0;
  int next = 3;
  if (mode == NET_RECEIVE_ALL) {
    wait = rt_opt_flag(L, 3, true);
    next = 4;
  } else if (mode == NET_RECEIVE_BYTES) {
    count = rt_opt_int64(L, 3, 0);
    if (count < 1) return ERR_WRONGUSAGE;
    next = 4;
  } else if (mode != NET_RECEIVE_LINE) {
    return ERR_WRONGUSAGE;
  }
  qvNetCallback callback{0, 0};
  if (vm_get_top(L) >= next && vm_type_of(L, next) != VM_TNIL) {
    vm_check_function(L, next);
    callback.function = next;
    if (vm_get_top(L) >= next + 1) callback.userdata = next + 1;
  }
  // A nested read would move the reader under the outer one.
  if (node->connection->receiving != 0) return ERR_WRONGUSAGE;
  const qvNetSink sink{nullptr, nullptr, nullptr, 0, callback.function != 0 ? &callback : nullptr};
  const qvBusyConnection busy(node);
  node->connection->receiving = 1;
  const int32_t rc = net_receive(L, node->connection, nullptr, mode, count, wait, sink, nullptr);
  node->connection->receiving = 0;
  if (rc != 0) return rc;
  if (!busy.closed()) node->data_event = 0;
  return 3;
}
