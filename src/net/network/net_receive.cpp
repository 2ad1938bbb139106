// The receive engine: chunks from the connection's reader, cut by mode and
// delivered to the sink.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "net/network/net_io.h"
#include "platform/os/os_time.h"
#include "quorvanta/error_codes.h"
#include "runtime/vfs/vfs_file.h"
#include "vm/vm.h"

namespace {

constexpr int64_t GROW_STEP = 16384;
constexpr int64_t DIRECT_MAX = 262144;

// A byte buffer that doubles through realloc, which moves large blocks by
// remapping their pages instead of copying them.
struct qvGrowBuffer {
  char *data = nullptr;
  size_t size = 0, capacity = 0;
  qvGrowBuffer() = default;
  qvGrowBuffer(const qvGrowBuffer &) = delete;
  qvGrowBuffer &operator=(const qvGrowBuffer &) = delete;
  ~qvGrowBuffer() { std::free(data); }
  bool append(const void *bytes, size_t n) {
    if (n == 0) return true;
    if (size + n > capacity) {
      size_t grown = capacity < NET_BUFFER_SIZE ? NET_BUFFER_SIZE : capacity;
      while (grown < size + n) grown *= 2;
      auto *bigger = static_cast<char *>(std::realloc(data, grown));
      if (bigger == nullptr) return false;
      data = bigger;
      capacity = grown;
    }
    std::memcpy(data + size, bytes, n);
    size += n;
    return true;
  }
};

struct Engine {
  qvVmState *L;
  qvConnection *connection;
  qvNetStep *step;
  int32_t mode;
  int64_t count;
  const qvNetSink &sink;
  qvNetReader *reader;
  qvSocket *socket;
  int64_t total;
  int64_t size;  // of the fixed or growable buffer
  bool string_sink;
  // The string sink gathers here and becomes one VM string at the end:
  // piecewise VM strings would copy each byte again at every merge.
  qvGrowBuffer text;
};

// Refills the empty reader with one read: 0 with bytes, -1, -2, an errno,
// or (adapters) an error code of its own in *code.
int refill(Engine &e, int32_t *code) {
  qvNetReader *r = e.reader;
  r->position = 0;
  r->fill = 0;
  if (e.socket != nullptr) {
    size_t n = 0;
    const int rc = r->ops->recv(r->ops->self, r->buffer, NET_BUFFER_SIZE, &n, r->wait);
    if (rc == 0) r->fill = static_cast<uint32_t>(n);
    return rc;
  }
  int32_t n = 0;
  const int32_t rc = net_adapter_receive(e.connection, r->buffer, static_cast<int32_t>(NET_BUFFER_SIZE), &n);
  if (rc == QV_NET_NO_DATA) return NET_WOULD_BLOCK;
  if (rc == QV_NET_PEER_CLOSED) return NET_CLOSED;
  if (rc != 0) {
    *code = rc;
    return NET_CLOSED;
  }
  // A count past the buffer would move the fill past its end.
  if (n < 0 || n > static_cast<int32_t>(NET_BUFFER_SIZE)) {
    *code = net_adapter_count_failure();
    return NET_CLOSED;
  }
  if (n == 0) return NET_WOULD_BLOCK;
  r->fill = static_cast<uint32_t>(n);
  return 0;
}

// Grows the growable buffer to hold `needed` bytes: 0 or ERR_MEM.
int32_t grow(Engine &e, int64_t needed) {
  const qvNetSink &s = e.sink;
  if (e.mode != NET_RECEIVE_ALL && s.limit <= 0) return ERR_MEM;
  int64_t size = 0;
  if (s.limit > 0) {
    // Doubling keeps a large body from being copied at every step; the
    // limit keeps an announced length from being overshot.
    size = std::max<int64_t>(e.size, GROW_STEP);
    while (size < needed) size *= 2;
    size = std::max(std::min(size, s.limit), needed);
  } else {
    const int64_t steps = (needed - e.size + GROW_STEP - 1) / GROW_STEP;
    size = e.size + steps * GROW_STEP;
  }
  if (vm_string_buffer_reserve(s.growable, static_cast<size_t>(size)) == nullptr) return ERR_MEM;
  e.size = size;
  return 0;
}

uint8_t *growable_bytes(const qvNetSink &s) { return reinterpret_cast<uint8_t *>(s.growable->bytes); }

// A socket read of a transfer's body past the reader, in reads of up to
// DIRECT_MAX bytes: straight into the growable buffer (one with a limit),
// which skips the reader's copy, or for a file into a scratch block that
// the file then takes. 0 with the bytes in *n (delivered), or what refill
// gives.
int read_direct(Engine &e, int64_t *n, int32_t *code) {
  int64_t want = e.mode == NET_RECEIVE_BYTES ? std::min(e.count - e.total, DIRECT_MAX) : DIRECT_MAX;
  qvNetReader *r = e.reader;
  size_t got = 0;
  *n = 0;
  if (e.sink.file != nullptr) {
    // Main thread only: one block serves every transfer.
    static uint8_t scratch[DIRECT_MAX];
    const int rc = r->ops->recv(r->ops->self, scratch, static_cast<size_t>(want), &got, r->wait);
    if (rc != 0) return rc;
    if (vfs_write(e.sink.file, scratch, got) != got) {
      *code = ERR_WRITE;
      return NET_CLOSED;
    }
    e.total += static_cast<int64_t>(got);
    *n = static_cast<int64_t>(got);
    return 0;
  }
  if (e.total >= e.size) {
    if (int32_t rc = grow(e, e.total + want)) {
      *code = rc;
      return NET_CLOSED;
    }
  }
  want = std::min(want, e.size - e.total);
  const int rc = r->ops->recv(r->ops->self, growable_bytes(e.sink) + e.total, static_cast<size_t>(want), &got, r->wait);
  if (rc != 0) return rc;
  e.total += static_cast<int64_t>(got);
  *n = static_cast<int64_t>(got);
  return 0;
}

bool reads_direct(const Engine &e) {
  if (e.socket == nullptr || e.mode == NET_RECEIVE_LINE || e.step == nullptr) return false;
  if (e.sink.file != nullptr) return true;
  return e.sink.growable != nullptr && e.sink.limit > 0 && e.sink.buffer == nullptr;
}

// Delivers bytes to the sink; in line mode the file takes them byte by
// byte, the callback once per byte. 0 or an error code.
int32_t deliver(Engine &e, const uint8_t *bytes, int64_t n, bool line) {
  if (n == 0) return 0;
  const qvNetSink &s = e.sink;
  if (s.file != nullptr) {
    if (line) {
      for (int64_t i = 0; i < n; ++i) {
        if (vfs_putc(s.file, bytes[i]) != 1) return ERR_WRITE;
        ++e.total;
      }
      return 0;
    }
    if (vfs_write(s.file, bytes, static_cast<size_t>(n)) != static_cast<size_t>(n)) return ERR_WRITE;
    e.total += n;
    return 0;
  }
  if (s.buffer != nullptr || s.growable != nullptr) {
    uint8_t *target = s.buffer != nullptr ? s.buffer : growable_bytes(s);
    // A line keeps the buffer's last byte for its terminator.
    const int64_t room = line ? e.size - 1 : e.size;
    if (e.total + n > room) {
      if (s.buffer != nullptr || line) return ERR_MEM;
      if (int32_t rc = grow(e, e.total + n)) return rc;
      target = growable_bytes(s);
    }
    std::memcpy(target + e.total, bytes, static_cast<size_t>(n));
    e.total += n;
    return 0;
  }
  if (s.callback != nullptr) {
    if (!line) {
      e.total += n;
      return net_call_receive_callback(e.L, s.callback, bytes, n, e.total);
    }
    for (int64_t i = 0; i < n; ++i) {
      ++e.total;
      if (int32_t rc = net_call_receive_callback(e.L, s.callback, bytes + i, 1, e.total)) return rc;
      if (e.connection->closed != 0) return 0;
    }
    return 0;
  }
  if (!e.text.append(bytes, static_cast<size_t>(n))) return ERR_MEM;
  e.total += n;
  return 0;
}

// Delivers the line's bytes up to the line feed, carriage returns dropped:
// the bytes consumed, *done when the line feed came.
int64_t deliver_line(Engine &e, const uint8_t *chunk, int64_t n, bool *done, int32_t *code) {
  const auto *end = static_cast<const uint8_t *>(std::memchr(chunk, '\n', static_cast<size_t>(n)));
  const int64_t line = end != nullptr ? end - chunk : n;
  int64_t from = 0;
  while (from < line && *code == 0 && e.connection->closed == 0) {
    const auto *cr = static_cast<const uint8_t *>(std::memchr(chunk + from, '\r', static_cast<size_t>(line - from)));
    const int64_t to = cr != nullptr ? cr - chunk : line;
    *code = deliver(e, chunk + from, to - from, true);
    from = to + (cr != nullptr ? 1 : 0);
  }
  *done = end != nullptr;
  return end != nullptr ? line + 1 : n;
}

enum class End { Done, WouldBlock, TimedOut, Closed, Errno, Code, Gone };

}  // namespace

