// Opening and closing files of the virtual file layer: the choice of the
// source behind a name.
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/os_file.h"
#include "platform/os/os_thread.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/tag_item.h"
#include "runtime/text/charset.h"
#include "runtime/text/text_util.h"
#include "runtime/vfs/backend_list.h"
#include "runtime/vfs/vfs_backend.h"
#include "runtime/vfs/vfs_buffer.h"
#include "runtime/vfs/vfs_file.h"

namespace {

// Opens a name through one of three sources and records which one in the qvVfsFile. vfs_open first
// classifies the name as chunk, memory descriptor or ordinary, then offers it to the file adapters
// if asked to, and falls back to the bytes in memory or to the host. Closing depends on the same
// fields: adapter is tested first, then memory, and what remains is a host file. The owned mark
// says that the memory record belongs to the handle, while counted names the string file whose
// open count must drop on close.
constexpr char kUnnamed[] = "Unnamed";
constexpr int kAccessFlags = VFS_OPEN_READ | VFS_OPEN_WRITE | VFS_OPEN_UPDATE;

// Only an owned record is freed here; a string file's record belongs to others. No open count has
// been raised yet when this runs, so there is none to undo.
qvVfsFile *fail(qvVfsFile *file) {
  if (file->owned) os_free(file->memory);
  os_free(file);
  return nullptr;
}

// Wraps the caller's bytes without copying them, so freeing the record leaves them alone. The name
// points into the record itself and needs no separate release.
qvVirtualStringFile *new_descriptor_record(const qvMemoryDescriptor *descriptor) {
  auto *record = static_cast<qvVirtualStringFile *>(os_alloc(sizeof(qvVirtualStringFile), 1));
  if (record == nullptr) return nullptr;
  // Never written: memory descriptors refuse writes, so the caller's bytes
  // are only read.
  record->data = static_cast<uint8_t *>(const_cast<void *>(descriptor->data));
  record->size = descriptor->size;
  record->capacity = descriptor->size;
  rt_copy_string(record->name_text, sizeof record->name_text, kUnnamed);
  record->name = record->name_text;
  return record;
}

// Write wins when both write and update are set; with neither, the adapter is asked to read.
int adapter_open_mode(int flags) {
  if (flags & VFS_OPEN_WRITE) return VFS_ADAPTER_WRITE;
  if (flags & VFS_OPEN_UPDATE) return VFS_ADAPTER_READ_WRITE;
  return VFS_ADAPTER_READ;
}

// What a file adapter is asked to open, and how it is told where a linked or
// memory file's bytes lie.
struct AdapterRequest {
  // The tags hold a raw pointer into container, so the request must stay alive and unchanged until
  // file_open has returned.
  std::string name;
  std::string container;
  std::vector<qvTagItem> tags;
};

// An ordinary file goes to the adapter under its own name, a chunk under its inner name and a
// memory descriptor as "Unnamed". Tags then say where the bytes of the last two lie.
bool make_adapter_request(qvVfsFile *file, const char *name, int flags, AdapterRequest *request) {
  const char *adapter_name = name;
  std::vector<char> inner;
  uint64_t offset = 0, size = 0;
  if (file->is_virtual && vfs_is_chunk_name(name)) {
    inner.resize(std::strlen(name) + 1);
    std::vector<char> container(inner.size());
    // No memory output is requested, as vfs_open has already looked up the string file; its
    // current size is taken from file->memory below.
    if (!vfs_parse_chunk_name(name, &offset, &size, inner.data(), inner.size(), container.data(), container.size(),
                              nullptr, 0, nullptr))
      return false;
    adapter_name = inner.data();
    request->container = container.data();
  } else if (file->is_virtual) {
    adapter_name = kUnnamed;
  }
  // With this flag adapters get the name in Latin-1. A failed conversion only rules out the
  // adapters, and vfs_open goes on to the other sources.
  if (flags & VFS_OPEN_UTF8_NAME) {
    char *latin1 = rt_utf8_to_latin1_dup(adapter_name, 0);
    if (latin1 == nullptr) return false;
    request->name = latin1;
    os_free(latin1);
  } else {
    request->name = adapter_name;
  }

  auto &tags = request->tags;
  // Passes the address of the field, so whatever an adapter writes through it lands directly in
  // the handle.
  tags.push_back({VFS_TAG_ADAPTER_FLAGS, reinterpret_cast<uintptr_t>(&file->adapter_flags)});
  if (file->is_virtual) {
    // Bytes in memory are described by address and size, a linked file by container, offset and
    // size.
    if (file->memory != nullptr) {
      tags.push_back({VFS_TAG_MEMORY, reinterpret_cast<uintptr_t>(file->memory->data)});
      size = static_cast<uint64_t>(file->memory->size);
    } else {
      tags.push_back({VFS_TAG_CONTAINER, reinterpret_cast<uintptr_t>(request->container.c_str())});
      tags.push_back({VFS_TAG_OFFSET, static_cast<uintptr_t>(offset)});
    }
    tags.push_back({VFS_TAG_SIZE, static_cast<uintptr_t>(size)});
  }
  // The zero tag ends the list.
  tags.push_back({0, 0});
  return true;
}

// Asks the file adapters in the order of the preference list; true when one
// opened the file.
bool open_through_adapter(qvVfsFile *file, const char *name, int flags, const char *list) {
  AdapterRequest request;
  if (!make_adapter_request(file, name, flags, &request)) return false;
  int mode = adapter_open_mode(flags);
  qvVfsBackendWalk walk;
  vfs_backend_init(&walk, list, VFS_CAP_FILEADAPTER);
  for (int kind; (kind = vfs_backend_next(&walk)) != VFS_BACKEND_END;) {
    if (kind != VFS_BACKEND_ADAPTER) continue;
    const qvVfsAdapter *adapter = walk.current;
    if (!vfs_adapter_callable(adapter) || adapter->file_open == nullptr) continue;
    // The name passed for a virtual file does not say where its bytes are; only the tags do.
    // Adapters that do not declare support for this are passed over.
    if (file->is_virtual && !(adapter->file_flags & VFS_ADAPTER_ACCEPTS_VIRTUAL)) continue;
    // Reset before each try, so that flags written by an adapter that declined do not carry over
    // to the next.
    file->adapter_flags = 0;
    void *handle = adapter->file_open(request.name.c_str(), mode, request.tags.data());
    if (handle == nullptr) continue;
    file->adapter = adapter;
    file->handle = handle;
    // Holds an adapter mode plus the seek bit, whereas other handles keep the open flags as given.
    // Code that reads mode must look at adapter first.
    file->mode = mode | (flags & VFS_OPEN_EMULATE_SEEK);
    // The adapter was given the address of the bytes, not the record, so an owned record can go
    // now. Clearing both fields also leaves adapter as the only source that this handle names.
    if (file->owned) os_free(file->memory);
    file->memory = nullptr;
    file->owned = 0;
    return true;
  }
  file->adapter_flags = 0;
  return false;
}

}  // namespace

