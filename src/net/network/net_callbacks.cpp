// The script callbacks of the send and receive loops, and the growth of a
// transfer's memory buffer.
#include <cstring>

#include "net/network/net_io.h"
#include "quorvanta/error_codes.h"
#include "vm/vm.h"

namespace {

// Calls the function below the table on the top of the stack with the
// table as its one argument, with the callback depth raised around it.
int32_t call_with_table(qvVmState *L) {
  rt_set_attrs(L, {{RT_ATTR_CALLBACK_DEPTH, 1}});
  const int32_t rc = vm_protected_call(L, 1, 1, 0);
  rt_set_attrs(L, {{RT_ATTR_CALLBACK_DEPTH, 0}});
  if (rc != 0) return rc;
  int32_t error = 0;
  const double answer = vm_get_callback_number(L, -1, &error);
  vm_pop(L, 1);
  if (error != 0) return error;
  return answer == 1 || vm_words.abort.load() != 0 ? ERR_USERABORT : 0;
}

}  // namespace

int32_t net_call_progress(qvVmState *L, qvConnection *connection) {
  vm_raw_get_index(L, VM_REGISTRY_INDEX, connection->progress_ref);
  vm_new_table(L);
  rt_set_field_int(L, "action", connection->action);
  rt_set_field_number(L, "count", static_cast<double>(connection->count));
  rt_set_field_number(L, "total", static_cast<double>(connection->total));
  if (connection->userdata_ref != -1) {
    vm_push_string(L, "userdata");
    vm_raw_get_index(L, VM_REGISTRY_INDEX, connection->userdata_ref);
    vm_raw_set(L, -3);
  }
  return call_with_table(L);
}

int32_t net_call_receive_callback(qvVmState *L, const qvNetCallback *callback, const void *data, int64_t size,
                                  int64_t total) {
  vm_push_copy(L, callback->function);
  vm_new_table(L);
  rt_set_field_int(L, "action", 0);  // RECEIVEDATA_PACKET
  rt_set_field_number(L, "size", static_cast<double>(size));
  rt_set_field_number(L, "total", static_cast<double>(total));
  rt_set_field_bytes(L, "data", static_cast<const char *>(data), static_cast<size_t>(size));
  if (callback->userdata != 0) {
    vm_push_string(L, "userdata");
    vm_push_copy(L, callback->userdata);
    vm_raw_set(L, -3);
  }
  return call_with_table(L);
}

int32_t net_buffer_reserve(qvNetStep *step, int64_t more) {
  const auto capacity = static_cast<int64_t>(step->buffer.capacity);
  if (step->buffer.bytes != nullptr && step->buffer_fill + more <= capacity) return 0;
  const int64_t grow = more > static_cast<int64_t>(NET_BUFFER_SIZE) ? more : static_cast<int64_t>(NET_BUFFER_SIZE);
  return vm_string_buffer_reserve(&step->buffer, static_cast<size_t>(capacity + grow)) != nullptr ? 0 : ERR_MEM;
}
