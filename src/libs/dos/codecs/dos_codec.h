// The dos library's codecs over files: Base64 written to a file stream in
// lines, and the MD5 and CRC-32 of whole files. The in-memory Base64 and MD5
// are the transfer core's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transfer/codec.h"

struct qvVfsFile;

// Writes the encoded text to a file stream in lines of 72 characters (the
// break is CR LF while the carriage-return flag is on, else LF; none after
// the last character, none at all with `no_line_break`), through the I/O
// mode's write. *count (may be NULL) grows by every byte written, breaks
// included. 0, or ERR_WRITE.
int32_t dos_base64_encode_file(qvVfsFile *file, const void *data, size_t length, bool no_line_break, int64_t *count);

// The MD5 digest (32 hex digits) of a whole file opened through the file
// layer with adapters. 0, ERR_WRONGUSAGE for an empty name, ERR_READFILE
// naming the file, ERR_READ, or ERR_MEM.
int32_t dos_md5_file(const char *name, char out[33]);
// The CRC-32 of a whole file; same errors.
int32_t dos_crc32_file(const char *name, uint32_t *out);
