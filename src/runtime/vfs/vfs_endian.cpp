// Endian readers and writers over single bytes.
#include "runtime/vfs/vfs_endian.h"

#include "runtime/vfs/vfs_file.h"

namespace {

// The mask also keeps the high bits of a -1 from spilling over the neighbouring bytes when
// read_bytes combines them.
uint32_t next_byte(qvVfsFile *file) { return static_cast<uint32_t>(vfs_getc(file)) & 0xFF; }

// `count` bytes, the first one most significant (big-endian) or least.
uint32_t read_bytes(qvVfsFile *file, int count, bool big_endian) {
  // The bytes 12 34 (hex) give 0x1234 in big-endian order and 0x3412 in little-endian order. At
  // most four bytes fit the result.
  uint32_t value = 0;
  for (int i = 0; i < count; i++) {
    uint32_t byte = next_byte(file);
    if (big_endian)
      value = (value << 8) | byte;
    else
      value |= byte << (8 * i);
  }
  return value;
}

// For 0x1234 and two bytes, big-endian shifts by 8 and then 0, writing 12 34; little-endian shifts
// by 0 and then 8, writing 34 12. A failure stops at once and leaves the earlier bytes written.
int write_bytes(qvVfsFile *file, uint32_t value, int count, bool big_endian) {
  for (int i = 0; i < count; i++) {
    int shift = big_endian ? 8 * (count - 1 - i) : 8 * i;
    if (!vfs_putc(file, static_cast<int>((value >> shift) & 0xFF))) return 0;
  }
  return 1;
}

}  // namespace

uint32_t vfs_read_be32(qvVfsFile *file) { return read_bytes(file, 4, true); }
uint32_t vfs_read_le32(qvVfsFile *file) { return read_bytes(file, 4, false); }
// The int16_t cast does the sign extension: bytes FF FE become 0xFFFE and then -2.
int32_t vfs_read_be16s(qvVfsFile *file) { return static_cast<int16_t>(read_bytes(file, 2, true)); }
uint32_t vfs_read_be16(qvVfsFile *file) { return read_bytes(file, 2, true); }
int32_t vfs_read_le16s(qvVfsFile *file) { return static_cast<int16_t>(read_bytes(file, 2, false)); }

int vfs_write_be32(qvVfsFile *file, uint32_t value) { return write_bytes(file, value, 4, true); }
int vfs_write_le32(qvVfsFile *file, uint32_t value) { return write_bytes(file, value, 4, false); }
int vfs_write_be16(qvVfsFile *file, uint32_t value) { return write_bytes(file, value, 2, true); }
int vfs_write_le16(qvVfsFile *file, uint32_t value) { return write_bytes(file, value, 2, false); }
