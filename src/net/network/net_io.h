// Moving bytes over a connection: the send loop, which cuts data into
// 8192-byte slices, and the receive engine, which reads through the
// connection's reader in one of three modes into one of five sinks (a file,
// a fixed buffer, a growable buffer, a script callback, or the VM string
// that becomes the command's first result). Both run the event poll while
// they wait and both can run as one step of a transfer, returning instead of
// waiting.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "net/network/net_objects.h"
#include "vm/vm.h"

struct qvVfsFile;

enum : int32_t {
  NET_RECEIVE_ALL = 0,
  NET_RECEIVE_BYTES = 1,
  NET_RECEIVE_LINE = 2,
};

// The step state of a transfer: with it, both loops return after each
// chunk (or when they would wait) instead of waiting; the transfer record
// embeds it.
struct qvNetStep {
  int64_t received;  // bytes received over all steps
  // The transfer's memory buffer: the body of the VM string that the
  // document becomes, so that its bytes are written once.
  qvVmStringBuffer buffer;
  int64_t buffer_fill;
  int32_t done;
  // When data last moved (seconds of the monotonic clock; 0: not yet): the
  // network time-out counts across steps.
  double last_data = 0;
};

// A script callback of ReceiveData: stack indices of the function and of
// the userdata (0: none).
struct qvNetCallback {
  int function;
  int userdata;
};

// Where the received bytes go; the first that is set is used, else the VM
// string. `buffer` is a fixed buffer of `size` bytes. `growable` is a VM
// string body (its capacity is its size) that grows: in RECEIVEALL mode in
// 16,384-byte steps, or, with a `limit`, in RECEIVEALL and RECEIVEBYTES
// mode by doubling up to the limit (never below what the data needs).
// Without a limit other modes use it as a fixed buffer. Buffers are filled
// from offset `received` on.
struct qvNetSink {
  qvVfsFile *file;
  uint8_t *buffer;
  qvVmStringBuffer *growable;
  int64_t size;
  const qvNetCallback *callback;
  int64_t limit = 0;
};

// The low-level send: 0 all sent, -1 timed out (with a step: would block),
// -2, an errno, or a code of the carrier. *error_code carries an adapter's
// code, the progress callback's result or the event poll's stop code;
// *sent_total (may be NULL) the bytes sent.
int net_send(qvVmState *L, qvConnection *connection, qvNetStep *step, const void *data, int64_t length,
             int64_t *sent_total, int32_t *error_code);
// 0, ERR_USERABORT, the error-code out of net_send, ERR_SENDDATA when fewer
// bytes went out, or ERR_SOCKET with the socket's text recorded.
int32_t net_send_all(qvVmState *L, qvConnection *connection, const void *data, int64_t length);

// The receive engine: 0 or an error code. With the string or callback sink
// it pushes three results (data, count, done flag) when it returns 0.
// *received (may be NULL) gets the bytes received.
int32_t net_receive(qvVmState *L, qvConnection *connection, qvNetStep *step, int32_t mode, int64_t count, bool wait,
                    const qvNetSink &sink, int64_t *received);

// Calls the connection's progress callback with {action, count, total,
// userdata}: 0, ERR_USERABORT (it returned 1, or the abort flag) or the
// callback's error.
int32_t net_call_progress(qvVmState *L, qvConnection *connection);
// Calls ReceiveData's callback with {action 0, size, total, data,
// userdata}; the same results.
int32_t net_call_receive_callback(qvVmState *L, const qvNetCallback *callback, const void *data, int64_t size,
                                  int64_t total);
// Makes room for `more` bytes beyond the step buffer's fill (at least 8192
// more when it grows): 0 or ERR_MEM.
int32_t net_buffer_reserve(qvNetStep *step, int64_t more);

// Whole milliseconds since `start` (seconds of the monotonic clock).
int64_t net_ms_since(double start);
// Waits up to 1 ms for the socket to take data (`write`) or to bring some;
// without a socket (an adapter) sleeps 1 ms.
void net_pause(const qvSocket *socket, bool write);
// One pass of the event poll: true when it asks to stop (or the abort flag
// is set), with the code to end the command with.
bool net_poll_stop(qvVmState *L, int32_t *code);
// The adapter's SendData and ReceiveData, foreign or not: their result.
int32_t net_adapter_send(const qvConnection *connection, const void *data, int32_t length, int32_t *sent);
int32_t net_adapter_receive(const qvConnection *connection, void *buffer, int32_t size, int32_t *received);
// The adapter's GetConnectionInfo on the tag list: its result (0 when the
// adapter has none).
int32_t net_adapter_info(const qvConnection *connection, const qvTagItem *tags);
// Records the text of an adapter that reported more bytes than it was
// given and returns ERR_SOCKET.
int32_t net_adapter_count_failure(void);
