// Registration tables and shutdown of the dos library.
#include "libs/dos/lib_dos.h"

#include "libs/dos/dos_commands.h"
#include "libs/dos/files/dos_directory.h"
#include "libs/dos/files/dos_file.h"
#include "libs/dos/files/dos_io.h"
#include "libs/dos/files/dos_linked_tree.h"
#include "libs/dos/files/dos_paths.h"
#include "libs/dos/files/dos_vfile.h"
#include "libs/dos/process/dos_process.h"
#include "runtime/commands.h"
#include "transfer/async_operation.h"
#include "vm/vm_name_keys.h"

// Connects the dos library to the runtime: two tables name the script commands and constants,
// dos_register enters them together with the metatables, attribute handlers and object lists, and
// dos_free_all takes the library's state down at shutdown. A command's row pairs its script name
// with the function that runs it. The name keys are derived from the same tables, so a new command
// needs just its row here, placed above the closing null row. Shutdown runs in a fixed order,
// because some of the later steps free what earlier ones may still be using.
constexpr qvCommandEntry lib_dos_commands[] = {
    {"OpenFile", dos_cmd_open_file},
    {"Eof", dos_cmd_eof},
    {"ReadChr", dos_cmd_read_chr},
    {"ReadLine", dos_cmd_read_line},
    {"ReadString", dos_cmd_read_string},
    {"Seek", dos_cmd_seek},
    {"WriteChr", dos_cmd_write_chr},
    {"WriteLine", dos_cmd_write_line},
    {"WriteString", dos_cmd_write_string},
    {"Exists", dos_cmd_exists},
    {"FileSize", dos_cmd_file_size},
    {"PathPart", dos_cmd_path_part},
    {"FilePart", dos_cmd_file_part},
    {"MakeDirectory", dos_cmd_make_directory},
    {"GetVolumeInfo", dos_cmd_get_volume_info},
    {"DeleteFile", dos_cmd_delete_file},
    {"Execute", dos_cmd_execute},
    {"Run", dos_cmd_run},
    {"ChangeDirectory", dos_cmd_change_directory},
    {"GetVolumeName", dos_cmd_get_volume_name},
    {"CloseFile", dos_cmd_close_file},
    {"ReadDirectory", dos_cmd_read_directory},
    {"FullPath", dos_cmd_full_path},
    {"CopyFile", dos_cmd_copy_file},
    {"Rename", dos_cmd_rename},
    {"IsDirectory", dos_cmd_is_directory},
    {"CRC32", dos_cmd_crc32},
    {"WriteShort", dos_cmd_write_short},
    {"WriteInt", dos_cmd_write_int},
    {"WriteFloat", dos_cmd_write_float},
    {"ReadShort", dos_cmd_read_short},
    {"ReadInt", dos_cmd_read_int},
    {"ReadFloat", dos_cmd_read_float},
    {"FilePos", dos_cmd_file_pos},
    {"MatchPattern", dos_cmd_match_pattern},
    {"FlushFile", dos_cmd_flush_file},
    {"SetIOMode", dos_cmd_set_io_mode},
    {"GetFileAttributes", dos_cmd_get_file_attributes},
    {"SetFileAttributes", dos_cmd_set_file_attributes},
    {"GetTempFileName", dos_cmd_get_temp_file_name},
    {"FileLength", dos_cmd_file_length},
    {"CompressFile", dos_cmd_compress_file},
    {"DecompressFile", dos_cmd_decompress_file},
    {"OpenDirectory", dos_cmd_open_directory},
    {"CloseDirectory", dos_cmd_close_directory},
    {"NextDirectoryEntry", dos_cmd_next_directory_entry},
    {"WriteFunction", dos_cmd_write_function},
    {"ReadFunction", dos_cmd_read_function},
    {"DefineVirtualFile", dos_cmd_define_virtual_file},
    {"ReadTable", dos_cmd_read_table},
    {"WriteTable", dos_cmd_write_table},
    {"GetCurrentDirectory", dos_cmd_get_current_directory},
    {"ApplyPatch", dos_cmd_apply_patch},
    {"DefineVirtualFileFromString", dos_cmd_define_virtual_file_from_string},
    {"UndefineVirtualStringFile", dos_cmd_undefine_virtual_string_file},
    {"FileToString", dos_cmd_file_to_string},
    {"StringToFile", dos_cmd_string_to_file},
    {"GetEnv", dos_cmd_get_env},
    {"SetEnv", dos_cmd_set_env},
    {"UnsetEnv", dos_cmd_unset_env},
    {"MD5", dos_cmd_md5},
    {"FileLines", dos_cmd_file_lines},
    {"FileAttributes", dos_cmd_file_attributes},
    {"GetAsset", dos_cmd_get_asset},
    {"ReadByte", dos_cmd_read_byte},
    {"WriteByte", dos_cmd_write_byte},
    {"ReadBytes", dos_cmd_read_bytes},
    {"WriteBytes", dos_cmd_write_bytes},
    {"DirectoryItems", dos_cmd_directory_items},
    {"MoveFile", dos_cmd_move_file},
    {"UseCarriageReturn", dos_cmd_use_carriage_return},
    {"HaveVolume", dos_cmd_have_volume},
    {"GetDirectoryEntry", dos_cmd_get_directory_entry},
    {"RewindDirectory", dos_cmd_rewind_directory},
    {"CountDirectoryEntries", dos_cmd_count_directory_entries},
    {"MonitorDirectory", dos_cmd_monitor_directory},
    {"MakeHostPath", dos_cmd_make_host_path},
    {"ContinueAsyncOperation", dos_cmd_continue_async_operation},
    {"CancelAsyncOperation", dos_cmd_cancel_async_operation},
    {"CanonizePath", dos_cmd_canonize_path},
    {"IsAbsolutePath", dos_cmd_is_absolute_path},
    {"GetStartDirectory", dos_cmd_get_start_directory},
    {"GetProgramDirectory", dos_cmd_get_program_directory},
    {"SetFileEncoding", dos_cmd_set_file_encoding},
    {nullptr, nullptr},
};

