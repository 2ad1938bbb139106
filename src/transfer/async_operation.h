// Asynchronous operations: the record head that the dos library's file
// copies, moves and deletes share with the network library's transfers, the
// operation list, and the driver that runs an operation to its end or hands
// the script its handle.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/commands.h"

struct qvVmState;

constexpr int32_t XFER_OBJECT_ASYNC = 61;

struct qvAsyncOperation;
// One step: 0 (go on, or finished when *finished was set), an error code,
// 1003 to stop without error, or for network operations a small count of
// values it pushed.
using qvAsyncStepFn = int32_t (*)(qvVmState *L, qvAsyncOperation *op, int *finished);
// Releases what the operation holds (not the record itself).
using qvAsyncOperationFreeFn = void (*)(qvVmState *L, qvAsyncOperation *op);

struct qvAsyncOperation {
  qvObjectHeader header;
  int32_t pause;  // the synchronous driver sleeps 1 ms between steps
  qvAsyncStepFn step;
  qvAsyncOperationFreeFn free;
  // Set while a step runs: a callback inside it may not free the record.
  int32_t busy;
  // Cancelled from inside its own step: the step ends as a stop answer
  // does and the record is freed after it.
  int32_t cancelled;
  // Frees the whole record (the operation's own type, made with new).
  void (*destroy)(qvAsyncOperation *op);
};

// Appends the record at the tail of the operation list. Asynchronous:
// pushes the handle and returns 1. Synchronous: runs the steps, polling
// events between them, until one fails or finishes, then frees the record:
// 0 or the error (1003 becomes 0 unless the run is being aborted).
int32_t xfer_start_async_operation(qvVmState *L, qvAsyncOperation *op, bool async);
// ERR_FINDARRAY for a handle that matches nothing, ERR_FINDASYNCOBJ (the id
// recorded) for an id.
int32_t xfer_get_async_operation(qvObjectRef ref, qvAsyncOperation **out);
// One step of ContinueAsyncOperation: 1003 frees the record and reports it
// finished; an error of 1000 or more is returned and the record stays;
// otherwise *finished and the count of values the step pushed. A record
// whose step is running gives ERR_WRONGUSAGE.
int32_t xfer_continue_async_operation(qvVmState *L, qvAsyncOperation *op, int *finished, int32_t *pushed);
// Removes and frees the record; one whose step is running is marked
// cancelled and freed when its step returns.
void xfer_cancel_async_operation(qvVmState *L, qvAsyncOperation *op);
void xfer_free_all_async_operations(qvVmState *L);
qvAsyncOperation **xfer_async_list(void);

// Calls a script callback (a registry reference) with the table on the
// stack top, which it consumes, under a protected call with the callback
// depth raised. 0 with the answer in *out_answer and *out_is_number, or
// the error raised inside it. The abort flag gives ERR_USERABORT.
int32_t xfer_call_callback(qvVmState *L, int32_t callback_ref, double *out_answer, bool *out_is_number);
