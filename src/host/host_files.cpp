// Table 2, files and directories: the virtual file layer with the plugin
// interface's own flag words and records.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

#include "host/host_tables.h"
#include "libs/dos/files/dos_paths.h"
#include "libs/dos/files/dos_vfile.h"
#include "platform/os/os_file.h"
#include "platform/os/os_system.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/registry.h"
#include "runtime/text/text_util.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_lock.h"
#include "runtime/vfs/vfs_names.h"
#include "runtime/vfs/vfs_util.h"

int host_open_flags_to_vfs(uint32_t flags) {
  int vfs = VFS_OPEN_READ;
  if (flags & QV_FILES_OPEN_WRITE)
    vfs = VFS_OPEN_WRITE;
  else if (flags & QV_FILES_OPEN_UPDATE)
    vfs = VFS_OPEN_UPDATE;
  if ((flags & QV_FILES_OPEN_NO_ADAPTERS) == 0) vfs |= VFS_OPEN_ADAPTERS;
  if (flags & QV_FILES_OPEN_EMULATE_SEEK) vfs |= VFS_OPEN_EMULATE_SEEK;
  if (flags & QV_FILES_OPEN_UTF8_NAME) vfs |= VFS_OPEN_UTF8_NAME;
  return vfs;
}

int host_lock_flags_to_vfs(uint32_t flags) {
  // An exclusive lock is asked for without the shared bit; the host grants
  // only shared locks and refuses it.
  int vfs = (flags & QV_FILES_LOCK_EXCLUSIVE) ? 0 : VFS_LOCK_SHARED;
  if ((flags & QV_FILES_LOCK_NO_ADAPTERS) == 0) vfs |= VFS_LOCK_ADAPTERS;
  return vfs;
}

