// Whole-file reading and writing for the readers and writers that parse
// their formats in memory: every length of the format is then checked
// against one byte count, and a writer learns of a short write or a
// failed close in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct qvVfsFile;

// Reads the file from its start to its end.
std::vector<uint8_t> codec_read_all(qvVfsFile *file);

// Writes the bytes as a new file (file adapters allowed): 0, ERR_WRITEFILE
// (name recorded), ERR_WRITE for a short write, ERR_CLOSEFILE.
int32_t codec_write_file(const char *name, const std::vector<uint8_t> &bytes);
