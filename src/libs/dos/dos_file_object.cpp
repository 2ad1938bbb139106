// The file list: opening, finding and closing script files.
#include <cstdlib>
#include <cstring>

#include "libs/dos/dos_file.h"
#include "quorvanta/error_codes.h"
#include "runtime/charset.h"
#include "runtime/console.h"
#include "runtime/error_messages.h"
#include "runtime/vfs_file.h"

namespace {

// Singly linked through header.next. dos_open_file appends at the tail and lookups walk from the
// head, so the oldest match wins.
qvFile *g_files = nullptr;

constexpr int kOpeningMessage = 286;  // "Opening file %s"

void unlink_file(qvFile *file) {
  // p points at the link that leads to a node, so removing the head needs no special case. A file
  // that is not in the list changes nothing.
  for (qvFile **p = &g_files; *p != nullptr; p = reinterpret_cast<qvFile **>(&(*p)->header.next)) {
    if (*p == file) {
      *p = reinterpret_cast<qvFile *>(file->header.next);
      return;
    }
  }
}

// The record is gone even when closing the stream fails, so a caller that gets ERR_CLOSEFILE must
// not touch the pointer again.
int32_t free_file(qvVmState *L, qvFile *file) {
  unlink_file(file);
  int closed = file->stream != nullptr ? vfs_close(file->stream) : 1;
  if (L != nullptr) rt_free_object_data(L, &file->header.data);
  std::free(file);
  return closed ? 0 : ERR_CLOSEFILE;
}

qvFile *find_file(qvObjectRef ref) {
  // Id and handle must both match. An automatic file has id 0 and its own address as handle, a
  // numbered one a null handle, so {5, nullptr} finds only the file numbered 5.
  for (qvFile *f = g_files; f != nullptr; f = reinterpret_cast<qvFile *>(f->header.next))
    if (f->header.id == ref.id && f->header.handle == ref.handle) return f;
  return nullptr;
}

}  // namespace

qvFile **dos_file_list(void) { return &g_files; }

int32_t dos_get_file(qvObjectRef ref, qvFile **out) {
  *out = find_file(ref);
  if (*out != nullptr) return 0;
  // A reference by handle has no number to report, so only the other case sets the error argument.
  if (ref.handle != nullptr) return ERR_FINDARRAY;
  rt_set_error_arg(ref.id);
  return ERR_FINDFILE;
}

int32_t dos_open_file(qvVmState *L, int32_t id, bool automatic, const char *name, const qvFileOpenOptions &options,
                      qvFile **out) {
  *out = nullptr;
  int32_t access;
  switch (options.mode) {
    case RT_FILE_MODE_READ: access = DOS_ACCESS_READ; break;
    case RT_FILE_MODE_WRITE: access = DOS_ACCESS_WRITE; break;
    case RT_FILE_MODE_READWRITE: access = DOS_ACCESS_READWRITE; break;
    default: return ERR_WRONGUSAGE;
  }
  if (name == nullptr || *name == 0) return ERR_WRONGUSAGE;
  // The old file under this id is closed before the new one is opened, so it stays closed even if
  // the open then fails.
  if (!automatic) {
    if (qvFile *old = find_file(qvObjectRef{id, nullptr})) free_file(L, old);
  }
  rt_print_progress(rt_get_message(kOpeningMessage), name, 1);
  qvVfsFile *stream = vfs_open(name, access | VFS_OPEN_ADAPTERS, options.adapter);
  if (stream == nullptr) {
    rt_print_failed();
    rt_set_error_name(name);
    return access == DOS_ACCESS_READ ? ERR_READFILE : ERR_WRITEFILE;
  }
  // Only pure write access gets the mark; a file opened for reading and writing does not.
  if (access == DOS_ACCESS_WRITE && options.write_bom &&
      (options.encoding == RT_ENCODING_UTF8 || options.encoding == DOS_ENCODING_NONE)) {
    static const uint8_t bom[3] = {0xEF, 0xBB, 0xBF};
    if (vfs_write(stream, bom, 3) != 3) {
      vfs_close(stream);
      rt_print_failed();
      return ERR_WRITE;
    }
  }
  // The zeroed memory leaves header.next null, which ends the list once the file is appended.
  auto *file = static_cast<qvFile *>(std::calloc(1, sizeof(qvFile)));
  if (file == nullptr) {
    vfs_close(stream);
    rt_print_failed();
    return ERR_MEM;
  }
  file->header.type = DOS_OBJECT_FILE;
  file->header.id = automatic ? 0 : id;
  file->header.handle = automatic ? file : nullptr;
  file->mode = options.mode;
  file->access = access;
  file->encoding = options.encoding;
  file->stream = stream;
  qvFile **tail = &g_files;
  while (*tail != nullptr) tail = reinterpret_cast<qvFile **>(&(*tail)->header.next);
  *tail = file;
  rt_print_done(0);
  *out = file;
  return 0;
}

int32_t dos_close_file(qvVmState *L, qvObjectRef ref) {
  qvFile *file;
  if (int32_t error = dos_get_file(ref, &file)) return error;
  return free_file(L, file);
}

// free_file unlinks the head before it frees it, so g_files moves on with each pass. Close errors
// are dropped.
void dos_close_all_files(qvVmState *L) {
  while (g_files != nullptr) free_file(L, g_files);
}

// Fails for pure write access only; a read/write file passes both checks.
int32_t dos_check_readable(const qvFile *file) {
  return file->access == DOS_ACCESS_WRITE ? ERR_WRITEONLY : 0;
}

int32_t dos_check_writable(const qvFile *file) {
  return file->access == DOS_ACCESS_READ ? ERR_READONLY : 0;
}
