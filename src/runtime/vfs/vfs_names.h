// Names of the virtual file layer: ":::chunk" names for byte ranges inside
// the program or applet file, ":::chunkS" names for the dos library's
// virtual string files, ":::memory" descriptors for buffers in memory, and
// the names shown in messages.
//
//   ":::chunk" offset ":" size "*" name "?" container
//   ":::chunkS" reference ":" size "*" name "?" unused
//
// Offsets and sizes are unsigned decimal numbers of up to 64 bits; the
// reference is a signed VM registry reference. `name` is the file's own
// name as it was linked (messages and the extension come from it).
//
// Main thread only: vfs_display_name answers in a static buffer, and the
// string-file lookup reads the VM registry.
#pragma once

#include <cstddef>
#include <cstdint>

struct qvVirtualStringFile;

constexpr char VFS_CHUNK_PREFIX[] = ":::chunk";
constexpr char VFS_MEMORY_NAME[] = ":::memory";

// Passed where a file name is expected: the name field holds ":::memory"
// padded with zero bytes. The bytes stay the caller's and must outlive every
// handle opened on the descriptor.
struct qvMemoryDescriptor {
  char name[12];
  const void *data;
  uint32_t size;
};

// Fills a descriptor.
void vfs_init_memory_name(qvMemoryDescriptor *descriptor, const void *data, uint32_t size);
// True when the name is a ":::memory" descriptor.
bool vfs_is_memory_name(const char *name);
// True when the name begins with ":::chunk".
bool vfs_is_chunk_name(const char *name);
// True when the path begins with "/".
bool vfs_is_absolute_path(const char *path);

// Writes a chunk name: with offset -1 the ":::chunkS" form with `base` as
// the registry reference; otherwise ":::chunk" with base + offset. Then
// "*", the name, "?" and the container. 1 when it all fitted (and base +
// offset did not overflow), else 0.
int vfs_make_chunk_name(const char *name, char *buffer, size_t size, int64_t offset, uint64_t length, int64_t base,
                        const char *container);

// Splits a chunk name; every output may be NULL (with its size). The name
// runs from after "*" to the first "?", the container is the rest (empty
// for the "S" form), the extension is the part of the name's file part from
// its last "." (a "." that begins the file part does not count), or empty.
// A text that does not fit its buffer fails.
// For the "S" form with `out_memory`: reference -1 gives none; any other
// reference must still name a virtual string file (the lookup below), whose
// current size replaces the size field. 1, or 0 on failure.
int vfs_parse_chunk_name(const char *name, uint64_t *out_offset, uint64_t *out_size, char *name_buffer,
                         size_t name_size, char *container_buffer, size_t container_size, char *ext_buffer,
                         size_t ext_size, qvVirtualStringFile **out_memory);

// The name to show in messages: for a chunk name the name inside it; then,
// for names longer than one character, the part after the last "/" or "\",
// or else after the first ":", or the whole name. The result points into the
// name or into a static buffer (main thread only).
const char *vfs_display_name(const char *name);

// The current directory joined with the file part of the chunk's inner
// name, in the script's text mode. 1, or 0 when the name cannot be parsed,
// the directory cannot be read, or the result does not fit.
int vfs_chunk_local_path(const char *chunk_name, char *buffer, size_t size);

// How a ":::chunkS" reference becomes a virtual string file: the dos
// library installs a lookup that reads the registry value of the reference
// and answers the record only while it is still one of its virtual string
// files (the string_file slot of the runtime's services table).
using qvVfsStringFileLookup = qvVirtualStringFile *(*)(int32_t reference);
