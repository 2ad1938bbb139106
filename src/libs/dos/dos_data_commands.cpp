// Commands over whole data: checksums, packed files, and tables and
// functions in files.
#include "libs/dos/codecs/dos_codec.h"
#include "libs/dos/codecs/dos_pack.h"
#include "libs/dos/dos_args.h"
#include "libs/dos/dos_commands.h"
#include "libs/dos/serialize/dos_serialize.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/vfs/vfs_linked.h"

namespace {

// Handles data a whole file at a time: checksums of a named file, packing and unpacking from one
// named file to another, and tables or functions stored in an open file. The commands read their
// arguments, let a codec or serialiser do the work and pass its error code back before any result
// is returned. The checksum and packing commands work from names, while the table and function
// commands need a file object and test its access mode before they use its stream.
constexpr size_t kAdapterSize = 256;

}  // namespace

int32_t dos_cmd_md5(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const char *name = vfs_resolve_linked_arg(L, 1, 0, nullptr);
  // An MD5 digest is 16 bytes, so 32 hexadecimal digits and the terminator.
  char hex[33];
  if (int32_t error = dos_md5_file(name, hex)) return error;
  vm_push_string(L, hex);
  return 1;
}

int32_t dos_cmd_crc32(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const char *name = vfs_resolve_linked_arg(L, 1, 0, nullptr);
  uint32_t crc = 0;
  if (int32_t error = dos_crc32_file(name, &crc)) return error;
  // Being unsigned, a checksum with its top bit set stays positive: 0xFFFFFFFF reaches the script
  // as 4294967295.
  vm_push_number(L, crc);
  return 1;
}

int32_t dos_cmd_compress_file(qvVmState *L) {
  rt_check_args(L, 2, 2);
  qvDosDeflate job{};
  job.magic = DOS_PACK_MAGIC;
  // Only the source goes through the linked-file lookup; the destination is about to be written
  // and is taken as a plain path.
  job.source_name = vfs_resolve_linked_arg(L, 1, 0, nullptr);
  job.dest_name = vm_check_string(L, 2, nullptr);
  if (int32_t error = dos_deflate_container(&job)) return error;
  vm_push_number(L, static_cast<double>(job.compressed));
  return 1;
}

int32_t dos_cmd_decompress_file(qvVmState *L) {
  rt_check_args(L, 2, 2);
  qvDosInflate job{};
  job.magic = DOS_PACK_MAGIC;
  job.source_name = vfs_resolve_linked_arg(L, 1, 0, nullptr);
  job.dest_name = vm_check_string(L, 2, nullptr);
  if (int32_t error = dos_inflate_container(&job)) return error;
  vm_push_number(L, static_cast<double>(job.decompressed));
  return 1;
}

int32_t dos_cmd_write_table(qvVmState *L) {
  rt_check_args(L, 2, 4);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  vm_check_table(L, 2);
  int32_t text_mode = 0, no_line_break = 0;
  char adapter[kAdapterSize] = "";
  // An absent third argument is no table either and ends in the positional branch with both
  // defaults. That branch has no slot for an adapter.
  if (vm_type_of(L, 3) == VM_TTABLE) {
    rt_get_option_int(L, 3, "textmode", &text_mode);
    rt_get_option_int(L, 3, "nolinebreak", &no_line_break);
    rt_get_option_string(L, 3, "adapter", adapter, sizeof adapter);
  } else {
    text_mode = rt_opt_int(L, 3, 0);
    no_line_break = rt_opt_int(L, 4, 0);
  }
  // Tested after the arguments are read, so a bad argument is reported first and nothing has been
  // written by then.
  if (int32_t error = dos_check_writable(file)) return error;
  return dos_write_table_file(L, 2, file->stream, text_mode != 0, no_line_break != 0, adapter, file->encoding);
}

int32_t dos_cmd_read_table(qvVmState *L) {
  rt_check_args(L, 1, 2);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  char adapter[kAdapterSize] = "";
  // An explicit Nil counts as left out; another value that is not a table raises.
  if (vm_get_top(L) >= 2 && vm_type_of(L, 2) != VM_TNIL) {
    vm_check_table(L, 2);
    rt_get_option_string(L, 2, "adapter", adapter, sizeof adapter);
  }
  if (int32_t error = dos_check_readable(file)) return error;
  if (int32_t error = dos_read_table_file(L, file->stream, adapter, file->encoding)) return error;
  // Nothing is pushed here: the one result is the table the reader left on top of the stack.
  return 1;
}

int32_t dos_cmd_write_function(qvVmState *L) {
  rt_check_args(L, 2, 4);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  vm_check_function(L, 2);
  bool text_mode = rt_opt_int(L, 3, 0) != 0;
  bool no_line_break = rt_opt_int(L, 4, 0) != 0;
  if (int32_t error = dos_check_writable(file)) return error;
  // Unlike a table, a function is written without the file's encoding or an adapter.
  return dos_write_function_file(L, 2, file->stream, text_mode, no_line_break);
}

int32_t dos_cmd_read_function(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvFile *file;
  if (int32_t error = dos_arg_file(L, 1, &file)) return error;
  if (int32_t error = dos_check_readable(file)) return error;
  if (int32_t error = dos_read_function_file(L, file->stream)) return error;
  return 1;
}
