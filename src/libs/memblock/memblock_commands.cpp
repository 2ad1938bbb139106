// The memblock commands.
#include <cstring>
#include <string>

#include "libs/dos/dos_api.h"
#include "libs/memblock/memblock.h"
#include "libs/memblock/memblock_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/console.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_names.h"

namespace {

// The block of an argument and its current bytes.
struct qvBlockArg {
  qvMemBlock *block;
  qvMemView view;
};

// Turns a script argument into a block plus a view of its bytes. The view is a snapshot taken once
// per command, so fetch it anew for each command rather than keep it. When an error comes back,
// the view has not been filled in.
int32_t arg_block(qvVmState *L, int idx, qvBlockArg *out) {
  if (int32_t error = memblk_get(rt_arg_object_ref(L, idx), &out->block)) return error;
  out->view = memblk_view(out->block);
  return 0;
}

// True when [offset, offset + length) lies outside a sized view.
bool out_of_range(const qvMemView &view, int64_t offset, int64_t length) {
  // Subtracting from the size instead of adding offset and length keeps huge script values from
  // overflowing, and testing the offset first keeps that difference from going negative. With size
  // 16 and offset 12, length 4 passes and length 5 is out of range. An unsized view yields false
  // even for a negative offset, which is why commands test the sign themselves.
  return view.sized && (offset < 0 || length < 0 || offset > view.size || length > view.size - offset);
}

// The bytes of a script string are shared by the VM and must never change.
int32_t check_writable(const qvMemView &view) { return view.writable ? 0 : ERR_WRONGUSAGE; }

bool native_order(int order) { return order == MEMBLK_NATIVEENDIAN; }
bool little_order(int order) { return order == MEMBLK_LITTLEENDIAN; }

// Gives the result of the Alloc commands. A script that passed nil as the id gets the block's
// pointer as its handle, one result; a script that chose its own id already knows it and gets
// none.
int32_t push_created(qvVmState *L, const qvNewObjectId &id, qvMemBlock *block) {
  if (!id.nil) return 0;
  vm_push_pointer(L, block);
  return 1;
}

// Shared body of ReadMem and WriteMem: argument 1 is the file, 2 the block, 3 the length and 4 an
// optional offset into the block. A length below 1 succeeds without looking up either object.
int32_t transfer_mem(qvVmState *L, bool reading) {
  rt_check_args(L, 3, 4);
  int64_t length = rt_arg_int64(L, 3);
  int64_t offset = rt_opt_int64(L, 4, 0);
  if (length < 1) return 0;
  if (offset < 0) return ERR_WRONGUSAGE;
  qvFile *file = nullptr;
  qvBlockArg b;
  // The two directions look up file and block in opposite order, which decides the error a script
  // sees when both arguments are bad.
  if (reading) {
    if (int32_t error = dos_arg_file(L, 1, &file)) return error;
    if (int32_t error = arg_block(L, 2, &b)) return error;
    if (int32_t error = dos_check_readable(file)) return error;
  } else {
    if (int32_t error = arg_block(L, 2, &b)) return error;
    if (int32_t error = dos_arg_file(L, 1, &file)) return error;
    if (int32_t error = dos_check_writable(file)) return error;
  }
  if (out_of_range(b.view, offset, length)) return ERR_MEMRANGE;
  auto n = static_cast<size_t>(length);
  if (reading) {
    // Reading a file changes the block, so the view has to be writable; writing a file only reads
    // the block and needs no such test.
    if (int32_t error = check_writable(b.view)) return error;
    // A short transfer counts as failure, though the bytes that did arrive stay in the block.
    return dos_io_read(file->stream, b.view.data + offset, n) == n ? 0 : ERR_READ;
  }
  return dos_io_write(file->stream, b.view.data + offset, n) == n ? 0 : ERR_WRITE;
}

// The options of MemToTable and TableToMem.
struct qvTableOptions {
  int32_t items = 0, offset = 0, endian_switch = 0, is_signed = 0;
};

// The fields start at 0 and serve as the defaults for options the table leaves out, so callers
// pass a fresh qvTableOptions.
void read_table_options(qvVmState *L, int idx, qvTableOptions &o) {
  rt_get_option_int(L, idx, "items", &o.items);
  rt_get_option_int(L, idx, "offset", &o.offset);
  rt_get_option_int(L, idx, "endianswitch", &o.endian_switch);
  rt_get_option_int(L, idx, "signed", &o.is_signed);
}

}  // namespace

