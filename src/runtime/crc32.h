// The standard reflected CRC-32 (ISO-HDLC: polynomial 0xEDB88320, initial
// value all ones, final inversion), as zip, PNG and the string library's
// CRC32Str use it.
#pragma once

#include <cstdint>

// Kept for the start-up sequence; the table is built at compile time, so a
// checksum taken before start-up is already right.
void rt_crc32_init(void);
// The CRC-32 of `length` bytes; 0 for a length below 1.
uint32_t rt_crc32(const void *data, int64_t length);
