// The block list and the typed scalar access of memory blocks.
#include "libs/memblock/memblock.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/dos/dos_api.h"
#include "platform/os/os_thread.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// Memory blocks live in one list, g_blocks, and come in three kinds: owning their bytes, borrowing
// a caller's pointer, or borrowing the contents of a virtual string file. Both create functions go
// through append_block, and free_block undoes what they set up. The scalar functions do not know
// about blocks: they work on a plain address and size, such as memblk_view supplies, and convert
// between stored bytes and numbers in either byte order.
constexpr size_t kWidths[12] = {4, 0, 0, 0, 0, 2, 1, 0, 0, 0, 4, 8};

int32_t free_block(qvVmState *, qvMemBlock *block) {
  // Gives back the count taken in memblk_create_from_vfile, but only while the pointer still
  // belongs to a virtual file.
  if (block->source != nullptr && dos_is_virtual_string_file(block->source)) block->source->borrowers--;
  // Data came from os_alloc and the block itself from calloc, so each needs its own release
  // function.
  if (!block->borrowed) os_free(block->data);
  std::free(block);
  return 0;
}

qvObjectListOf<qvMemBlock, free_block> g_blocks;

// fill sets the kind-specific fields before the block enters the list. It runs before this
// function returns, so arg may point at a caller's local.
int32_t append_block(int32_t id, bool automatic, qvMemBlock **out, void (*fill)(qvMemBlock *, void *), void *arg) {
  // Zeroed memory matters: memblk_create never sets source, and a null source is what marks a
  // block without a virtual file.
  auto *block = static_cast<qvMemBlock *>(std::calloc(1, sizeof(qvMemBlock)));
  if (block == nullptr) return ERR_MEM;
  rt_list_init(&block->header, MEMBLK_OBJECT_MEMORY, id, automatic);
  fill(block, arg);
  g_blocks.append(block);
  *out = block;
  return 0;
}

void replace_id(qvVmState *L, int32_t id, bool automatic) {
  if (!automatic) g_blocks.replace_id(L, id);
}

// Copies `width` bytes, reversed when the stored order is not this
// machine's (little-endian).
void move_ordered(void *dest, const void *source, size_t width, bool reverse) {
  if (!reverse) {
    std::memcpy(dest, source, width);
    return;
  }
  const auto *s = static_cast<const uint8_t *>(source);
  auto *d = static_cast<uint8_t *>(dest);
  for (size_t i = 0; i < width; i++) d[i] = s[width - 1 - i];
}

}  // namespace

qvMemBlock **memblk_list(void) { return g_blocks.head(); }

int32_t memblk_get(qvObjectRef ref, qvMemBlock **out) { return g_blocks.get(ref, ERR_FINDMEMBLK, out); }

int32_t memblk_free(qvVmState *L, qvObjectRef ref) {
  qvMemBlock *block;
  if (int32_t error = memblk_get(ref, &block)) return error;
  return g_blocks.free(L, block);
}

void memblk_free_all(qvVmState *L) { g_blocks.free_all(L); }

qvMemView memblk_view(const qvMemBlock *block) {
  // File-backed blocks read address and size from the file on every call; the copies in the block
  // date from its creation and may be outdated. Take a new view after anything that can change the
  // file.
  if (block->source != nullptr) {
    const qvVirtualStringFile &file = block->source->file;
    return {file.data, file.size, true, file.writable != 0};
  }
  return {block->data, block->size, block->size != 0, true};
}

int32_t memblk_create(qvVmState *L, int32_t id, bool automatic, void *data, int32_t size, qvMemBlock **out) {
  *out = nullptr;
  replace_id(L, id, automatic);
  // A given pointer makes the block a borrower, and its size is taken unchecked. Only owned blocks
  // need a positive size.
  bool borrowed = data != nullptr;
  if (!borrowed) {
    if (size <= 0) return ERR_MEM;
    data = os_alloc(static_cast<size_t>(size), 0);
    if (data == nullptr) return ERR_MEM;
  }
  struct qvFill {
    void *data;
    int32_t size;
    bool borrowed;
  } fill{data, size, borrowed};
  int32_t error = append_block(
      id, automatic, out,
      [](qvMemBlock *b, void *arg) {
        auto *f = static_cast<qvFill *>(arg);
        b->data = static_cast<uint8_t *>(f->data);
        b->size = f->size;
        b->borrowed = f->borrowed ? 1 : 0;
      },
      &fill);
  // Without a block nobody else owns the new buffer. Borrowed memory stays with the caller.
  if (error != 0 && !borrowed) os_free(data);
  return error;
}

