// Commands on file objects: opening and closing, positions, the I/O
// settings, and the fixed-width binary reads and writes.
#include <cstring>

#include "libs/dos/dos_args.h"
#include "libs/dos/dos_commands.h"
#include "libs/dos/files/dos_io.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_linked.h"

namespace {

// Implements the commands on one open file: opening, closing, position, length, flushing,
// encoding, and numbers stored in binary form. Most of them look the file object up first, return
// the lookup's error at once and then work on its stream. The binary commands pass through
// read_value and write_value, which test the access mode before the stream is used, and choose the
// width and signedness of the number themselves. Two settings, the I/O mode and the carriage
// return switch, belong to no file and are handed to the I/O layer.
constexpr size_t kAdapterSize = 256;

// Reads `length` bytes of a value by the flags; 0 or the error.
int32_t read_value(qvFile *file, void *dest, size_t length, int flags) {
  // Callers pass uninitialised variables, so after an error they must return without looking at
  // `dest`.
  if (int32_t error = dos_check_readable(file)) return error;
  return dos_read_scalar(file->stream, dest, false, length, flags, nullptr);
}

int32_t write_value(qvFile *file, const void *source, size_t length, int flags) {
  if (int32_t error = dos_check_writable(file)) return error;
  return dos_write_scalar(file->stream, source, false, length, flags, nullptr);
}

}  // namespace

int32_t dos_cmd_open_file(qvVmState *L) {
  rt_check_args(L, 2, 4);
  qvNewObjectId id = rt_arg_new_object_id(L, 1);
  qvFileOpenOptions options;
  // Read ahead of the name, because the mode decides how the name is taken: only plain reading
  // looks for a linked file, the other modes use the string as a path.
  options.mode = rt_opt_int(L, 3, RT_FILE_MODE_READ);
  const char *name =
      options.mode == RT_FILE_MODE_READ ? vfs_resolve_linked_arg(L, 2, 0, nullptr) : vm_check_string(L, 2, nullptr);
  char adapter[kAdapterSize] = "";
  if (vm_get_top(L) >= 4 && vm_type_of(L, 4) != VM_TNIL) {
    vm_check_table(L, 4);
    int given = 0;
    rt_get_option_string(L, 4, "adapter", adapter, sizeof adapter, &given);
    if (given) options.adapter = adapter;
    rt_get_option_int(L, 4, "encoding", &options.encoding);
    int32_t bom = 0;
    rt_get_option_int(L, 4, "writebom", &bom);
    options.write_bom = bom != 0;
  }
  qvFile *file;
  if (int32_t error = dos_open_file(L, id.id, id.nil != 0, name, options, &file)) return error;
  // A caller that chose an id gets no result; only a Nil id returns the pointer by which later
  // commands find the file.
  if (!id.nil) return 0;
  vm_push_pointer(L, file);
  return 1;
}

int32_t dos_cmd_close_file(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return dos_close_file(L, rt_arg_object_ref(L, 1));
}

int32_t dos_cmd_eof(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  // The script receives the number 1 or 0, not a boolean.
  vm_push_number(L, vfs_eof(file->stream) ? 1 : 0);
  return 1;
}

int32_t dos_cmd_file_pos(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  // Moving by zero from the current position leaves the stream where it is and returns that
  // position.
  vm_push_number(L, static_cast<double>(vfs_seek(file->stream, 0, VFS_SEEK_CURRENT)));
  return 1;
}

int32_t dos_cmd_file_length(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  vm_push_number(L, static_cast<double>(vfs_size(file->stream)));
  return 1;
}

int32_t dos_cmd_flush_file(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  return vfs_flush(file->stream) ? 0 : ERR_WRITE;
}

int32_t dos_cmd_seek(qvVmState *L) {
  rt_check_args(L, 2, 3);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  int64_t position = rt_arg_int64(L, 2);
  int mode = rt_opt_int(L, 3, VFS_SEEK_BEGIN);
  // From the beginning, -1 stands for the end of the file and becomes offset 0 from the end. In
  // another mode it stays an ordinary offset: from the current position it steps back one byte.
  if (mode == VFS_SEEK_BEGIN && position == -1) {
    position = 0;
    mode = VFS_SEEK_END;
  }
  return vfs_seek(file->stream, position, mode) < 0 ? ERR_SEEKFILE : 0;
}

int32_t dos_cmd_set_file_encoding(qvVmState *L) {
  rt_check_args(L, 2, 2);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  // Only the object changes, not the bytes already in the file; commands that pass file->encoding
  // on, such as those for tables, use the new value from their next call.
  file->encoding = rt_arg_int(L, 2);
  return 0;
}

int32_t dos_cmd_set_io_mode(qvVmState *L) {
  rt_check_args(L, 1, 1);
  int32_t mode = rt_arg_int(L, 1);
  if (mode != DOS_IO_BUFFERED && mode != DOS_IO_UNBUFFERED) return ERR_WRONGUSAGE;
  dos_set_io_mode(mode);
  return 0;
}

int32_t dos_cmd_use_carriage_return(qvVmState *L) {
  rt_check_args(L, 1, 1);
  // A number needs its own test, as 0 would count as true in the boolean conversion. So 0, False
  // and Nil switch the setting off, while 1 and True switch it on.
  dos_set_carriage_return(vm_to_boolean(L, 1) && (vm_type_of(L, 1) != VM_TNUMBER || vm_to_number(L, 1) != 0));
  return 0;
}