qvVfsFile *vfs_open(const char *name, int flags, const char *list) {
  if (name == nullptr) return nullptr;
  auto *file = static_cast<qvVfsFile *>(os_alloc(sizeof(qvVfsFile), 1));
  if (file == nullptr) return nullptr;
  bool writing = (flags & (VFS_OPEN_WRITE | VFS_OPEN_UPDATE)) != 0;

  if (vfs_is_chunk_name(name)) {
    qvVirtualStringFile *memory = nullptr;
    if (!vfs_parse_chunk_name(name, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, &memory)) return fail(file);
    // A string file that is not writable can still be opened for reading.
    if (memory != nullptr && writing && !memory->writable) return fail(file);
    file->memory = memory;
    file->is_virtual = 1;
  } else if (vfs_is_memory_name(name)) {
    if (writing) return fail(file);
    // The name field comes first in the descriptor, so the pointer passed as a name is also the
    // address of the descriptor.
    file->memory = new_descriptor_record(reinterpret_cast<const qvMemoryDescriptor *>(name));
    if (file->memory == nullptr) return fail(file);
    file->owned = 1;
    file->is_virtual = 1;
  }

  // A string file's record stays alive while this handle (or an adapter
  // reading its bytes) is open; its owner checks the count before freeing.
  qvVirtualStringFile *string_file = file->owned ? nullptr : file->memory;
  // A successful adapter open clears file->memory, which is why string_file was read beforehand.
  // The count goes up only once the open has succeeded.
  if ((flags & VFS_OPEN_ADAPTERS) && open_through_adapter(file, name, flags, list)) {
    if (string_file != nullptr) string_file->open_count++;
    file->counted = string_file;
    return file;
  }

  file->mode = flags;
  // Files in memory are complete at this point: they need no host file, and the list's "inbuilt"
  // entry is not consulted for them.
  if (file->memory != nullptr) {
    if (string_file != nullptr) string_file->open_count++;
    file->counted = string_file;
    return file;
  }
  if (!rt_backend_list_allows(list, "inbuilt", true)) return fail(file);
  // Only the access, name encoding and replace flags go to the host; the rest concern this layer.
  // A linked file's chunk name is passed on whole.
  qvOsFile *host = os_open_file(name, flags & (kAccessFlags | VFS_OPEN_UTF8_NAME | VFS_OPEN_REPLACE));
  if (host == nullptr) return fail(file);
  file->handle = host;
  return file;
}