int32_t memblock_cmd_read_mem(qvVmState *L) { return transfer_mem(L, true); }
int32_t memblock_cmd_write_mem(qvVmState *L) { return transfer_mem(L, false); }

int32_t memblock_cmd_alloc_mem(qvVmState *L) {
  rt_check_args(L, 2, 2);
  qvNewObjectId id = rt_arg_new_object_id(L, 1);
  int32_t size = rt_arg_int(L, 2);
  qvMemBlock *block;
  if (int32_t error = memblk_create(L, id.id, id.nil != 0, nullptr, size, &block)) return error;
  return push_created(L, id, block);
}

int32_t memblock_cmd_alloc_mem_from_pointer(qvVmState *L) {
  rt_check_args(L, 3, 3);
  qvNewObjectId id = rt_arg_new_object_id(L, 1);
  void *pointer = vm_check_userdata(L, 2);
  int32_t size = rt_arg_int(L, 3);
  // Size 0 is let through on purpose: it makes an unsized block, for which range tests are off.
  if (size < 0) return ERR_WRONGUSAGE;
  qvMemBlock *block;
  if (int32_t error = memblk_create(L, id.id, id.nil != 0, pointer, size, &block)) return error;
  return push_created(L, id, block);
}

int32_t memblock_cmd_alloc_mem_from_virtual_file(qvVmState *L) {
  rt_check_args(L, 2, 2);
  qvNewObjectId id = rt_arg_new_object_id(L, 1);
  qvDosStringFile *file = dos_find_virtual_string_file(vm_check_string(L, 2, nullptr));
  // A block's size field is an int32_t, so a larger virtual file cannot be represented and is
  // refused before a block is created.
  if (file == nullptr || file->file.size > INT32_MAX) return ERR_WRONGUSAGE;
  qvMemBlock *block;
  if (int32_t error = memblk_create_from_vfile(L, id.id, id.nil != 0, file, &block)) return error;
  return push_created(L, id, block);
}

int32_t memblock_cmd_free_mem(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return memblk_free(L, rt_arg_object_ref(L, 1));
}

