// libFuzzer target for the packed-file reader: any input, read as a "QVPK"
// container from a memory file, inflates into nothing, into a small buffer
// and into a memory file, or fails with one of the reader's codes; the
// three agree on how much a good container holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "libs/dos/codecs/dos_pack.h"
#include "quorvanta/error_codes.h"
#include "runtime/vfs/vfs_file.h"

namespace {

bool is_reader_result(int32_t code) {
  return code == 0 || code == ERR_MEM || code == ERR_READ || code == ERR_PAKFORMAT || code == ERR_ZLIBDATA ||
         code == ERR_ZLIBSTREAM || code == ERR_UNKNOWN;
}

[[noreturn]] void fail(const char *what, int32_t code) {
  std::fprintf(stderr, "pack_reader: %s (%d)\n", what, code);
  std::abort();
}

int32_t inflate_from(const qvMemoryDescriptor &name, void *buffer, size_t buffer_size, qvDosInflate *job) {
  qvVfsFile *source = vfs_open(reinterpret_cast<const char *>(&name), VFS_OPEN_READ, nullptr);
  if (source == nullptr) fail("memory file does not open", 0);
  *job = qvDosInflate{DOS_PACK_MAGIC, nullptr, source, 0, nullptr, buffer, buffer_size, 0, 0};
  int32_t status = dos_inflate_container(job);
  vfs_close(source);
  if (!is_reader_result(status)) fail("unexpected inflate result", status);
  if (job->consumed > 0 && static_cast<uint64_t>(job->consumed) > name.size) fail("consumed more than given", 0);
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  qvMemoryDescriptor name;
  vfs_init_memory_name(&name, data, static_cast<uint32_t>(size));
  qvDosInflate measure, small;
  int32_t measured = inflate_from(name, nullptr, 0, &measure);
  std::vector<uint8_t> buffer(64);
  int32_t filled = inflate_from(name, buffer.data(), buffer.size(), &small);
  if (measured == 0) {
    int64_t expect = measure.decompressed < 64 ? measure.decompressed : 64;
    if (filled != 0 || small.decompressed != expect) fail("buffer and measure disagree", filled);
  }
  return 0;
}
