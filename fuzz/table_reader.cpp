// libFuzzer target for the serialized-table reader: any input, read as a
// table file (binary or Base64 text form) through a stream, as a memory
// image and as a preferences file ("PRFS" and the binary table, or JSON),
// pushes a table or fails with one of the readers' codes. A table the
// binary readers read writes again; one from the preferences reader may be
// refused by the binary writer (JSON takes keys longer than the 256 bytes
// the binary format holds), but a table that writes reads back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "libs/dos/serialize/dos_serialize.h"
#include "libs/system/system_prefs.h"
#include "quorvanta/error_codes.h"
#include "runtime/json/json.h"
#include "runtime/vfs/vfs_file.h"
#include "vm/vm.h"

namespace {

struct Input {
  const uint8_t *data;
  size_t size;
};

bool is_reader_result(int32_t code) {
  switch (code) {
    case 0:
    case ERR_MEM:
    case ERR_READ:
    case ERR_STACK:
    case ERR_WRONGUSAGE:
    case ERR_FILEFORMAT:
    case ERR_READTABLE:
    case ERR_BADBASE64:
      return true;
    default:
      return code >= ERR_UNEXPECTEDEOF && code <= ERR_UNKNUMFMT;  // the chunk loader's codes
  }
}

[[noreturn]] void fail(const char *what, int32_t code) {
  std::fprintf(stderr, "table_reader: %s (%d)\n", what, code);
  std::abort();
}

// The binary writer's refusals of a table it cannot hold.
bool is_writer_refusal(int32_t code) { return code == ERR_WRONGUSAGE || code == ERR_STACK || code == ERR_MEM; }

// Reads a table and, when that worked, writes it and reads the image back.
void check_table(qvVmState *L, int32_t status, bool writer_may_refuse) {
  if (!is_reader_result(status)) fail("unexpected read result", status);
  if (status != 0) return;
  std::vector<uint8_t> image;
  int32_t written = dos_serialize_table(L, -1, nullptr, &image, nullptr);
  if (written != 0) {
    if (!writer_may_refuse || !is_writer_refusal(written)) fail("a table that was read does not write", written);
    vm_set_top(L, 0);
    return;
  }
  int32_t again = dos_deserialize_table(L, nullptr, image.data(), image.size(), nullptr);
  if (again != 0) fail("a written table does not read back", again);
  vm_set_top(L, 0);
}

void run(qvVmState *L, void *ud) {
  auto *in = static_cast<Input *>(ud);
  check_table(L, dos_deserialize_table(L, nullptr, in->data, in->size, nullptr), false);
  qvMemoryDescriptor name;
  vfs_init_memory_name(&name, in->data, static_cast<uint32_t>(in->size));
  qvVfsFile *file = vfs_open(reinterpret_cast<const char *>(&name), VFS_OPEN_READ, nullptr);
  if (file == nullptr) fail("memory file does not open", 0);
  int32_t status = dos_read_table_file(L, file, nullptr);
  vfs_close(file);
  check_table(L, status, false);
  // The preferences reader: the JSON serializer's failures are its own.
  status = sys_read_prefs_bytes(L, in->data, in->size, nullptr);
  check_table(L, status == ERR_DESERIALIZE || status == ERR_SERIALIZETYPE ? ERR_READ : status, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  if (rt_json_get_serializer() == nullptr && rt_json_create_record() != 0) return 0;
  qvVmState *L = vm_open();
  if (L == nullptr) return 0;
  Input in{data, size};
  int32_t status = vm_run_protected(L, run, &in);
  if (status != 0 && status != ERR_MEM) fail("a VM error escaped the reader", status);
  vm_close(L);
  return 0;
}