// A row carries either a number or, as for STDIN, STDOUT and STDERR, a text in the middle field
// with the number left at 0. Numbers are distinct only within their own group: IO_UNBUFFERED and
// IO_LITTLEENDIAN are both 1. The FILEATTR values are single bits, so they can be combined, as
// FILEATTR_READ_USR and FILEATTR_WRITE_USR give 1 + 2 = 3; a new one needs a bit that is still
// free.
constexpr qvConstantEntry lib_dos_constants[] = {
    {"FREESPACE", nullptr, 1},
    {"USEDSPACE", nullptr, 0},
    {"EOF", nullptr, -1},
    {"MODE_READWRITE", nullptr, RT_FILE_MODE_READWRITE},
    {"MODE_WRITE", nullptr, RT_FILE_MODE_WRITE},
    {"MODE_READ", nullptr, RT_FILE_MODE_READ},
    {"COPYFILE_STATUS", nullptr, 0},
    {"COPYFILE_OVERWRITE", nullptr, 1},
    {"COPYFILE_UNPROTECT", nullptr, 2},
    {"COPYFILE_FAILED", nullptr, 3},
    {"MOVEFILE_UNPROTECT", nullptr, 0},
    {"MOVEFILE_COPY", nullptr, 1},
    {"MOVEFILE_COPYFAILED", nullptr, 3},
    {"MOVEFILE_DELETE", nullptr, 2},
    {"MOVEFILE_DELETEFAILED", nullptr, 4},
    {"DELETEFILE_STATUS", nullptr, 0},
    {"DELETEFILE_UNPROTECT", nullptr, 1},
    {"DELETEFILE_FAILED", nullptr, 2},
    {"IO_BUFFERED", nullptr, 0},
    {"IO_UNBUFFERED", nullptr, 1},
    {"IO_LITTLEENDIAN", nullptr, 1},
    {"IO_SIGNED", nullptr, 2},
    {"IO_UNSIGNED", nullptr, 4},
    {"IO_FAKE64", nullptr, 8},
    {"FILEATTR_NORMAL", nullptr, 65536},
    {"FILEATTR_READ_USR", nullptr, 1},
    {"FILEATTR_WRITE_USR", nullptr, 2},
    {"FILEATTR_DELETE_USR", nullptr, 4},
    {"FILEATTR_EXECUTE_USR", nullptr, 8},
    {"FILEATTR_READ_GRP", nullptr, 512},
    {"FILEATTR_WRITE_GRP", nullptr, 1024},
    {"FILEATTR_EXECUTE_GRP", nullptr, 2048},
    {"FILEATTR_READ_OTH", nullptr, 4096},
    {"FILEATTR_WRITE_OTH", nullptr, 8192},
    {"FILEATTR_EXECUTE_OTH", nullptr, 16384},
    {"FILEATTR_PURE", nullptr, 16},
    {"FILEATTR_ARCHIVE", nullptr, 32},
    {"FILEATTR_SCRIPT", nullptr, 64},
    {"FILEATTR_HIDDEN", nullptr, 128},
    {"FILEATTR_SYSTEM", nullptr, 256},
    {"FILEATTR_READONLY", nullptr, 32768},
    {"DOSTYPE_FILE", nullptr, 0},
    {"DOSTYPE_DIRECTORY", nullptr, 1},
    {"SEEK_BEGINNING", nullptr, 1},
    {"SEEK_CURRENT", nullptr, 0},
    {"SEEK_END", nullptr, 2},
    {"COUNTFILES", nullptr, 0},
    {"COUNTDIRECTORIES", nullptr, 1},
    {"COUNTBOTH", nullptr, 2},
    {"COUNTSEPARATE", nullptr, 3},
    {"STDIN", "::stdin", 0},
    {"STDOUT", "::stdout", 0},
    {"STDERR", "::stderr", 0},
    {nullptr, nullptr, 0},
};