int32_t memblk_create_from_vfile(qvVmState *L, int32_t id, bool automatic, qvDosStringFile *file, qvMemBlock **out) {
  *out = nullptr;
  replace_id(L, id, automatic);
  int32_t error = append_block(
      id, automatic, out,
      [](qvMemBlock *b, void *arg) {
        auto *f = static_cast<qvDosStringFile *>(arg);
        b->source = f;
        b->data = f->file.data;
        // The block's size field is 32 bits wide, so larger files are capped here; memblk_view
        // reports the file's own size.
        b->size = f->file.size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(f->file.size);
        b->borrowed = 1;
      },
      file);
  // Counted only once the block exists, so that each increment is matched by free_block.
  if (error == 0) file->borrowers++;
  return error;
}

// Types count from 1 while the table counts from 0: type 6 reads entry 5 and gives 2 bytes.
// Unknown types give 0.
size_t memblk_type_size(int type) { return type >= 1 && type <= 12 ? kWidths[type - 1] : 0; }

int32_t memblk_read_scalar(const uint8_t *data, int64_t size, int type, int64_t offset, bool native, bool little,
                           double *out) {
  size_t width = memblk_type_size(type);
  if (width == 0 || type == RT_TYPE_STRING) return ERR_WRONGUSAGE;
  // A size of 0 means the extent is unknown and skips the check, so the caller must vouch for the
  // offset. Otherwise the whole value has to fit: with size 10 and width 4, offset 6 passes and 7
  // fails.
  if (size != 0 && (offset < 0 || offset + static_cast<int64_t>(width) > size)) return ERR_MEMRANGE;
  // Native order is little-endian here, so only an explicit big-endian request reverses the bytes.
  bool reverse = !native && !little;
  const uint8_t *p = data + offset;
  switch (type) {
    case RT_TYPE_BYTE:
      *out = p[0];
      break;
    case RT_TYPE_SHORT: {
      uint16_t v;
      move_ordered(&v, p, 2, reverse);
      *out = v;
      break;
    }
    case RT_TYPE_LONG: {
      uint32_t v;
      move_ordered(&v, p, 4, reverse);
      *out = v;
      break;
    }
    case RT_TYPE_FLOAT: {
      float v;
      move_ordered(&v, p, 4, reverse);
      *out = v;
      break;
    }
    // Takes the one remaining width, 8 bytes. A type added to kWidths needs its own case above.
    default: {
      double v;
      move_ordered(&v, p, 8, reverse);
      *out = v;
    }
  }
  return 0;
}

// The caller supplies the value in three forms and the type picks one: integer for byte, short and
// long, single for float, value for double. Range and order rules match memblk_read_scalar.
int32_t memblk_write_scalar(uint8_t *data, int64_t size, int type, int64_t offset, float single, double value,
                            uint32_t integer, bool native, bool little) {
  size_t width = memblk_type_size(type);
  if (width == 0 || type == RT_TYPE_STRING) return ERR_WRONGUSAGE;
  if (size != 0 && (offset < 0 || offset + static_cast<int64_t>(width) > size)) return ERR_MEMRANGE;
  bool reverse = !native && !little;
  uint8_t *p = data + offset;
  switch (type) {
    case RT_TYPE_BYTE:
      // Keeps the low 8 bits: 300 is stored as 44.
      p[0] = static_cast<uint8_t>(integer);
      break;
    case RT_TYPE_SHORT: {
      auto v = static_cast<uint16_t>(integer);
      move_ordered(p, &v, 2, reverse);
      break;
    }
    case RT_TYPE_LONG:
      move_ordered(p, &integer, 4, reverse);
      break;
    case RT_TYPE_FLOAT:
      move_ordered(p, &single, 4, reverse);
      break;
    default:
      move_ordered(p, &value, 8, reverse);
  }
  return 0;
}

// offset only labels the lines; bytes already points at the first byte to show. A count of 0 gives
// an empty string.
std::string memblk_format_dump(const uint8_t *bytes, int64_t count, int64_t offset) {
  std::string out;
  char text[16];
  for (int64_t line = 0; line < count; line += 16) {
    int64_t n = count - line < 16 ? count - line : 16;
    std::snprintf(text, sizeof text, "%.8x: ", static_cast<unsigned>(offset + line));
    out += text;
    for (int64_t i = 0; i < n; i++) {
      std::snprintf(text, sizeof text, "%.2x ", bytes[line + i]);
      out += text;
    }
    // Three spaces stand in for each missing "xx " so the text column stays aligned: a last line
    // of 4 bytes gets 36.
    for (int64_t i = n; i < 16; i++) out += "   ";
    for (int64_t i = 0; i < n; i++) {
      uint8_t c = bytes[line + i];
      out += (c >= 0x21 && c <= 0x7E) || c == 0x20 ? static_cast<char>(c) : '.';
    }
    out += '\n';
  }
  return out;
}
