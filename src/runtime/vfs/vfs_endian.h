// Big- and little-endian integers read and written byte by byte through
// vfs_getc and vfs_putc. The readers do not report the end of the file (a
// missing byte reads as 0xFF): callers check sizes first.
#pragma once

#include <cstdint>

struct qvVfsFile;

uint32_t vfs_read_be32(qvVfsFile *file);
uint32_t vfs_read_le32(qvVfsFile *file);
// 16 bits, sign-extended.
int32_t vfs_read_be16s(qvVfsFile *file);
uint32_t vfs_read_be16(qvVfsFile *file);
int32_t vfs_read_le16s(qvVfsFile *file);

// The low 32 or 16 bits of the value. 1 when every byte was written, else 0.
int vfs_write_be32(qvVfsFile *file, uint32_t value);
int vfs_write_le32(qvVfsFile *file, uint32_t value);
int vfs_write_be16(qvVfsFile *file, uint32_t value);
int vfs_write_le16(qvVfsFile *file, uint32_t value);
