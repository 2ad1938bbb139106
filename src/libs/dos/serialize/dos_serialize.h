// Tables and functions as bytes: the built-in binary table format "QVT0",
// its Base64 text form "QVT1", and the function framings "QVF0" / "QVF1".
// WriteTable/ReadTable, WriteFunction/ReadFunction, the string library's
// SerializeTable/DeserializeTable and the preference files use these.
//
// Every function returns 0 or an error code; VM errors (out of memory)
// raise as usual. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct qvVmState;
struct qvVfsFile;

// Item tags of the binary format.
constexpr uint8_t DOS_TAG_END = 0;
constexpr uint8_t DOS_TAG_NUMBER = 2;
constexpr uint8_t DOS_TAG_STRING = 3;
constexpr uint8_t DOS_TAG_TABLE = 4;
constexpr uint8_t DOS_TAG_FUNCTION = 5;
// String keys longer than this are refused when written and when read.
constexpr uint32_t DOS_MAX_KEY_LENGTH = 256;

// True when an adapter name asks for the built-in format (empty, NULL or
// "inbuilt" in any case).
bool dos_is_builtin_adapter(const char *adapter);

// The table at `idx` in the binary format: to the stream at its position
// ("QVT0" and the body), or, with `stream` NULL, into `memory` (replaced).
// A named adapter goes to that serializer. ERR_WRONGUSAGE for keys other
// than numbers and strings, for string keys longer than DOS_MAX_KEY_LENGTH
// and for nil, boolean and thread values;
// ERR_NOQVFUNC for command functions; ERR_STACK when nested too deep;
// ERR_WRITE; ERR_FINDPLUGIN for an unknown adapter. The built-in format
// checks the whole table first: a refused table writes nothing.
// `file_encoding` is the encoding of the file written to (-1 none), which a
// named serializer converts strings into.
int32_t dos_serialize_table(qvVmState *L, int idx, qvVfsFile *stream, std::vector<uint8_t> *memory, const char *adapter,
                            int file_encoding = -1);
// Pushes a new table read from the stream (at its position, the magic
// already consumed) or, with `stream` NULL, from `data` (which must begin
// with "QVT0", else ERR_READTABLE). ERR_READ for data that ends early,
// ERR_FILEFORMAT for unknown tags, ERR_WRONGUSAGE for keys longer than 256
// bytes, and the loader's codes for bad functions. Nothing is pushed on
// failure.
int32_t dos_deserialize_table(qvVmState *L, qvVfsFile *stream, const uint8_t *data, size_t length, const char *adapter,
                              int file_encoding = -1);

// The compiled chunk of the script function at `idx` (ERR_NOQVFUNC for a
// command).
int32_t dos_dump_function(qvVmState *L, int idx, std::vector<uint8_t> &chunk);
// Loads a whole chunk through the VM's loader and verifier and pushes the
// function; the loader's code on failure.
int32_t dos_load_function(qvVmState *L, const uint8_t *chunk, size_t length);

// WriteTable's core on an open stream: binary, or text ("QVT1", the count
// as "%.8x", Base64 lines of 72 unless `no_line_break`).
int32_t dos_write_table_file(qvVmState *L, int idx, qvVfsFile *file, bool text_mode, bool no_line_break,
                             const char *adapter, int file_encoding = -1);
// ReadTable's core: pushes the table read at the stream's position.
int32_t dos_read_table_file(qvVmState *L, qvVfsFile *file, const char *adapter, int file_encoding = -1);

// Named serializers ("default" is the built-in JSON one, else a plugin with
// the serializer capability): the table walk that feeds SerializeItem, and
// the table built from DeserializeItem. ERR_FINDPLUGIN (name recorded) for
// an unknown one; ERR_SERIALIZE, ERR_DESERIALIZE, ERR_SERIALIZETYPE.
int32_t dos_serialize_with_adapter(qvVmState *L, int idx, qvVfsFile *stream, std::vector<uint8_t> *memory,
                                   const char *adapter, int file_encoding);
int32_t dos_deserialize_with_adapter(qvVmState *L, qvVfsFile *stream, const uint8_t *data, size_t length,
                                     const char *adapter, int file_encoding);
// WriteFunction's and ReadFunction's cores.
int32_t dos_write_function_file(qvVmState *L, int idx, qvVfsFile *file, bool text_mode, bool no_line_break);
int32_t dos_read_function_file(qvVmState *L, qvVfsFile *file);