// The record is freed whatever the result, so a handle must not be used again even after a failed
// close. NULL answers 0, and so does an adapter that can no longer be called or has no file_close.
int vfs_close(qvVfsFile *file) {
  if (file == nullptr) return 0;
  if (file->counted != nullptr) file->counted->open_count--;
  int result = 1;
  if (file->adapter != nullptr) {
    result =
        vfs_adapter_callable(file->adapter) && file->adapter->file_close ? file->adapter->file_close(file->handle) : 0;
  } else if (file->memory != nullptr) {
    if (file->owned) os_free(file->memory);
  } else {
    vfs_buffer_free(file);
    result = os_close_file(static_cast<qvOsFile *>(file->handle));
  }
  os_free(file);
  return result;
}

void vfs_discard(qvVfsFile *file) {
  if (file == nullptr) return;
  // Only host files have a separate way to be discarded. The others take the normal close, which
  // also lowers the open count.
  if (file->adapter != nullptr || file->memory != nullptr) {
    vfs_close(file);
    return;
  }
  if (file->counted != nullptr) file->counted->open_count--;
  vfs_buffer_free(file);
  os_discard_file(static_cast<qvOsFile *>(file->handle));
  os_free(file);
}

// Tests by really opening the file for reading, so an existing file answers 0 if it cannot be
// opened or if the list shuts out the source that has it.
int vfs_exists(const char *name, const char *list) {
  qvVfsFile *file = vfs_open(name, VFS_OPEN_READ | VFS_OPEN_ADAPTERS, list);
  if (file == nullptr) return 0;
  vfs_close(file);
  return 1;
}

// Chunk names answer 1 even when no adapter took them. *out is written only on success, so callers
// must check the error code first.
int vfs_is_adapter_file(const char *name, const char *list, int *out) {
  qvVfsFile *file = vfs_open(name, VFS_OPEN_READ | VFS_OPEN_ADAPTERS, list);
  if (file == nullptr) {
    rt_set_error_name(name);
    return ERR_READFILE;
  }
  *out = vfs_is_chunk_name(name) || file->adapter != nullptr ? 1 : 0;
  vfs_close(file);
  return 0;
}
