// libFuzzer target for the network library's receive engine: every mode
// and sink over a fake adapter that hands out the input in pieces.
//
// Input: byte 0 picks the mode (bits 0-1, 3 counts as RECEIVEALL), the sink
// (bits 2-4: file, fixed buffer, growable buffer, callback, string) and
// whether the engine runs in steps (bit 5); byte 1 the callback's answer
// pattern and, in bit 7, whether the peer closes after the last piece
// (else it goes quiet); byte 2 the number of pieces (up to 15), then one
// byte per piece: its size (0: nothing yet; 255: the adapter reports one
// byte more than it was given). The rest is the stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_connection.h"
#include "fuzz_vm_state.h"
#include "net/network/net_io.h"
#include "runtime/vfs/vfs_file.h"
#include "vm/vm.h"

namespace {

struct Feed {
  const uint8_t *data;
  size_t left;
  std::vector<uint8_t> pieces;
  size_t next;
  bool closes;
};
Feed feed;
uint8_t answers;
int calls;

int32_t receive_data(void *, void *buffer, int32_t size, int32_t *received, uint32_t) {
  if (feed.next >= feed.pieces.size() || feed.left == 0) return feed.closes ? QV_NET_PEER_CLOSED : QV_NET_NO_DATA;
  const uint8_t piece = feed.pieces[feed.next++];
  size_t n = piece == 255 ? 1 : piece * 37u;
  n = std::min({n, feed.left, static_cast<size_t>(size)});
  std::memcpy(buffer, feed.data, n);
  feed.data += n;
  feed.left -= n;
  *received = static_cast<int32_t>(n) + (piece == 255 ? size : 0);
  return 0;
}

// Answers 0, or 1 (stop) or a non-number by the pattern of byte 1.
int32_t callback(qvVmState *L) {
  const int bit = calls++ % 6;
  const int kind = (answers >> bit) & 3;
  if (kind == 3)
    vm_push_string(L, "x");
  else
    vm_push_number(L, kind == 2 ? 1 : 0);
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  const int32_t mode = (data[0] & 3) == 3 ? NET_RECEIVE_ALL : data[0] & 3;
  const int sink_kind = ((data[0] >> 2) & 7) % 5;
  const bool stepwise = (data[0] & 0x20) != 0;
  answers = data[1] & 0x7F;
  calls = 0;
  const size_t count = std::min<size_t>(data[2] & 15, size - 3);
  feed = Feed{data + 3 + count, size - 3 - count, std::vector<uint8_t>(data + 3, data + 3 + count), 0,
              (data[1] & 0x80) != 0};

  static qvVmState *L = [] {
    qvVmState *state = vm_open();
    vm_push_c_closure(state, callback, 0);
    return state;
  }();
  qvFuzzConnection fake(receive_data);
  qvConnection &connection = fake.connection;

  uint8_t fixed[64];
  qvVmStringBuffer growable{};
  qvVfsFile *file = sink_kind == 0 ? vfs_open("/dev/null", VFS_OPEN_WRITE, "inbuilt") : nullptr;
  const qvNetCallback cb{1, 0};
  qvNetSink sink{file, sink_kind == 1 ? fixed : nullptr, sink_kind == 2 ? &growable : nullptr,
                 sink_kind == 1 ? static_cast<int64_t>(sizeof fixed) : 0, sink_kind == 3 ? &cb : nullptr};
  qvNetStep step{};
  const int64_t want = 1 + (data[2] >> 4) * 50;
  for (int round = 0; round < 40; ++round) {
    int64_t received = 0;
    const int32_t rc =
        net_receive(L, &connection, stepwise ? &step : nullptr, mode, want, !stepwise || round < 30, sink, &received);
    vm_set_top(L, 1);
    if (received < 0 || fake.reader.position > fake.reader.fill || fake.reader.fill > NET_BUFFER_SIZE) std::abort();
    if (sink_kind == 1 && received > static_cast<int64_t>(sizeof fixed)) std::abort();
    if (!stepwise || rc != 0 || step.done != 0) break;
  }
  vm_string_buffer_free(&growable);
  if (file != nullptr) vfs_close(file);
  fuzz_end_input(L, 1);
  return 0;
}
