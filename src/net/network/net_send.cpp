// The send loop, and the calls into an adapter's data entry points.
#include <poll.h>

#include <algorithm>

#include "net/network/net_io.h"
#include "platform/os/os_system.h"
#include "platform/platform_services.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "vm/vm.h"

namespace {

// Pointers go to os_call_foreign_plugin_fn as integer words, in the same argument list as lengths
// and sizes.
uintptr_t word(const void *pointer) { return reinterpret_cast<uintptr_t>(pointer); }

}  // namespace

// The cast drops the fraction of a millisecond, so 1.2345 seconds counts as 1234.
int64_t net_ms_since(double start) { return static_cast<int64_t>((os_get_seconds(0) - start) * 1000.0); }

// Waits about a millisecond at most before the caller's loop tries again. An adapter's connection
// has no descriptor to poll, so it just sleeps. The poll result can be ignored because the retried
// transfer finds out the socket's state itself.
void net_pause(const qvSocket *socket, bool write) {
  if (socket == nullptr) {
    os_sleep_ms(1);
    return;
  }
  pollfd p{socket->fd, static_cast<short>(write ? POLLOUT : POLLIN), 0};
  (void)::poll(&p, 1, 1);
}

// Writes *code only when it returns true, so callers set it to 0 first.
bool net_poll_stop(qvVmState *L, int32_t *code) {
  int error = 0;
  if (os_services()->event_poll(L, 2, &error) != 0 || vm_words.abort.load() != 0) {
    // A stop without a code of its own is the abort flag's.
    *code = error != 0 ? error : ERR_USERABORT;
    return true;
  }
  return false;
}

// Without a SendData entry *sent stays untouched, which is why net_send starts its count at 0.
int32_t net_adapter_send(const qvConnection *connection, const void *data, int32_t length, int32_t *sent) {
  void *entry = reinterpret_cast<void *>(connection->adapter->w[QVPW_SendData]);
  if (entry == nullptr) return ERR_SOCKET;
  if (plugin_is_foreign(connection->adapter))
    return static_cast<int32_t>(
        os_call_foreign_plugin_fn(entry, 5, word(connection->handle), word(data), length, word(sent), 0));
  return reinterpret_cast<qvNetSendDataFn>(entry)(connection->handle, data, length, sent, 0);
}

int32_t net_adapter_receive(const qvConnection *connection, void *buffer, int32_t size, int32_t *received) {
  void *entry = reinterpret_cast<void *>(connection->adapter->w[QVPW_ReceiveData]);
  if (entry == nullptr) return ERR_SOCKET;
  if (plugin_is_foreign(connection->adapter))
    return static_cast<int32_t>(
        os_call_foreign_plugin_fn(entry, 5, word(connection->handle), word(buffer), size, word(received), 0));
  return reinterpret_cast<qvNetReceiveDataFn>(entry)(connection->handle, buffer, size, received, 0);
}

int32_t net_adapter_info(const qvConnection *connection, const qvTagItem *tags) {
  void *entry = reinterpret_cast<void *>(connection->adapter->w[QVPW_GetConnectionInfo]);
  // An adapter without this entry gives 0 and leaves the tags as they were, so callers must preset
  // what they read back.
  if (entry == nullptr) return 0;
  if (plugin_is_foreign(connection->adapter))
    return static_cast<int32_t>(os_call_foreign_plugin_fn(entry, 2, word(connection->handle), word(tags)));
  return reinterpret_cast<qvNetGetConnectionInfoFn>(entry)(connection->handle, tags);
}

// Shared by net_send and the receive engine's refill, so a bad count in either direction records
// the same text.
int32_t net_adapter_count_failure(void) {
  rt_set_error_name("the network adapter reported more bytes than it was given");
  return ERR_SOCKET;
}