int32_t net_receive(qvVmState *L, qvConnection *connection, qvNetStep *step, int32_t mode, int64_t count, bool wait,
                    const qvNetSink &sink, int64_t *received) {
  qvSocket *socket = net_connection_socket(connection);
  Engine e{
      L,      connection, step, mode,  count, sink, socket != nullptr ? &socket->reader : connection->adapter_reader,
      socket, 0,          0,    false, {}};
  if (socket != nullptr) socket->wait.start = os_get_seconds(0);
  if (step != nullptr) e.total = step->received;
  e.size =
      sink.buffer == nullptr && sink.growable != nullptr ? static_cast<int64_t>(sink.growable->capacity) : sink.size;
  e.string_sink =
      sink.file == nullptr && sink.buffer == nullptr && sink.growable == nullptr && sink.callback == nullptr;
  const int64_t first = e.total;
  double last_data = step != nullptr && step->last_data > 0 ? step->last_data : os_get_seconds(0);
  if (step != nullptr) step->last_data = last_data;
  End end = End::Done;
  int32_t code = 0;
  int condition = 0;
  for (;;) {
    if (connection->no_poll == 0 && net_poll_stop(L, &code)) {
      end = End::Code;
      break;
    }
    qvNetReader *r = e.reader;
    int rc = 0;
    int64_t direct = 0;
    if (r->position >= r->fill) rc = reads_direct(e) ? read_direct(e, &direct, &code) : refill(e, &code);
    if (code != 0) {
      end = End::Code;
      break;
    }
    if (rc != 0) {
      if (rc == NET_WOULD_BLOCK && wait) {
        const int32_t timeout = net_settings().timeout;
        if (timeout != 0 && net_ms_since(last_data) > timeout) {
          end = End::TimedOut;
          break;
        }
        if (step != nullptr) {
          step->received = e.total;
          return 0;
        }
        net_pause(socket, false);
        continue;
      }
      condition = rc;
      end = rc == NET_WOULD_BLOCK ? End::WouldBlock : rc == NET_CLOSED ? End::Closed : End::Errno;
      break;
    }
    last_data = os_get_seconds(0);
    if (step != nullptr) step->last_data = last_data;
    const uint8_t *chunk = r->buffer + r->position;
    int64_t n = r->fill - r->position;
    int64_t consumed = n;
    bool done = false;
    if (direct > 0) {
      consumed = direct;
      done = mode == NET_RECEIVE_BYTES && e.total >= count;
    } else if (mode == NET_RECEIVE_BYTES) {
      consumed = std::min(n, count - e.total);
      code = deliver(e, chunk, consumed, false);
      done = e.total >= count;
    } else if (mode == NET_RECEIVE_LINE) {
      consumed = deliver_line(e, chunk, n, &done, &code);
    } else {
      code = deliver(e, chunk, n, false);
    }
    if (connection->closed != 0) {
      end = End::Gone;
      break;
    }
    if (direct == 0) {
      r->position += static_cast<uint32_t>(consumed);
      if (r->position >= r->fill) r->position = r->fill = 0;
    }
    if (code == 0 && connection->progress_ref != -1) {
      connection->count += consumed;
      code = net_call_progress(L, connection);
      if (connection->closed != 0) {
        end = End::Gone;
        break;
      }
    }
    if (code != 0) {
      end = End::Code;
      break;
    }
    if (step != nullptr) step->received = e.total;
    if (done) {
      end = End::Done;
      break;
    }
    if (step != nullptr) return 0;
  }
  if (received != nullptr) *received = e.total;
  if (step != nullptr) step->received = e.total;
  if (end == End::Code) return code;
  // The peer closing after data is how RECEIVEALL ends normally.
  if (mode == NET_RECEIVE_ALL && end == End::Closed && e.total > 0) end = End::Done;
  if (e.string_sink || sink.callback != nullptr) {
    vm_push_bytes(L, e.text.data != nullptr ? e.text.data : "", e.text.size);
    vm_push_number(L, static_cast<double>(e.total - first));
    const bool done = end != End::Gone && (mode != NET_RECEIVE_ALL || end == End::Done);
    vm_push_number(L, done ? 1 : 0);
    return 0;
  }
  uint8_t *target = sink.buffer != nullptr ? sink.buffer : sink.growable != nullptr ? growable_bytes(sink) : nullptr;
  if (mode == NET_RECEIVE_LINE && target != nullptr) target[e.total] = 0;
  if (vm_words.abort.load() != 0) return ERR_USERABORT;
  switch (end) {
    case End::TimedOut:
      return ERR_RECVTIMEOUT;
    case End::Closed:
      return ERR_RECVCLOSED;
    case End::Errno:
      rt_set_error_name(net_sock_error_text(condition));
      return ERR_SOCKET;
    case End::Done:
      if (step != nullptr) step->done = 1;
      return 0;
    default:
      return 0;
  }
}
