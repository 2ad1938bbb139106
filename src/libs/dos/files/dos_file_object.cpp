// The file list: opening, finding and closing script files.
#include <cstdlib>
#include <cstring>

#include "libs/dos/files/dos_file.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/console.h"
#include "runtime/vfs/vfs_file.h"

namespace {

// Opens script files as records in one list and closes them again. dos_open_file checks its
// arguments, closes the file under the same numeric id, opens the stream and only then allocates
// and appends the record; from there on free_file releases both. Once the progress message is
// printed, each exit also prints failed or done.
constexpr int kOpeningMessage = 286;  // "Opening file %s"

int32_t free_file(qvVmState *, qvFile *file) {
  // A record without a stream counts as closed cleanly.
  int closed = file->stream != nullptr ? vfs_close(file->stream) : 1;
  std::free(file);
  return closed ? 0 : ERR_CLOSEFILE;
}

qvObjectListOf<qvFile, free_file> g_files;

}  // namespace

qvFile **dos_file_list(void) { return g_files.head(); }

int32_t dos_get_file(qvObjectRef ref, qvFile **out) { return g_files.get(ref, ERR_FINDFILE, out); }

int32_t dos_open_file(qvVmState *L, int32_t id, bool automatic, const char *name, const qvFileOpenOptions &options,
                      qvFile **out) {
  *out = nullptr;
  int32_t access;
  switch (options.mode) {
    case RT_FILE_MODE_READ:
      access = DOS_ACCESS_READ;
      break;
    case RT_FILE_MODE_WRITE:
      access = DOS_ACCESS_WRITE;
      break;
    case RT_FILE_MODE_READWRITE:
      access = DOS_ACCESS_READWRITE;
      break;
    default:
      return ERR_WRONGUSAGE;
  }
  // Both argument checks come before replace_id, so a wrong call leaves the file open under that
  // id untouched.
  if (name == nullptr || *name == 0) return ERR_WRONGUSAGE;
  if (!automatic) g_files.replace_id(L, id);
  rt_print_progress(rt_get_message(kOpeningMessage), name, 1);
  qvVfsFile *stream = vfs_open(name, access | VFS_OPEN_ADAPTERS, options.adapter);
  if (stream == nullptr) {
    rt_print_failed();
    rt_set_error_name(name);
    // A failed read-write open is reported as ERR_WRITEFILE too.
    return access == DOS_ACCESS_READ ? ERR_READFILE : ERR_WRITEFILE;
  }
  // Only write mode gets the mark, and encoding none is treated like UTF-8 here; read-write files
  // never receive one.
  if (access == DOS_ACCESS_WRITE && options.write_bom &&
      (options.encoding == RT_ENCODING_UTF8 || options.encoding == DOS_ENCODING_NONE)) {
    static const uint8_t bom[3] = {0xEF, 0xBB, 0xBF};
    if (vfs_write(stream, bom, 3) != 3) {
      vfs_close(stream);
      rt_print_failed();
      return ERR_WRITE;
    }
  }
  auto *file = static_cast<qvFile *>(std::calloc(1, sizeof(qvFile)));
  if (file == nullptr) {
    vfs_close(stream);
    rt_print_failed();
    return ERR_MEM;
  }
  rt_list_init(&file->header, DOS_OBJECT_FILE, id, automatic);
  file->mode = options.mode;
  file->access = access;
  file->encoding = options.encoding;
  file->stream = stream;
  g_files.append(file);
  rt_print_done(0);
  *out = file;
  return 0;
}

int32_t dos_close_file(qvVmState *L, qvObjectRef ref) {
  qvFile *file;
  if (int32_t error = dos_get_file(ref, &file)) return error;
  return g_files.free(L, file);
}

void dos_close_all_files(qvVmState *L) { g_files.free_all(L); }

// Read-write is its own value 4, not 1 and 2 combined (3), so it equals neither and passes both
// checks.
int32_t dos_check_readable(const qvFile *file) { return file->access == DOS_ACCESS_WRITE ? ERR_WRITEONLY : 0; }

int32_t dos_check_writable(const qvFile *file) { return file->access == DOS_ACCESS_READ ? ERR_READONLY : 0; }
