// Reading, writing and positioning open files: each operation goes to the
// file's adapter, its memory record or the host file.
#include <cstring>
#include <memory>

#include "platform/os/os_file.h"
#include "platform/os/os_thread.h"
#include "runtime/events/input_queue.h"
#include "runtime/vfs/vfs_adapter.h"
#include "runtime/vfs/vfs_buffer.h"
#include "runtime/vfs/vfs_file.h"

namespace {

// Valid only once the adapter and memory cases are ruled out; an adapter file keeps the adapter's
// handle in the same field.
qvOsFile *host(qvVfsFile *file) { return static_cast<qvOsFile *>(file->handle); }

// The adapter of an adapter file that may be called; NULL for a foreign
// one, whose operations all yield 0.
const qvVfsAdapter *callable(qvVfsFile *file) { return vfs_adapter_callable(file->adapter) ? file->adapter : nullptr; }

// A sum can overflow only when both terms have the same sign, so the sign of b tells which limit
// was crossed: INT64_MAX + 1 stays INT64_MAX.
int64_t saturating_add(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

// ---------------------------------------------------------------- memory files

size_t memory_read(qvVfsFile *file, void *buffer, size_t count) {
  const qvVirtualStringFile *m = file->memory;
  int64_t left = m->size - file->position;
  // Checked while still signed: a position past the size would otherwise turn into a huge unsigned
  // count.
  if (left <= 0 || count == 0) return 0;
  size_t n = static_cast<uint64_t>(left) < count ? static_cast<size_t>(left) : count;
  std::memcpy(buffer, m->data + file->position, n);
  file->position += static_cast<int64_t>(n);
  return n;
}

// Grows the capacity in whole steps until `needed` bytes fit; on failure
// the record keeps its old buffer and capacity.
bool memory_grow(qvVirtualStringFile *m, int64_t needed) {
  int64_t capacity = m->capacity;
  // Rounds the missing bytes up to whole steps. With a capacity of 65536 and 65537 needed, (1 +
  // 65535) / 65536 is 1 step, giving 131072. The caller ensures that needed exceeds the capacity.
  int64_t steps = (needed - capacity + VFS_MEMORY_GROWTH - 1) / VFS_MEMORY_GROWTH;
  if (__builtin_mul_overflow(steps, VFS_MEMORY_GROWTH, &steps) || __builtin_add_overflow(capacity, steps, &capacity))
    return false;
  if (static_cast<uint64_t>(capacity) > SIZE_MAX) return false;
  auto *data = static_cast<uint8_t *>(os_alloc(static_cast<size_t>(capacity), 0));
  if (data == nullptr) return false;
  if (m->size > 0) std::memcpy(data, m->data, static_cast<size_t>(m->size));
  // The old buffer goes only after its contents are copied. Pointers into m->data do not survive a
  // write that grows the record.
  os_free(m->data);
  m->data = data;
  m->capacity = capacity;
  return true;
}

// Writes all count bytes or none; a read-only record, an overflowing end or a failed growth gives
// 0 and leaves the position alone.
size_t memory_write(qvVfsFile *file, const void *buffer, size_t count) {
  qvVirtualStringFile *m = file->memory;
  if (!m->writable || count == 0) return 0;
  int64_t end;
  if (count > static_cast<uint64_t>(INT64_MAX) ||
      __builtin_add_overflow(file->position, static_cast<int64_t>(count), &end))
    return 0;
  if (end > m->capacity && !memory_grow(m, end)) return 0;
  std::memcpy(m->data + file->position, buffer, count);
  file->position = end;
  // Overwriting inside the file keeps its size: 10 bytes written at the start of a 100-byte file
  // leave the size at 100.
  if (end > m->size) m->size = end;
  return count;
}

// With size 100 and position 40, moving 80 on from the current position aims at 120, lands at 100
// and returns 40. An unknown mode returns -1 without moving.
int64_t memory_seek(qvVfsFile *file, int64_t offset, int mode) {
  int64_t size = file->memory->size;
  int64_t target;
  switch (mode) {
    case VFS_SEEK_CURRENT:
      target = saturating_add(file->position, offset);
      break;
    case VFS_SEEK_BEGIN:
      target = offset;
      break;
    case VFS_SEEK_END:
      target = saturating_add(size, offset);
      break;
    default:
      return -1;
  }
  // Nothing lies before the start or after the end of a memory file.
  if (target > size) target = size;
  // Together with the upper clamp, this keeps a seek from opening a gap of unwritten bytes before
  // the next write.
  if (target < 0) target = 0;
  int64_t previous = file->position;
  file->position = target;
  return previous;
}

// ---------------------------------------------------------------- adapter streams

// Reads and drops `count` bytes through a fixed buffer: false on a short
// read or when there is no memory for the buffer.
bool skip_bytes(const qvVfsAdapter *adapter, void *handle, int64_t count) {
  if (count <= 0) return true;
  if (adapter->file_read == nullptr) return false;
  std::unique_ptr<uint8_t, void (*)(void *)> buffer(static_cast<uint8_t *>(os_alloc(VFS_SKIP_BUFFER, 0)), os_free);
  if (buffer == nullptr) return false;
  while (count > 0) {
    int64_t step = count < static_cast<int64_t>(VFS_SKIP_BUFFER) ? count : static_cast<int64_t>(VFS_SKIP_BUFFER);
    // A short read counts as failure, and the bytes read so far stay consumed.
    if (adapter->file_read(handle, buffer.get(), step) != step) return false;
    count -= step;
  }
  return true;
}

// Seeking a stream that can only be read forward: rewind when the target
// lies behind, then read up to it.
int64_t emulated_seek(qvVfsFile *file, const qvVfsAdapter *adapter, int64_t offset, int mode) {
  // From position 500, a target of 200 rewinds and reads 200 bytes, while a target of 700 just
  // reads 200 more. A failure after the rewind or during the skip returns -1 with the stream
  // already moved.
  if (mode == VFS_SEEK_END || !(file->mode & VFS_OPEN_EMULATE_SEEK)) return -1;
  if (adapter->file_seek == nullptr) return -1;
  // A move by 0 from the current position is a pure query, which yields the start point for the
  // target and the return value.
  int64_t current = adapter->file_seek(file->handle, 0, VFS_SEEK_CURRENT);
  if (current < 0) return -1;
  int64_t target = mode == VFS_SEEK_BEGIN ? offset : saturating_add(current, offset);
  if (target < 0) return -1;
  if (target < current) {
    if (adapter->file_seek(file->handle, 0, VFS_SEEK_BEGIN) < 0) return -1;
    if (!skip_bytes(adapter, file->handle, target)) return -1;
  } else if (!skip_bytes(adapter, file->handle, target - current)) {
    return -1;
  }
  return current;
}

int64_t adapter_seek(qvVfsFile *file, int64_t offset, int mode) {
  const qvVfsAdapter *adapter = callable(file);
  if (adapter == nullptr) return 0;
  // Offset 0 from the current position or the beginning goes straight to the adapter even for a
  // stream, so the rewind in vfs_copy_file needs no VFS_OPEN_EMULATE_SEEK.
  bool query = offset == 0 && (mode == VFS_SEEK_CURRENT || mode == VFS_SEEK_BEGIN);
  if (!vfs_is_stream(file) || query) return adapter->file_seek ? adapter->file_seek(file->handle, offset, mode) : -1;
  return emulated_seek(file, adapter, offset, mode);
}

int64_t adapter_size(qvVfsFile *file) {
  const qvVfsAdapter *adapter = callable(file);
  if (adapter == nullptr || adapter->file_stat == nullptr) return 0;
  qvAdapterStat stat;
  vfs_adapter_stat_preset(&stat);
  if (!adapter->file_stat(file->handle, &stat)) return 0;
  // Any negative size becomes -1, which vfs_copy_file and vfs_read_whole_file take as an unknown
  // length and answer by reading to the end.
  return stat.size < 0 ? -1 : stat.size;
}

// Bounds what an adapter reports: -1 becomes 0, and 5000 for a request of 4096 becomes 4096.
// Callers such as vfs_read_at advance their buffer pointer by this count.
size_t clamp_count(int64_t n, size_t count) {
  if (n <= 0) return 0;
  return static_cast<uint64_t>(n) > count ? count : static_cast<size_t>(n);
}

}  // namespace

size_t vfs_read(qvVfsFile *file, void *buffer, size_t count) {
  if (file->adapter != nullptr) {
    const qvVfsAdapter *adapter = callable(file);
    // Adapters take signed 64-bit counts, so a larger request is refused rather than turned
    // negative.
    if (adapter == nullptr || adapter->file_read == nullptr || count > static_cast<uint64_t>(INT64_MAX)) return 0;
    return clamp_count(adapter->file_read(file->handle, buffer, static_cast<int64_t>(count)), count);
  }
  if (file->memory != nullptr) return memory_read(file, buffer, count);
  return vfs_buffer_read(file, buffer, count);
}

size_t vfs_read_bytes(qvVfsFile *file, void *buffer, size_t count) {
  if (file->adapter != nullptr || file->memory != nullptr) return vfs_read(file, buffer, count);
  // The unbuffered read starts at the host's position, so the read-ahead must be given back first;
  // if that fails, nothing is read.
  return vfs_buffer_sync(file) ? os_read_bytes(host(file), buffer, count) : 0;
}

size_t vfs_read_at(qvVfsFile *file, int64_t offset, void *buffer, size_t count) {
  // Memory files would clamp a negative target to their start.
  if (offset < 0) return 0;
  if (file->adapter == nullptr && file->memory == nullptr) return os_read_at(host(file), offset, buffer, count);
  if (vfs_seek(file, offset, VFS_SEEK_BEGIN) < 0) return 0;
  auto *to = static_cast<uint8_t *>(buffer);
  size_t done = 0;
  // An adapter may deliver less than asked before its end, so the loop goes on until a read gives
  // nothing. The end and an error look the same here.
  while (done < count) {
    size_t n = vfs_read(file, to + done, count - done);
    if (n == 0) break;
    done += n;
  }
  return done;
}

size_t vfs_write(qvVfsFile *file, const void *buffer, size_t count) {
  if (file->adapter != nullptr) {
    const qvVfsAdapter *adapter = callable(file);
    if (adapter == nullptr || adapter->file_write == nullptr || count > static_cast<uint64_t>(INT64_MAX)) return 0;
    return clamp_count(adapter->file_write(file->handle, buffer, static_cast<int64_t>(count)), count);
  }
  if (file->memory != nullptr) return memory_write(file, buffer, count);
  // After 10 bytes consumed from a read-ahead of 65536, the host stands at 65536; without the sync
  // the write would land there instead of at 10.
  return vfs_buffer_sync(file) ? os_write(host(file), buffer, count) : 0;
}

size_t vfs_write_bytes(qvVfsFile *file, const void *buffer, size_t count) {
  if (file->adapter != nullptr || file->memory != nullptr) return vfs_write(file, buffer, count);
  return vfs_buffer_sync(file) ? os_write_bytes(host(file), buffer, count) : 0;
}

size_t vfs_write_string(qvVfsFile *file, const char *text) { return vfs_write(file, text, std::strlen(text)); }

int vfs_getc(qvVfsFile *file) {
  // The hot path of byte-wise reading: a host file with read-ahead left.
  if (file->read_pos < file->read_length) return file->read_buffer[file->read_pos++];
  // Adapter and memory files get past the test above because their read-ahead fields stay zero;
  // just the host path fills them.
  if (file->adapter != nullptr) {
    const qvVfsAdapter *adapter = callable(file);
    if (adapter == nullptr || adapter->file_getc == nullptr) return -1;
    int c = adapter->file_getc(file->handle);
    // Any negative answer becomes -1, and the mask keeps other answers within 0..255.
    return c < 0 ? -1 : (c & 0xFF);
  }
  if (file->memory != nullptr) {
    const qvVirtualStringFile *m = file->memory;
    if (file->position >= m->size) return -1;
    return m->data[file->position++];
  }
  return vfs_buffer_getc(file);
}

int vfs_putc(qvVfsFile *file, int byte) {
  if (file->adapter != nullptr) {
    const qvVfsAdapter *adapter = callable(file);
    if (adapter == nullptr || adapter->file_putc == nullptr) return 0;
    return adapter->file_putc(file->handle, byte & 0xFF);
  }
  if (file->memory != nullptr) {
    uint8_t c = static_cast<uint8_t>(byte);
    // Going through memory_write lets a single byte grow the record and obey its writable flag
    // too.
    return memory_write(file, &c, 1) == 1 ? 1 : 0;
  }
  return vfs_buffer_sync(file) ? os_putc(host(file), byte) : 0;
}

int64_t vfs_seek(qvVfsFile *file, int64_t offset, int mode) {
  if (file->adapter != nullptr) return adapter_seek(file, offset, mode);
  if (file->memory != nullptr) return memory_seek(file, offset, mode);
  // Relative moves and the returned previous position count from the host's position, so it must
  // first match the logical one. The sync also drops the buffer, whose bytes would be stale after
  // the move.
  return vfs_buffer_sync(file) ? os_seek_file(host(file), offset, mode) : -1;
}

int64_t vfs_size(qvVfsFile *file) {
  if (file->adapter != nullptr) return adapter_size(file);
  if (file->memory != nullptr) return file->memory->size;
  return os_file_size(host(file));
}

int vfs_eof(qvVfsFile *file) {
  if (file->adapter != nullptr) {
    const qvVfsAdapter *adapter = callable(file);
    // An adapter without file_eof does not report the end, so copy_stream and read_stream take its
    // short last read as ERR_READ.
    return adapter != nullptr && adapter->file_eof ? adapter->file_eof(file->handle) : 0;
  }
  if (file->memory != nullptr) return file->position >= file->memory->size ? 1 : 0;
  // After one vfs_getc on a 100-byte host file, the host already stands at 100 while 99 bytes
  // still wait in the buffer.
  if (vfs_buffer_pending(file)) return 0;
  qvOsFile *os = host(file);
  // The standard streams have no size to compare with.
  if (os->standard_stream) return os->stream != nullptr && std::feof(os->stream) ? 1 : 0;
  // Compares positions, so the end shows right after the last byte is consumed, with no failed
  // read needed first.
  return os->position >= os->size ? 1 : 0;
}

int vfs_flush(qvVfsFile *file) {
  if (file->adapter != nullptr) {
    const qvVfsAdapter *adapter = callable(file);
    return adapter != nullptr && adapter->file_flush ? adapter->file_flush(file->handle) : 0;
  }
  if (file->memory != nullptr) return 1;
  return vfs_buffer_sync(file) ? os_flush(host(file)) : 0;
}

// For a memory file, info->name points into the record and is not a copy, so it must not outlive
// the record.
int vfs_examine(qvVfsFile *file, qvFileInfo *info) {
  if (file->adapter != nullptr) {
    const qvVfsAdapter *adapter = callable(file);
    if (adapter == nullptr || adapter->file_stat == nullptr) return 0;
    qvAdapterStat stat;
    vfs_adapter_stat_preset(&stat);
    if (!adapter->file_stat(file->handle, &stat)) return 0;
    vfs_adapter_stat_to_info(&stat, info);
    return 1;
  }
  if (file->memory != nullptr) {
    std::memset(info, 0, sizeof *info);
    info->size = file->memory->size;
    info->protection = 15;
    info->dates[0] = info->dates[1] = static_cast<int64_t>(rt_runtime_start_date());
    info->name = file->memory->name;
    return 1;
  }
  return os_examine_file(host(file), info);
}

// Host and memory files answer 0: handles are allocated zero-filled, and the flags are set by an
// adapter.
int vfs_is_stream(qvVfsFile *file) { return (file->adapter_flags & VFS_ADAPTER_STREAM) ? 1 : 0; }

int32_t vfs_adapter_flags(qvVfsFile *file) { return file->adapter_flags; }

const char *vfs_adapter_name(qvVfsFile *file) {
  return file->adapter != nullptr ? file->adapter->module_name : nullptr;
}
