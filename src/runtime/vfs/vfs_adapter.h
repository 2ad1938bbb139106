// File and directory adapters as the virtual file layer sees them: the
// stat record that adapters fill, and the entry points of an adapter that
// the layer calls (a view of the file- and directory-adapter part of a
// plugin record). Which adapters exist and in what order they are asked is
// the back-end walk's business (vfs_backend.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os/os_file.h"
#include "platform/os/os_system.h"

struct qvTagItem;

// Capabilities of the adapters this layer asks.
constexpr uint32_t VFS_CAP_FILEADAPTER = 0x4000;
constexpr uint32_t VFS_CAP_DIRADAPTER = 0x8000;

// Bit 0 of an adapter's file flags: it also serves linked (":::chunk") and
// memory files.
constexpr uint32_t VFS_ADAPTER_ACCEPTS_VIRTUAL = 0x1;
// The calling kind of a plugin that uses a foreign convention: such an
// adapter is never called on this platform.
constexpr int32_t VFS_ABI_FOREIGN = 2;

// Adapter open modes, as FOpen receives them.
constexpr int32_t VFS_ADAPTER_WRITE = 1;
constexpr int32_t VFS_ADAPTER_READ_WRITE = 2;
constexpr int32_t VFS_ADAPTER_READ = 4;

// Tags of the list that FOpen receives.
constexpr uint32_t VFS_TAG_ADAPTER_FLAGS = 1;  // address of the handle's adapter-flags word (int32_t)
constexpr uint32_t VFS_TAG_CONTAINER = 2;      // linked file: the container's host path
constexpr uint32_t VFS_TAG_OFFSET = 3;         // linked file: the offset inside the container
constexpr uint32_t VFS_TAG_SIZE = 4;           // linked or memory file: the size
constexpr uint32_t VFS_TAG_MEMORY = 5;         // memory file: the address of its bytes

// Bit 1 of the adapter flags word: a stream that cannot seek.
constexpr int32_t VFS_ADAPTER_STREAM = 0x2;

// What FStat, Stat, NextDirEntry and StatDir fill. A plugin interface
// record: the 32-bit layout had 4-byte pointers at 92 and 96; here every
// pointer is pointer-sized, so the pointers sit at 96 and 104 and the record
// is 120 bytes.
struct qvAdapterStat {
  int32_t type;  // 1 directory, anything else a file
  int32_t padding;
  int64_t size;           // -1 when not known
  int32_t protection;     // OS_PROT_* flags
  qvOsDateTime times[3];  // [0] modification, [1] last access, [2] a third time
  int32_t padding2;
  const char *name;     // the full name, or NULL
  const char *comment;  // or NULL
  int32_t extra[2];     // passed on unchanged
};
static_assert(sizeof(qvOsDateTime) == 24);
static_assert(offsetof(qvAdapterStat, size) == 8);
static_assert(offsetof(qvAdapterStat, protection) == 16);
static_assert(offsetof(qvAdapterStat, times) == 20);
static_assert(offsetof(qvAdapterStat, name) == 96);
static_assert(offsetof(qvAdapterStat, comment) == 104);
static_assert(offsetof(qvAdapterStat, extra) == 112);
static_assert(sizeof(qvAdapterStat) == 120);

// The adapter entry points this layer calls, named after the plugin's
// exported symbols. Slots a capability does not use stay NULL; RewindDir
// and StatDir are optional for directory adapters.
struct qvVfsAdapter {
  const char *module_name;
  int32_t abi_kind;     // VFS_ABI_FOREIGN: never called
  uint32_t file_flags;  // VFS_ADAPTER_ACCEPTS_VIRTUAL

  // File adapter (VFS_CAP_FILEADAPTER).
  void *(*file_open)(const char *name, int32_t mode, const qvTagItem *tags);  // FOpen
  int (*file_close)(void *handle);                                            // FClose
  int64_t (*file_read)(void *handle, void *buffer, int64_t count);            // FRead
  int (*file_getc)(void *handle);                                             // FGetC
  int64_t (*file_write)(void *handle, const void *buffer, int64_t count);     // FWrite
  int (*file_putc)(void *handle, int byte);                                   // FPutC
  int64_t (*file_seek)(void *handle, int64_t offset, int mode);               // FSeek
  int (*file_flush)(void *handle);                                            // FFlush
  int (*file_eof)(void *handle);                                              // FEof
  int (*file_stat)(void *handle, qvAdapterStat *stat);                        // FStat
  int (*stat)(const char *name, qvAdapterStat *stat);                         // Stat

  // Directory adapter (VFS_CAP_DIRADAPTER).
  void *(*open_dir)(const char *name);                         // OpenDir
  void (*close_dir)(void *handle);                             // CloseDir
  void *(*next_dir_entry)(void *handle, qvAdapterStat *stat);  // NextDirEntry
  int (*rewind_dir)(void *handle);                             // RewindDir
  int (*stat_dir)(void *handle, qvAdapterStat *stat);          // StatDir
};

// True when the adapter may be called at all.
inline bool vfs_adapter_callable(const qvVfsAdapter *adapter) {
  return adapter != nullptr && adapter->abi_kind != VFS_ABI_FOREIGN;
}

// Clears the record and sets all three times to the runtime's start date, so
// that an adapter that knows no dates leaves a defined value.
void vfs_adapter_stat_preset(qvAdapterStat *stat);
// The runtime's start date as broken-down local time.
void vfs_start_date_time(qvOsDateTime *out);

// Converts an adapter stat record: is-directory from type 1, size,
// protection, comment (up to 255 bytes), name pointer, the two extra words;
// the modification time becomes dates[1] and the access time dates[0].
void vfs_adapter_stat_to_info(const qvAdapterStat *stat, qvFileInfo *info);