namespace {

// The static buffers of slots 24 and 27 without flag 0x2.
struct qvFileAttrBuffers {
  char path[1024];
  char comment[256];
};
qvFileAttrBuffers attr_buffers;

// An old loader plugin asks for a linked picture by a name of its own
// making while its LoadImage runs: the real chunk name is opened instead.
const char *real_name(const char *name) {
  const char *real = plugin_loader_real_name();
  return real != nullptr ? real : name;
}

qvVfsFile *files_open(const char *name, uint32_t flags) {
  return name != nullptr ? vfs_open(real_name(name), host_open_flags_to_vfs(flags), nullptr) : nullptr;
}

qvVfsFile *files_open_tags(const char *name, uint32_t flags, const qvTagItem *tags) {
  const char *adapters = nullptr;
  for (const qvTagItem *t = tags; t != nullptr && t->tag != 0; ++t) {
    if (t->tag == QV_FILES_OPENTAG_ADAPTERS) adapters = reinterpret_cast<const char *>(t->value);
  }
  return name != nullptr ? vfs_open(name, host_open_flags_to_vfs(flags), adapters) : nullptr;
}

int32_t files_seek32(qvVfsFile *file, int32_t offset, int mode) {
  return static_cast<int32_t>(vfs_seek(file, offset, mode));
}

int64_t files_seek64(qvVfsFile *file, int64_t offset, int mode) { return vfs_seek(file, offset, mode); }

qvFileLock *files_lock(const char *name, uint32_t flags) {
  return name != nullptr ? vfs_lock(real_name(name), host_lock_flags_to_vfs(flags), nullptr) : nullptr;
}

void fill_entry(const qvFileInfo &info, const char *name, int is_directory, qvPluginDirEntry *out) {
  out->name = name;
  out->is_directory = is_directory;
  out->size = static_cast<intptr_t>(static_cast<uint32_t>(info.size));
  out->protection = info.protection;
}

int files_examine_lock(qvFileLock *lock, qvPluginDirEntry *out) {
  qvFileInfo info = {};
  if (lock == nullptr || out == nullptr || vfs_examine_lock(lock, &info) != 0) return 0;
  fill_entry(info, nullptr, info.is_directory, out);
  return 1;
}

int files_start_scan(qvFileLock *lock) { return lock != nullptr && vfs_start_dir_scan(lock, nullptr) == 0 ? 1 : 0; }

// A host scan holds nothing beyond its lock.
void files_end_scan(qvFileLock *) {}

const char *files_next_entry(qvFileLock *lock, qvPluginDirEntry *out) {
  qvFileInfo info = {};
  const char *name = nullptr;
  int is_directory = 0;
  if (lock == nullptr || vfs_next_dir_entry(lock, nullptr, &name, &is_directory, &info) == nullptr) return nullptr;
  if (out != nullptr) fill_entry(info, name, is_directory, out);
  return name;
}

int files_rename(const char *from, const char *to) { return os_rename(from, to) == 0 ? 1 : 0; }

char *files_current_dir(char *buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return nullptr;
  dos_get_current_dir(buffer, static_cast<size_t>(size));
  return buffer;
}

int files_temp_name(char *buffer) { return os_make_temp_name(buffer, 1024); }

int files_temp_name_sized(char *buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  os_make_temp_name(buffer, static_cast<size_t>(size));
  return 1;
}

int files_add_path_part(char *path, const char *part, int32_t size) {
  return size > 0 && rt_add_path_part(path, part, static_cast<size_t>(size)) ? 1 : 0;
}

const char *files_path_part_end(const char *path) { return rt_path_part_end(path); }

// A ":::chunk" name gives its container, offset and size; any other name a
// copy of itself with -1 for both (the caller frees the copy with table 0).
char *files_split_name(const char *name, int64_t *out_offset, int64_t *out_size) {
  if (name == nullptr) return nullptr;
  qvOsChunkName chunk;
  if (os_split_chunk_name(name, &chunk) && !chunk.string_form) {
    if (out_offset != nullptr) *out_offset = static_cast<int64_t>(chunk.offset);
    if (out_size != nullptr) *out_size = static_cast<int64_t>(chunk.size);
    return strdup(chunk.container);
  }
  if (out_offset != nullptr) *out_offset = -1;
  if (out_size != nullptr) *out_size = -1;
  return strdup(name);
}

void set_date(int32_t out[6], const qvOsDateTime &t) {
  out[0] = t.second;
  out[1] = t.minute;
  out[2] = t.hour;
  out[3] = t.day;
  out[4] = t.month;
  out[5] = t.year;
}

// Path and comment as new allocations (flag 0x2; comment NULL when empty)
// or in the static buffers.
void attach_texts(const char *path, const char *comment, uint32_t flags, qvPluginFileAttrs *out) {
  if (flags & 0x2) {
    out->path = strdup(path);
    out->comment = comment[0] != '\0' ? strdup(comment) : nullptr;
    return;
  }
  rt_copy_string(attr_buffers.path, sizeof attr_buffers.path, path);
  rt_copy_string(attr_buffers.comment, sizeof attr_buffers.comment, comment);
  out->path = attr_buffers.path;
  out->comment = attr_buffers.comment;
}

int files_attributes(const char *name, qvPluginFileAttrs *out, uint32_t flags) {
  qvFileAttributes attrs = {};
  if (name == nullptr || out == nullptr || !vfs_get_file_attributes(name, &attrs, (flags & 0x1) == 0)) return 0;
  out->type = attrs.type;
  out->size = attrs.size;
  out->protection = attrs.protection;
  for (int i = 0; i < 3; i++) set_date(out->dates[i], attrs.times[i]);
  attach_texts(attrs.full_path, attrs.comment, flags, out);
  return 1;
}

qvOsDateTime local_date(int64_t seconds) {
  qvOsDateTime t = {};
  os_local_time(&seconds, &t, 0);
  return t;
}

int files_examine_file(qvVfsFile *file, qvPluginFileAttrs *out, uint32_t flags) {
  qvFileInfo info = {};
  if (file == nullptr || out == nullptr || vfs_examine(file, &info) != 0) return 0;
  out->type = info.is_directory ? 1 : 0;
  out->size = info.size;
  out->protection = info.protection;
  set_date(out->dates[0], local_date(info.dates[1]));
  set_date(out->dates[1], local_date(info.dates[0]));
  set_date(out->dates[2], local_date(info.dates[1]));
  attach_texts(info.name != nullptr ? info.name : "", info.comment, flags, out);
  return 1;
}

int32_t files_adapter_flags(qvVfsFile *file) { return file != nullptr ? vfs_adapter_flags(file) : 0; }

// The chunk name of a range of a container file (its own name is what
// messages and the extension come from); false when it does not fit.
bool chunk_name_of(const qvPluginChunk *chunk, const char *own_name, char *buffer, size_t size) {
  if (chunk->container == nullptr || chunk->offset < 0 || chunk->size < 0) return false;
  return vfs_make_chunk_name(own_name, buffer, size, chunk->offset, static_cast<uint64_t>(chunk->size), 0,
                             chunk->container) != 0;
}

// Copies everything `from` holds to the named file.
int32_t copy_to_file(qvVfsFile *from, const char *name) {
  qvVfsFile *to = vfs_open(name, VFS_OPEN_WRITE, nullptr);
  if (to == nullptr) {
    rt_set_error_name(name);
    return ERR_WRITEFILE;
  }
  int32_t rc = 0;
  char block[16384];
  for (;;) {
    const size_t got = vfs_read(from, block, sizeof block);
    if (got == 0) break;
    if (vfs_write(to, block, got) != got) {
      rc = ERR_WRITE;
      break;
    }
  }
  vfs_close(to);
  return rc;
}

// Flag bit 0: n bytes of memory to the named file; else the range of a
// container file that a qvPluginChunk names, read through its chunk name.
int32_t files_write_file(const char *name, uint32_t flags, const void *data, int64_t size) {
  if (name == nullptr || data == nullptr) return ERR_WRONGUSAGE;
  if ((flags & QV_FILES_WRITE_MEMORY) == 0) {
    char chunk_name[VFS_LOCK_NAME_SIZE];
    if (!chunk_name_of(static_cast<const qvPluginChunk *>(data), "data.bin", chunk_name, sizeof chunk_name))
      return ERR_WRONGUSAGE;
    qvVfsFile *from = vfs_open(chunk_name, VFS_OPEN_READ, nullptr);
    if (from == nullptr) {
      rt_set_error_name(static_cast<const qvPluginChunk *>(data)->container);
      return ERR_READFILE;
    }
    const int32_t rc = copy_to_file(from, name);
    vfs_close(from);
    return rc;
  }
  if (size < 0) return ERR_WRONGUSAGE;
  qvVfsFile *file = vfs_open(name, VFS_OPEN_WRITE, nullptr);
  if (file == nullptr) return ERR_WRITEFILE;
  size_t written = vfs_write(file, data, static_cast<size_t>(size));
  vfs_close(file);
  return written == static_cast<size_t>(size) ? 0 : ERR_WRITE;
}

// Slot 29: the parts of a ":::chunk" name into the plugin's record; a
// chunk of a virtual string file gives its bytes instead of a container.
int files_parse_chunk(const char *name, qvPluginChunk *out) {
  if (name == nullptr || out == nullptr || !vfs_is_chunk_name(name)) return 0;
  uint64_t offset = 0, size = 0;
  qvVirtualStringFile *memory = nullptr;
  const size_t name_size = out->name != nullptr && out->name_size > 0 ? static_cast<size_t>(out->name_size) : 0;
  const size_t container_size =
      out->container != nullptr && out->container_size > 0 ? static_cast<size_t>(out->container_size) : 0;
  if (!vfs_parse_chunk_name(name, &offset, &size, name_size != 0 ? out->name : nullptr, name_size,
                            container_size != 0 ? out->container : nullptr, container_size, nullptr, 0, &memory))
    return 0;
  out->data = memory != nullptr ? memory->data : nullptr;
  out->offset = memory != nullptr ? 0 : static_cast<int64_t>(offset);
  out->size = static_cast<int64_t>(size);
  return 1;
}

// Slot 34: a new name the plugin frees with table 0's free.
char *files_make_virtual_name(const qvPluginChunk *chunk, int32_t kind, const char *extension) {
  if (chunk == nullptr) return nullptr;
  if (kind == QV_VNAME_MEMORY) {
    if (chunk->data == nullptr || chunk->size < 0 || chunk->size > UINT32_MAX) return nullptr;
    auto *descriptor = static_cast<qvMemoryDescriptor *>(std::malloc(sizeof(qvMemoryDescriptor)));
    if (descriptor == nullptr) return nullptr;
    vfs_init_memory_name(descriptor, chunk->data, static_cast<uint32_t>(chunk->size));
    return reinterpret_cast<char *>(descriptor);
  }
  char own[300];
  std::snprintf(own, sizeof own, "foo.%s", extension != nullptr ? extension : "");
  char name[VFS_LOCK_NAME_SIZE];
  return chunk_name_of(chunk, own, name, sizeof name) ? strdup(name) : nullptr;
}

// Slot 37: the bytes of a virtual string file of slot 36, which writes
// through its name may have moved and grown.
const void *files_string_data(const qvDosStringFile *record, int64_t *out_size) {
  const bool defined = record != nullptr && dos_is_virtual_string_file(record);
  if (out_size != nullptr) *out_size = defined ? record->file.size : 0;
  return defined ? record->file.data : nullptr;
}

qvDosStringFile *files_define_string(const void *data, int32_t length, char *name_out) {
  char name[DOS_VFILE_NAME_SIZE];
  if (length < 0) return nullptr;
  qvDosStringFile *record =
      dos_define_virtual_string_file(rt_main_state(), "data.bin", true, data, static_cast<size_t>(length), 0, name);
  if (record != nullptr && name_out != nullptr) std::memcpy(name_out, name, sizeof name);
  return record;
}

int32_t files_free_string(qvDosStringFile *record) { return dos_free_virtual_string_file(rt_main_state(), record); }

const void *const kTable[] = {
    host_slot(files_open),
    host_slot(vfs_close),
    host_slot(files_seek32),
    host_slot(vfs_read),
    host_slot(vfs_write),
    host_slot(vfs_getc),
    host_slot(vfs_putc),
    host_slot(vfs_eof),
    host_slot(os_delete_file),
    host_slot(files_lock),
    host_slot(vfs_unlock),
    host_slot(vfs_lock_name),
    host_slot(files_examine_lock),
    host_slot(files_start_scan),
    host_slot(files_end_scan),
    host_slot(files_next_entry),
    host_slot(os_make_dir),
    host_slot(files_rename),
    host_slot(files_current_dir),
    host_slot(files_temp_name),
    host_slot(files_add_path_part),
    host_slot(files_path_part_end),
    host_slot(vfs_display_name),
    host_slot(files_split_name),
    host_slot(files_attributes),
    host_slot(files_seek64),
    host_slot(files_adapter_flags),
    host_slot(files_examine_file),
    host_slot(files_write_file),
    host_slot(files_parse_chunk),
    host_slot(vfs_flush),
    host_slot(files_temp_name),
    host_slot(files_open_tags),
    host_slot(rt_add_temp_file),
    host_slot(files_make_virtual_name),
    host_slot(files_temp_name_sized),
    host_slot(files_define_string),
    host_slot(files_string_data),
    host_slot(files_free_string),
};
static_assert(std::size(kTable) == QV_FILES_TABLE_SLOTS);

}  // namespace

const void *const *host_files_table(void) { return kTable; }
