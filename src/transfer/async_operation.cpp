// The asynchronous operation list and its driver.
#include "transfer/async_operation.h"

#include "platform/os/os_time.h"
#include "platform/platform_services.h"
#include "quorvanta/error_codes.h"
#include "vm/vm.h"

namespace {

int32_t free_operation(qvVmState *L, qvAsyncOperation *op) {
  if (op->free != nullptr) op->free(L, op);
  op->destroy(op);
  return 0;
}

qvObjectListOf<qvAsyncOperation, free_operation> operations;

int32_t run_step(qvVmState *L, qvAsyncOperation *op, int *finished) {
  *finished = 0;
  op->busy = 1;
  int32_t rc = op->step(L, op, finished);
  op->busy = 0;
  if (rc == 0 && op->cancelled != 0) rc = ERR_USERABORT;
  return rc;
}

}  // namespace

qvAsyncOperation **xfer_async_list(void) { return operations.head(); }

int32_t xfer_start_async_operation(qvVmState *L, qvAsyncOperation *op, bool async) {
  rt_list_init(&op->header, XFER_OBJECT_ASYNC, 0, true);
  operations.append(op);
  if (async) {
    vm_push_pointer(L, op);
    return 1;
  }
  int32_t rc = 0;
  for (;;) {
    int finished = 0;
    rc = run_step(L, op, &finished);
    if (rc != 0 || finished != 0) break;
    int code = 0;
    if (os_services()->event_poll(L, 2, &code) != 0) {
      // A pass that ends the run for the abort flag names no code of its
      // own: the operation still ends as aborted.
      rc = code != 0 ? code : vm_words.abort.load() != 0 ? ERR_USERABORT : 0;
      break;
    }
    if (vm_words.abort.load() != 0) {
      rc = ERR_USERABORT;
      break;
    }
    if (op->pause != 0) os_sleep_ms(1);
  }
  operations.free(L, op);
  // A stop answer ends the operation without error; the run's abort still
  // ends the script.
  if (rc == ERR_USERABORT && vm_words.abort.load() == 0) rc = 0;
  return rc;
}

int32_t xfer_get_async_operation(qvObjectRef ref, qvAsyncOperation **out) {
  return operations.get(ref, ERR_FINDASYNCOBJ, out);
}

int32_t xfer_continue_async_operation(qvVmState *L, qvAsyncOperation *op, int *finished, int32_t *pushed) {
  *pushed = 0;
  if (op->busy != 0) return ERR_WRONGUSAGE;
  const int32_t rc = run_step(L, op, finished);
  if (rc == ERR_USERABORT) {
    *finished = 1;
    operations.free(L, op);
    return 0;
  }
  if (rc >= 1000) return rc;
  *pushed = rc;
  if (*finished != 0) {
    // The values the step pushed stay on the stack above the record.
    operations.free(L, op);
  }
  return 0;
}

void xfer_cancel_async_operation(qvVmState *L, qvAsyncOperation *op) {
  if (op->busy != 0) {
    op->cancelled = 1;
    return;
  }
  operations.free(L, op);
}

void xfer_free_all_async_operations(qvVmState *L) { operations.free_all(L); }

int32_t xfer_call_callback(qvVmState *L, int32_t callback_ref, double *out_answer, bool *out_is_number) {
  // The table is on the top: the function goes below it.
  vm_raw_get_index(L, VM_REGISTRY_INDEX, callback_ref);
  vm_insert(L, -2);
  rt_set_attrs(L, {{RT_ATTR_CALLBACK_DEPTH, 1}});
  const int32_t rc = vm_protected_call(L, 1, 1, 0);
  rt_set_attrs(L, {{RT_ATTR_CALLBACK_DEPTH, 0}});
  if (rc != 0) return rc;
  *out_is_number = vm_type_of(L, -1) == VM_TNUMBER || (vm_type_of(L, -1) == VM_TSTRING && vm_is_number(L, -1) != 0);
  *out_answer = *out_is_number ? vm_to_number(L, -1) : 0;
  vm_pop(L, 1);
  return vm_words.abort.load() != 0 ? ERR_USERABORT : 0;
}