// Returns 0, NET_WOULD_BLOCK after a time-out, or the code that stopped it; *error_code is set as
// well when that code came from the event poll, the adapter or the progress callback. With a step
// it makes one pass and may return 0 with only part sent, so the caller compares *sent_total with
// length and passes the rest next time.
int net_send(qvVmState *L, qvConnection *connection, qvNetStep *step, const void *data, int64_t length,
             int64_t *sent_total, int32_t *error_code) {
  *error_code = 0;
  int64_t sent = 0;
  int result = 0;
  qvSocket *socket = net_connection_socket(connection);
  const auto *bytes = static_cast<const uint8_t *>(data);
  double last_progress = step != nullptr && step->last_data > 0 ? step->last_data : os_get_seconds(0);
  while (length > 0) {
    int64_t pass = 0;
    int slice_result = 0;
    // Sends slices until all is out or one fails. If 6 of 10 bytes go before the socket would
    // block, pass is 6 and the next round starts at offset 6 with 4 left.
    while (sent < length && slice_result == 0) {
      int32_t stop = 0;
      if (connection->no_poll == 0 && net_poll_stop(L, &stop)) {
        *error_code = stop;
        slice_result = stop;
        break;
      }
      const auto slice = static_cast<int32_t>(std::min<int64_t>(length - sent, NET_BUFFER_SIZE));
      int64_t moved = 0;
      if (socket != nullptr) {
        size_t n = 0;
        slice_result = net_sock_send(socket->fd, bytes + sent, static_cast<size_t>(slice), &n, &socket->wait);
        moved = static_cast<int64_t>(n);
      } else {
        int32_t n = 0;
        const int32_t rc = net_adapter_send(connection, bytes + sent, slice, &n);
        if (rc == QV_NET_SEND_TIMED_OUT) {
          // Treated as a full socket, so the network time-out below decides when to give up.
          slice_result = NET_WOULD_BLOCK;
        } else if (rc != 0) {
          slice_result = rc;
          *error_code = rc;
        } else if (n < 0 || n > slice) {
          // A count past the slice would move the loop past the data.
          slice_result = net_adapter_count_failure();
          *error_code = slice_result;
        }
        moved = slice_result == 0 || slice_result == NET_WOULD_BLOCK ? std::max<int32_t>(n, 0) : 0;
        // A success that moved nothing would spin here without reaching the time-out or the pause.
        if (slice_result == 0 && moved == 0) slice_result = NET_WOULD_BLOCK;
      }
      if (moved > 0) {
        sent += moved;
        pass += moved;
        if (connection->progress_ref != -1) {
          connection->count += moved;
          if (int32_t rc = net_call_progress(L, connection)) {
            *error_code = rc;
            slice_result = rc;
          }
        }
      }
      // A callback closed the connection: its socket is gone.
      if (connection->closed != 0 && slice_result == 0) slice_result = NET_CLOSED;
    }
    if (pass > 0) last_progress = os_get_seconds(0);
    if (step != nullptr) step->last_data = last_progress;
    if (slice_result != NET_WOULD_BLOCK) {
      result = slice_result;
      break;
    }
    const int32_t timeout = net_settings().timeout;
    // Only a pass without progress can time out, and a setting of 0 waits forever. With 10000, an
    // elapsed 10000 still waits and 10001 gives up.
    if (pass == 0 && timeout != 0 && net_ms_since(last_progress) > timeout) {
      result = NET_WOULD_BLOCK;
      break;
    }
    if (step != nullptr) {
      result = 0;
      break;
    }
    net_pause(socket, true);
  }
  if (sent_total != nullptr) *sent_total = sent;
  return result;
}

int32_t net_send_all(qvVmState *L, qvConnection *connection, const void *data, int64_t length) {
  int64_t sent = 0;
  int32_t error_code = 0;
  const int result = net_send(L, connection, nullptr, data, length, &sent, &error_code);
  if (vm_words.abort.load() != 0) return ERR_USERABORT;
  // Checked before the result, which then holds this same code and not a socket condition to be
  // turned into text.
  if (error_code != 0) return error_code;
  // Without a step, NET_WOULD_BLOCK means the time-out ran out, so the short count becomes
  // ERR_SENDDATA.
  if (result == 0 || result == NET_WOULD_BLOCK) return sent == length ? 0 : ERR_SENDDATA;
  rt_set_error_name(net_sock_error_text(result));
  return ERR_SOCKET;
}
