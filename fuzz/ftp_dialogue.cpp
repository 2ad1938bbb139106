// libFuzzer target for the FTP client: the opening dialogue, the data and
// the closing dialogue of a download or an upload, with the control and
// data connections carried by an in-process adapter that answers from the
// input.
//
// Input: byte 0 bit 0 makes an upload, bit 1 appends ";type=" and byte 1
// to the path; the rest, up to the first NUL, is what the server says on
// the control connection, and after it what comes over the data
// connection.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_vm_state.h"
#include "net/network/net_transfer.h"
#include "plugins/plugins.h"
#include "vm/vm.h"

namespace {

struct Feed {
  const uint8_t *at;
  size_t left;
};
Feed control_feed, data_feed;
int handles[2];
int opened = 0;

void *open_connection(const char *, int32_t, const qvTagItem *) { return &handles[opened++ % 2]; }

void close_connection(void *) {}

int32_t receive_data(void *handle, void *buffer, int32_t size, int32_t *received, uint32_t) {
  Feed &f = handle == &handles[0] ? control_feed : data_feed;
  if (f.left == 0) return QV_NET_PEER_CLOSED;
  // Small pieces, so that lines and data cross read boundaries.
  const size_t n = std::min({f.left, static_cast<size_t>(size), size_t{97}});
  std::memcpy(buffer, f.at, n);
  f.at += n;
  f.left -= n;
  *received = static_cast<int32_t>(n);
  return 0;
}

int32_t send_data(void *, const void *, int32_t length, int32_t *sent, uint32_t) {
  *sent = length;
  return 0;
}

void install_adapter() {
  static qvPluginBase record{};
  record.w[QVPW_CAPABILITIES] = PLUGINCAPS_NETWORKADAPTER;
  record.w[QVPW_MODULENAME] = reinterpret_cast<uintptr_t>("fuzznet");
  record.w[QVPW_NAME] = reinterpret_cast<uintptr_t>("fuzznet");
  record.w[QVPW_OpenConnection] = reinterpret_cast<uintptr_t>(static_cast<qvNetOpenConnectionFn>(open_connection));
  record.w[QVPW_CloseConnection] = reinterpret_cast<uintptr_t>(static_cast<qvNetCloseConnectionFn>(close_connection));
  record.w[QVPW_ReceiveData] = reinterpret_cast<uintptr_t>(static_cast<qvNetReceiveDataFn>(receive_data));
  record.w[QVPW_SendData] = reinterpret_cast<uintptr_t>(static_cast<qvNetSendDataFn>(send_data));
  if (plugin_add_in_process("fuzznet.qvp", &record, nullptr) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  static qvVmState *L = vm_open();
  static bool installed = (install_adapter(), true);
  (void)installed;
  const uint8_t *rest = data + 2;
  const size_t rest_size = size - 2;
  const auto *nul = static_cast<const uint8_t *>(std::memchr(rest, 0, rest_size));
  const size_t control_size = nul != nullptr ? static_cast<size_t>(nul - rest) : rest_size;
  control_feed = {rest, control_size};
  data_feed = nul != nullptr ? Feed{nul + 1, rest_size - control_size - 1} : Feed{nullptr, 0};
  opened = 0;
  net_settings().timeout = 1;

  qvTransferRequest request;
  request.upload = (data[0] & 1) != 0;
  request.adapter = "fuzznet";
  request.has_data = true;
  request.data = "payload";
  std::string url = "ftp://u:p@fuzz.invalid/path";
  if ((data[0] & 2) != 0) url += std::string(";type=") + static_cast<char>(data[1]);
  auto *t = new qvTransfer();
  t->upload = request.upload;
  int32_t rc = net_url_split(url, &t->parts);
  if (rc == 0) rc = net_ftp_start(L, t, request);
  for (int round = 0; rc == 0 && round < 100000; ++round) {
    int finished = 0;
    rc = net_transfer_step(L, t, &finished);
    if (rc == 2) {
      if (vm_string_length(L, -2) != static_cast<size_t>(t->body.received)) std::abort();
      break;
    }
    if (finished != 0) break;
  }
  net_transfer_free(L, t);
  net_transfer_destroy(t);
  fuzz_end_input(L, 0);
  return 0;
}