// ---------------------------------------------------------------- binary values

int32_t dos_cmd_read_byte(qvVmState *L) {
  rt_check_args(L, 1, 2);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  int flags = rt_opt_int(L, 2, 0);
  uint8_t b;
  if (int32_t error = read_value(file, &b, 1, flags)) return error;
  // The same bits read two ways: byte 0xC8 gives 200, or -56 with DOS_IO_SIGNED.
  vm_push_number(L, (flags & DOS_IO_SIGNED) ? static_cast<int8_t>(b) : b);
  return 1;
}

int32_t dos_cmd_write_byte(qvVmState *L) {
  rt_check_args(L, 2, 3);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  // Only the low 8 bits are kept, so 257 is written as 1.
  auto b = static_cast<uint8_t>(vm_check_unsigned(L, 2));
  return write_value(file, &b, 1, rt_opt_int(L, 3, 0));
}

int32_t dos_cmd_read_short(qvVmState *L) {
  rt_check_args(L, 1, 2);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  int flags = rt_opt_int(L, 2, 0);
  uint16_t v;
  if (int32_t error = read_value(file, &v, 2, flags)) return error;
  // Unsigned unless asked otherwise: 0xFFFE gives 65534, or -2 with DOS_IO_SIGNED.
  vm_push_number(L, (flags & DOS_IO_SIGNED) ? static_cast<int16_t>(v) : v);
  return 1;
}

int32_t dos_cmd_write_short(qvVmState *L) {
  rt_check_args(L, 2, 3);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  // Keeps the low 16 bits: 65537 is written as 1.
  auto v = static_cast<uint16_t>(vm_check_unsigned(L, 2));
  return write_value(file, &v, 2, rt_opt_int(L, 3, 0));
}

int32_t dos_cmd_read_int(qvVmState *L) {
  rt_check_args(L, 1, 2);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  int flags = rt_opt_int(L, 2, 0);
  // The eight-byte form exists only as a signed number, so the two flags exclude each other;
  // WriteInt applies the same rule.
  if ((flags & DOS_IO_FAKE64) && (flags & DOS_IO_UNSIGNED)) return ERR_WRONGUSAGE;
  if (flags & DOS_IO_FAKE64) {
    int64_t v;
    if (int32_t error = read_value(file, &v, 8, flags)) return error;
    // A double holds whole numbers exactly up to 2^53; larger values are rounded here.
    vm_push_number(L, static_cast<double>(v));
    return 1;
  }
  uint32_t v;
  if (int32_t error = read_value(file, &v, 4, flags)) return error;
  // The default is the reverse of bytes and shorts: signed unless DOS_IO_UNSIGNED is set.
  // 0xFFFFFFFF gives -1, or 4294967295 with the flag.
  vm_push_number(L, (flags & DOS_IO_UNSIGNED) ? static_cast<double>(v) : static_cast<double>(static_cast<int32_t>(v)));
  return 1;
}

int32_t dos_cmd_write_int(qvVmState *L) {
  rt_check_args(L, 2, 3);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  int flags = rt_opt_int(L, 3, 0);
  if ((flags & DOS_IO_FAKE64) && (flags & DOS_IO_UNSIGNED)) return ERR_WRONGUSAGE;
  if (flags & DOS_IO_FAKE64) {
    int64_t v = rt_arg_int64(L, 2);
    return write_value(file, &v, 8, flags);
  }
  // The flag selects the argument reader, not the layout: -1 without it and 4294967295 with it
  // store the same four bytes.
  uint32_t v = (flags & DOS_IO_UNSIGNED) ? vm_check_unsigned(L, 2) : static_cast<uint32_t>(rt_arg_int(L, 2));
  return write_value(file, &v, 4, flags);
}

int32_t dos_cmd_read_float(qvVmState *L) {
  rt_check_args(L, 1, 3);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  // The size comes before the flags here, whereas the integer commands have their flags in this
  // slot.
  int size = rt_opt_int(L, 2, 8);
  int flags = rt_opt_int(L, 3, 0);
  if (size == 4) {
    float f;
    if (int32_t error = read_value(file, &f, 4, flags)) return error;
    // Widening is exact but does not restore lost digits: 0.1 stored in four bytes comes back as
    // about 0.100000001.
    vm_push_number(L, f);
  } else if (size == 8) {
    double d;
    if (int32_t error = read_value(file, &d, 8, flags)) return error;
    vm_push_number(L, d);
  } else {
    // Sizes other than 4 and 8 are refused before a byte is read, so the position does not move.
    return ERR_WRONGUSAGE;
  }
  return 1;
}

int32_t dos_cmd_write_float(qvVmState *L) {
  rt_check_args(L, 2, 4);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  double d = vm_check_number(L, 2);
  int size = rt_opt_int(L, 3, 8);
  int flags = rt_opt_int(L, 4, 0);
  if (size == 4) {
    // The helper is needed for large values: 1e39 is written as infinity, where a plain cast would
    // be undefined.
    float f = dos_to_float(d);
    return write_value(file, &f, 4, flags);
  }
  if (size == 8) return write_value(file, &d, 8, flags);
  return ERR_WRONGUSAGE;
}