namespace {

// A metatable whose "__index" is itself and whose "__gc" is `gc`.
void new_userdata_metatable(qvVmState *L, const char *name, qvVmCFunction gc) {
  vm_new_named_metatable(L, name);
  vm_push_string(L, "__index");
  // With the key already pushed, the metatable lies at -2; its copy becomes the value. The store
  // then finds the table at -3, below key and value, and removes both, so the "__gc" pair can use
  // the same indices.
  vm_push_copy(L, -2);
  vm_raw_set(L, -3);
  vm_push_string(L, "__gc");
  vm_push_c_function(L, gc);
  vm_raw_set(L, -3);
  // Drops the metatable and leaves the stack as it was. Code that needs it later fetches it by
  // name, as FileLines does with DOS_FILE_METATABLE.
  vm_pop(L, 1);
}

}  // namespace

// Returns 0, or the first error from registering an object list. What was registered before that
// error stays in place, as nothing is undone here.
int32_t dos_register(qvVmState *L) {
  // The metatables come before the commands, so each exists by the time a script can call a
  // command that attaches it.
  new_userdata_metatable(L, DOS_FILE_METATABLE, dos_file_userdata_gc);
  new_userdata_metatable(L, DOS_DIR_METATABLE, dos_dir_userdata_gc);
  vm_register_library(L, nullptr, lib_dos_commands, 0, VM_NAME_KEYS(lib_dos_commands));
  vm_register_constants(L, VM_NAME_KEYS(lib_dos_constants), VM_CONSTANT_VALUES(lib_dos_constants));
  dos_install_attributes();
  // The files, directories and asynchronous operations each have a list of their own. A failure
  // ends the registration at once, so the lists after it are not entered.
  if (int32_t rc = rt_register_object_list(dos_file_list())) return rc;
  if (int32_t rc = rt_register_object_list(dos_directory_list())) return rc;
  return rt_register_object_list(xfer_async_list());
}

// Releases the library's state at shutdown. The order of the calls matters: users of files and
// records go before the files and records themselves.
void dos_free_all(qvVmState *L) {
  // Operations go first, so that none is still pending when the files and directories are closed
  // below.
  xfer_free_all_async_operations(L);
  dos_close_all_files(L);
  // Runs after the files are closed, since some platforms refuse to delete a file that is still
  // open.
  dos_delete_temp_files();
  dos_close_all_directories(L);
  // Frees the records without looking at open_count or borrowers, unlike
  // UndefineVirtualStringFile. It therefore has to follow dos_close_all_files: an open handle on a
  // string file points into its record.
  dos_free_all_virtual_string_files(L);
  dos_free_all_processes(L);
  dos_reset_io_state();
}
