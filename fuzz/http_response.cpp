// libFuzzer target for the HTTP client's response side: a download whose
// connection a fake adapter serves from the input, through the status
// handling and every body framing (length, close, chunked) to the end.
//
// Input: byte 0 picks the piece size the adapter hands out (x 61 bytes,
// 0: whole reads), bit 7 of byte 1 "fail404" and bit 6 "file" (/dev/null);
// the rest is what the server sends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_connection.h"
#include "fuzz_vm_state.h"
#include "net/network/net_transfer.h"
#include "runtime/vfs/vfs_file.h"
#include "vm/vm.h"

namespace {

const uint8_t *feed;
size_t left, piece;

int32_t receive_data(void *, void *buffer, int32_t size, int32_t *received, uint32_t) {
  if (left == 0) return QV_NET_PEER_CLOSED;
  const size_t n = std::min({piece == 0 ? left : piece, left, static_cast<size_t>(size)});
  std::memcpy(buffer, feed, n);
  feed += n;
  left -= n;
  *received = static_cast<int32_t>(n);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  piece = data[0] * 61u;
  feed = data + 2;
  left = size - 2;
  static qvVmState *L = vm_open();
  qvFuzzConnection fake(receive_data);
  qvConnection &connection = fake.connection;

  auto *t = new qvTransfer();
  t->control = t->active = &connection;
  t->fail404 = (data[1] & 0x80) != 0;
  if ((data[1] & 0x40) != 0) {
    t->has_file = true;
    t->file = "/dev/null";
  }
  (void)net_url_split("http://fuzz.invalid/path", &t->parts);
  t->path = t->parts.path;
  bool follow = false;
  int32_t rc = net_http_handle_status(L, &connection, t, &follow);
  for (int round = 0; rc == 0 && !follow && round < 100000; ++round) {
    int finished = 0;
    rc = net_transfer_step(L, t, &finished);
    if (rc == 2) {
      // The document and its length.
      if (!t->has_file && vm_string_length(L, -2) != static_cast<size_t>(t->body.received)) std::abort();
      break;
    }
    if (finished != 0) break;
  }
  t->control = t->active = nullptr;
  net_transfer_free(L, t);
  net_transfer_destroy(t);
  fuzz_end_input(L, 0);
  return 0;
}
