// Memory blocks: raw byte buffers that scripts allocate, or borrow from a
// pointer or a virtual string file, and read and write as typed values.
// Other libraries find a block with memblk_get; the string library's
// ByteVal and ByteStrStr use the scalar reader and writer.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/commands.h"
#include "runtime/value_types.h"
#include "vm/vm_aux.h"

struct qvVmState;
struct qvDosStringFile;

constexpr int32_t MEMBLK_OBJECT_MEMORY = 39;

// Byte orders.
constexpr int MEMBLK_BIGENDIAN = 0;
constexpr int MEMBLK_NATIVEENDIAN = 1;
constexpr int MEMBLK_LITTLEENDIAN = 2;

struct qvMemBlock {
  qvObjectHeader header;
  int32_t size;  // 0: unsized (a pointer borrowed without a size)
  uint8_t *data;
  int32_t borrowed;
  // A block borrowed from a virtual string file fetches the file's data and
  // size on every use, since writes to the file may move its buffer.
  qvDosStringFile *source;
};

// The bytes a block stands for right now.
struct qvMemView {
  uint8_t *data;
  int64_t size;
  bool sized;     // range tests apply
  bool writable;  // false for the bytes of a script string
};

// 0 and the block, ERR_FINDARRAY for a handle that matches nothing, or
// ERR_FINDMEMBLK with the id recorded.
int32_t memblk_get(qvObjectRef ref, qvMemBlock **out);
// Frees the block (its data unless borrowed, its user data). Same errors.
int32_t memblk_free(qvVmState *L, qvObjectRef ref);
// Frees every block the same way (shutdown).
void memblk_free_all(qvVmState *L);
qvMemBlock **memblk_list(void);

// The block's current bytes.
qvMemView memblk_view(const qvMemBlock *block);

// Creates a block and appends it (a block with the same numeric id is
// freed first). `data` NULL allocates `size` bytes (size <= 0: ERR_MEM).
int32_t memblk_create(qvVmState *L, int32_t id, bool automatic, void *data, int32_t size, qvMemBlock **out);
// The same over a virtual string file's data (borrowed).
int32_t memblk_create_from_vfile(qvVmState *L, int32_t id, bool automatic, qvDosStringFile *file, qvMemBlock **out);

// Width of a value type: 4, 2, 1, 4, 8 for INTEGER, SHORT, BYTE, FLOAT,
// DOUBLE; 0 for anything else.
size_t memblk_type_size(int type);
// Reads one value at data + offset into *out: integers unsigned. Big-
// endian unless `native` or `little`. 0, ERR_MEMRANGE (size > 0 and the
// value does not fit), ERR_WRONGUSAGE (no value type).
int32_t memblk_read_scalar(const uint8_t *data, int64_t size, int type, int64_t offset, bool native, bool little,
                           double *out);
// The mirror image: the low bits of `integer`, the single or the double.
int32_t memblk_write_scalar(uint8_t *data, int64_t size, int type, int64_t offset, float single, double value,
                            uint32_t integer, bool native, bool little);

// DumpMem's text for `count` bytes that lie `offset` bytes into a block.
std::string memblk_format_dump(const uint8_t *bytes, int64_t count, int64_t offset);