// Reads one typed value or a string. The meaning of argument 4 depends on argument 3: a byte order
// for numeric types, a length for RT_TYPE_STRING.
int32_t memblock_cmd_peek(qvVmState *L) {
  rt_check_args(L, 2, 4);
  int64_t offset = rt_arg_int64(L, 2);
  if (offset < 0) return ERR_MEMRANGE;
  qvBlockArg b;
  if (int32_t error = arg_block(L, 1, &b)) return error;
  int type = rt_opt_int(L, 3, RT_TYPE_LONG);
  const auto *data = b.view.data;
  if (type != RT_TYPE_STRING) {
    int order = rt_opt_int(L, 4, MEMBLK_BIGENDIAN);
    // An unknown type has width 0 and skips this range error, so that memblk_read_scalar can
    // report it as ERR_WRONGUSAGE.
    if (out_of_range(b.view, offset, static_cast<int64_t>(memblk_type_size(type))) && memblk_type_size(type) > 0)
      return ERR_MEMRANGE;
    double value = 0;
    // Size 0 tells the scalar reader to skip its own range test, which is how an unsized view is
    // passed on.
    if (int32_t error = memblk_read_scalar(data, b.view.sized ? b.view.size : 0, type, offset, native_order(order),
                                           little_order(order), &value))
      return error;
    vm_push_number(L, value);
    return 1;
  }
  int64_t length = rt_opt_int64(L, 4, 0);
  if (length < 0) return ERR_WRONGUSAGE;
  if (length > 0) {
    if (out_of_range(b.view, offset, length)) return ERR_MEMRANGE;
    vm_push_bytes(L, reinterpret_cast<const char *>(data + offset), static_cast<size_t>(length));
    return 1;
  }
  // With no length given, the string starts at the offset, so a sized block must hold at least one
  // byte there.
  if (b.view.sized && offset >= b.view.size) return ERR_MEMRANGE;
  int64_t end = offset;
  // Takes bytes up to the first one that is neither printable ASCII nor tab, line feed or carriage
  // return. The bytes 'A', 'B', 0 give end = offset + 2 and the string "AB"; a first byte that
  // fails the test gives an empty string. In an unsized block only such a byte ends the scan.
  for (;; end++) {
    if (b.view.sized && end >= b.view.size) break;
    uint8_t c = data[end];
    if (!((c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n' || c == '\r')) break;
  }
  vm_push_bytes(L, reinterpret_cast<const char *>(data + offset), static_cast<size_t>(end - offset));
  return 1;
}

// Writes one typed value or a string. The value is read from argument 3 in the form its type
// needs, and range and writability are both settled before the first byte changes.
int32_t memblock_cmd_poke(qvVmState *L) {
  rt_check_args(L, 3, 5);
  int64_t offset = rt_arg_int64(L, 2);
  if (offset < 0) return ERR_MEMRANGE;
  qvBlockArg b;
  if (int32_t error = arg_block(L, 1, &b)) return error;
  int type = rt_opt_int(L, 4, RT_TYPE_LONG);
  int order = rt_opt_int(L, 5, MEMBLK_BIGENDIAN);
  if (type == RT_TYPE_STRING) {
    size_t length;
    const char *text = vm_check_string(L, 3, &length);
    // The extra byte is for the terminating zero: a text of 5 characters needs 6 bytes from the
    // offset on.
    if (out_of_range(b.view, offset, static_cast<int64_t>(length) + 1)) return ERR_MEMRANGE;
    if (int32_t error = check_writable(b.view)) return error;
    std::memcpy(b.view.data + offset, text, length);
    b.view.data[offset + static_cast<int64_t>(length)] = 0;
    return 0;
  }
  float single = 0;
  double value = 0;
  // Exactly one of the three carriers gets the value; memblk_write_scalar picks the matching one
  // by type and ignores the zeros in the others.
  uint32_t integer = 0;
  if (type == RT_TYPE_FLOAT)
    single = dos_to_float(vm_check_number(L, 3));
  else if (type == RT_TYPE_DOUBLE)
    value = vm_check_number(L, 3);
  else
    integer = vm_check_unsigned(L, 3);
  size_t width = memblk_type_size(type);
  if (width == 0) return ERR_WRONGUSAGE;
  if (out_of_range(b.view, offset, static_cast<int64_t>(width))) return ERR_MEMRANGE;
  if (int32_t error = check_writable(b.view)) return error;
  return memblk_write_scalar(b.view.data, b.view.sized ? b.view.size : 0, type, offset, single, value, integer,
                             native_order(order), little_order(order));
}

// Fills a range with a repeated BYTE, SHORT or LONG. The length is in bytes, not units, and a
// length of 0 or less does nothing.
int32_t memblock_cmd_fill_mem(qvVmState *L) {
  rt_check_args(L, 3, 5);
  uint32_t value = vm_check_unsigned(L, 2);
  int64_t length = rt_arg_int64(L, 3);
  int64_t offset = rt_opt_int64(L, 4, 0);
  int type = rt_opt_int(L, 5, RT_TYPE_BYTE);
  if (length <= 0) return 0;
  if (offset < 0) return ERR_MEMRANGE;
  qvBlockArg b;
  if (int32_t error = arg_block(L, 1, &b)) return error;
  if (out_of_range(b.view, offset, length)) return ERR_MEMRANGE;
  uint8_t *p = b.view.data + offset;
  uint8_t unit[4];
  size_t width;
  switch (type) {
    case RT_TYPE_BYTE:
      width = 1;
      unit[0] = static_cast<uint8_t>(value);
      break;
    case RT_TYPE_SHORT:
      width = 2;
      // Units are laid out high byte first whatever the host's order, matching the big-endian
      // default of Peek and Poke: 0x1234 is stored as 0x12, 0x34.
      unit[0] = static_cast<uint8_t>(value >> 8);
      unit[1] = static_cast<uint8_t>(value);
      break;
    case RT_TYPE_LONG:
      width = 4;
      for (int i = 0; i < 4; i++) unit[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
      break;
    default:
      return ERR_WRONGUSAGE;
  }
  // Offset and length must both be multiples of the unit, so the loop below never writes a partial
  // unit past the end. A LONG fill of 8 bytes at offset 4 passes; 6 bytes at offset 4 is refused.
  if (offset % static_cast<int64_t>(width) != 0 || length % static_cast<int64_t>(width) != 0) return ERR_WRONGUSAGE;
  if (int32_t error = check_writable(b.view)) return error;
  if (width == 1) {
    std::memset(p, unit[0], static_cast<size_t>(length));
    return 0;
  }
  for (int64_t i = 0; i < length; i += static_cast<int64_t>(width)) std::memcpy(p + i, unit, width);
  return 0;
}

int32_t memblock_cmd_copy_mem(qvVmState *L) {
  rt_check_args(L, 3, 5);
  qvObjectRef source_ref = rt_arg_object_ref(L, 1);
  qvObjectRef dest_ref = rt_arg_object_ref(L, 2);
  int64_t length = rt_arg_int64(L, 3);
  int64_t source_offset = rt_opt_int64(L, 4, 0);
  int64_t dest_offset = rt_opt_int64(L, 5, 0);
  if (length <= 0) return 0;
  if (source_offset < 0 || dest_offset < 0) return ERR_MEMRANGE;
  // Refuses a copy only when both arguments name the block in the same way; the test compares
  // references, not memory.
  if (source_ref.id == dest_ref.id && source_ref.handle == dest_ref.handle) return ERR_WRONGUSAGE;
  qvBlockArg s, d;
  if (int32_t error = arg_block(L, 1, &s)) return error;
  if (int32_t error = arg_block(L, 2, &d)) return error;
  if (out_of_range(s.view, source_offset, length) || out_of_range(d.view, dest_offset, length)) return ERR_MEMRANGE;
  if (int32_t error = check_writable(d.view)) return error;
  // Two blocks may share memory (borrowed pointers), so the copy allows overlap.
  std::memmove(d.view.data + dest_offset, s.view.data + source_offset, static_cast<size_t>(length));
  return 0;
}

int32_t memblock_cmd_dump_mem(qvVmState *L) {
  rt_check_args(L, 1, 3);
  int64_t count = rt_opt_int64(L, 2, 0);
  int64_t offset = rt_opt_int64(L, 3, 0);
  if (offset < 0) return ERR_WRONGUSAGE;
  qvBlockArg b;
  if (int32_t error = arg_block(L, 1, &b)) return error;
  // A count of 0 or less asks for the whole block, which needs a known size and a start at offset
  // 0.
  if (count <= 0) {
    if (!b.view.sized) return ERR_WRONGUSAGE;
    if (offset > 0) return ERR_MEMRANGE;
    count = b.view.size;
  } else if (out_of_range(b.view, offset, count)) {
    return ERR_MEMRANGE;
  }
  // The pointer is already advanced by the offset; the offset is passed again so the formatter
  // knows where in the block the bytes lie.
  rt_console_printf("%s", memblk_format_dump(b.view.data + offset, count, offset).c_str());
  return 0;
}

// Converts consecutive values into a new table indexed from 0, the same layout TableToMem reads
// back.
int32_t memblock_cmd_mem_to_table(qvVmState *L) {
  rt_check_args(L, 2, 3);
  int type = rt_arg_int(L, 2);
  qvTableOptions o;
  if (vm_get_top(L) >= 3) {
    vm_check_table(L, 3);
    read_table_options(L, 3, o);
  }
  if (o.offset < 0 || o.items < 0) return ERR_WRONGUSAGE;
  qvBlockArg b;
  if (int32_t error = arg_block(L, 1, &b)) return error;
  auto width = static_cast<int64_t>(memblk_type_size(type));
  if (width == 0) return ERR_WRONGUSAGE;
  // Without an item count the block's size decides: 10 bytes of SHORT give 5 items. An unsized
  // block has size 0, so it gives 0 items and is refused unless the script states a count.
  int64_t items = o.items != 0 ? o.items : b.view.size / width;
  if (items == 0) return ERR_WRONGUSAGE;
  if (out_of_range(b.view, o.offset, width * items)) return ERR_MEMRANGE;
  bool reverse = o.endian_switch != 0;
  vm_new_table(L);
  for (int64_t i = 0; i < items; i++) {
    const uint8_t *p = b.view.data + o.offset + i * width;
    uint8_t raw[8];
    // Values are taken in the host's byte order, or mirrored within each item when endianswitch is
    // set. Going through raw also frees the source address from any alignment demand.
    for (int64_t k = 0; k < width; k++) raw[k] = reverse ? p[width - 1 - k] : p[k];
    double v;
    switch (type) {
      case RT_TYPE_BYTE:
        // The byte 0xFF becomes -1 when signed is set and 255 otherwise.
        v = o.is_signed ? static_cast<int8_t>(raw[0]) : raw[0];
        break;
      case RT_TYPE_SHORT: {
        uint16_t u;
        std::memcpy(&u, raw, 2);
        v = o.is_signed ? static_cast<int16_t>(u) : u;
        break;
      }
      case RT_TYPE_LONG: {
        uint32_t u;
        std::memcpy(&u, raw, 4);
        v = u;
        break;
      }
      case RT_TYPE_FLOAT: {
        float f;
        std::memcpy(&f, raw, 4);
        v = f;
        break;
      }
      default:
        std::memcpy(&v, raw, 8);
    }
    vm_push_number(L, v);
    // The new table sits just below the pushed number, hence index -2.
    vm_raw_set_index(L, -2, static_cast<int>(i));
  }
  return 1;
}

// Writes table entries 0, 1, 2 and so on until the first nil, so a gap ends the transfer and an
// empty table succeeds without writing. Each item is checked as it comes: if a later one does not
// fit, the earlier ones stay written.
int32_t memblock_cmd_table_to_mem(qvVmState *L) {
  rt_check_args(L, 3, 4);
  vm_check_table(L, 1);
  int type = rt_arg_int(L, 3);
  qvTableOptions o;
  if (vm_get_top(L) >= 4) {
    vm_check_table(L, 4);
    read_table_options(L, 4, o);
  }
  if (o.offset < 0) return ERR_WRONGUSAGE;
  qvBlockArg b;
  if (int32_t error = arg_block(L, 2, &b)) return error;
  auto width = static_cast<int64_t>(memblk_type_size(type));
  if (width == 0) return ERR_WRONGUSAGE;
  if (b.view.sized && b.view.size < o.offset) return ERR_MEMRANGE;
  bool reverse = o.endian_switch != 0;
  for (int i = 0;; i++) {
    vm_raw_get_index(L, 1, i);
    if (vm_type_of(L, -1) == VM_TNIL) {
      vm_pop(L, 1);
      return 0;
    }
    double v = vm_to_number(L, -1);
    vm_pop(L, 1);
    // With LONG, offset 4 and a block of 8 bytes, item 0 lands at 4 and fits; item 1 would start
    // at 8 and returns ERR_MEMRANGE.
    int64_t at = o.offset + static_cast<int64_t>(i) * width;
    // An unsized block has room for nothing.
    if (!b.view.sized || out_of_range(b.view, at, width)) return ERR_MEMRANGE;
    if (int32_t error = check_writable(b.view)) return error;
    uint8_t raw[8];
    // The 32-bit pattern serves the three integer types, which keep its low 8, 16 or all 32 bits;
    // FLOAT and DOUBLE convert from v instead.
    uint32_t pattern = vm_double_to_bits32(v);
    switch (type) {
      case RT_TYPE_BYTE:
        raw[0] = static_cast<uint8_t>(pattern);
        break;
      case RT_TYPE_SHORT: {
        auto u = static_cast<uint16_t>(pattern);
        std::memcpy(raw, &u, 2);
        break;
      }
      case RT_TYPE_LONG:
        std::memcpy(raw, &pattern, 4);
        break;
      case RT_TYPE_FLOAT: {
        float f = dos_to_float(v);
        std::memcpy(raw, &f, 4);
        break;
      }
      default:
        std::memcpy(raw, &v, 8);
    }
    uint8_t *p = b.view.data + at;
    for (int64_t k = 0; k < width; k++) p[k] = reverse ? raw[width - 1 - k] : raw[k];
  }
}

int32_t memblock_cmd_get_mem_pointer(qvVmState *L) {
  rt_check_args(L, 1, 2);
  qvBlockArg b;
  if (int32_t error = arg_block(L, 1, &b)) return error;
  int64_t offset = rt_opt_int64(L, 2, 0);
  if (offset < 0 || (b.view.sized && offset >= b.view.size)) return ERR_WRONGUSAGE;
  // Hands out a raw address that does not keep the block alive. It goes stale when the block's
  // data is freed, or when a virtual string file moves its buffer.
  vm_push_pointer(L, b.view.data + offset);
  return 1;
}

int32_t memblock_cmd_get_mem_string(qvVmState *L) {
  rt_check_args(L, 1, 3);
  qvBlockArg b;
  if (int32_t error = arg_block(L, 1, &b)) return error;
  int64_t offset = rt_opt_int64(L, 2, 0);
  int64_t length = rt_opt_int64(L, 3, 0);
  if (offset < 0 || length < 0) return ERR_WRONGUSAGE;
  if (b.view.sized) {
    // Unlike the general range test, an offset equal to the size is refused here even for length
    // 0, since length 0 means the rest of the block. With size 10 and offset 4 that rest is 6
    // bytes.
    if (offset >= b.view.size || b.view.size - offset < length) return ERR_WRONGUSAGE;
    if (length == 0) length = b.view.size - offset;
  } else if (length == 0) {
    return ERR_WRONGUSAGE;
  }
  vm_push_bytes(L, reinterpret_cast<const char *>(b.view.data + offset), static_cast<size_t>(length));
  return 1;
}
