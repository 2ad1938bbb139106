// The command functions of the dos library, one group per module; the
// registration table in lib_dos.cpp lists them in their fixed order.
#pragma once

#include <cstdint>

struct qvVmState;
struct qvFileInfo;

// Metatable of the userdata that FileLines keeps its stream in.
constexpr char DOS_FILE_METATABLE[] = "FILE*";
// dos_whole_file.cpp: its "__gc", which closes the stream and clears the
// pointer.
int32_t dos_file_userdata_gc(qvVmState *L);

// Metatable of the userdata that DirectoryItems keeps its lock and scan in.
constexpr char DOS_DIR_METATABLE[] = "DIR*";
// dos_dir_commands.cpp: its "__gc", which releases a lock and scan still
// held.
int32_t dos_dir_userdata_gc(qvVmState *L);

// dos_dir_commands.cpp: directory objects, ReadDirectory, DirectoryItems.
int32_t dos_cmd_open_directory(qvVmState *L);
int32_t dos_cmd_close_directory(qvVmState *L);
int32_t dos_cmd_next_directory_entry(qvVmState *L);
int32_t dos_cmd_rewind_directory(qvVmState *L);
int32_t dos_cmd_get_directory_entry(qvVmState *L);
int32_t dos_cmd_count_directory_entries(qvVmState *L);
int32_t dos_cmd_read_directory(qvVmState *L);
int32_t dos_cmd_directory_items(qvVmState *L);

// dos_path_commands.cpp: paths, file information and attributes, directories,
// renaming, temporary files, the environment, volumes, the wildcard matcher.
int32_t dos_cmd_full_path(qvVmState *L);
int32_t dos_cmd_file_part(qvVmState *L);
int32_t dos_cmd_path_part(qvVmState *L);
int32_t dos_cmd_is_absolute_path(qvVmState *L);
int32_t dos_cmd_make_host_path(qvVmState *L);
int32_t dos_cmd_canonize_path(qvVmState *L);
int32_t dos_cmd_get_current_directory(qvVmState *L);
int32_t dos_cmd_change_directory(qvVmState *L);
int32_t dos_cmd_get_program_directory(qvVmState *L);
int32_t dos_cmd_get_start_directory(qvVmState *L);
int32_t dos_cmd_get_asset(qvVmState *L);
int32_t dos_cmd_exists(qvVmState *L);
int32_t dos_cmd_is_directory(qvVmState *L);
int32_t dos_cmd_file_size(qvVmState *L);
int32_t dos_cmd_get_file_attributes(qvVmState *L);
int32_t dos_cmd_file_attributes(qvVmState *L);
int32_t dos_cmd_set_file_attributes(qvVmState *L);
int32_t dos_cmd_make_directory(qvVmState *L);
int32_t dos_cmd_rename(qvVmState *L);
int32_t dos_cmd_get_temp_file_name(qvVmState *L);
int32_t dos_cmd_get_env(qvVmState *L);
int32_t dos_cmd_set_env(qvVmState *L);
int32_t dos_cmd_unset_env(qvVmState *L);
int32_t dos_cmd_have_volume(qvVmState *L);
int32_t dos_cmd_get_volume_name(qvVmState *L);
int32_t dos_cmd_get_volume_info(qvVmState *L);
int32_t dos_cmd_match_pattern(qvVmState *L);

// The attribute table of a file or directory ("type", "size" for files,
// "flags", "time", "lastaccesstime"); with `current_time` flags 15 and the
// current date and time.
void dos_push_attribute_table(qvVmState *L, const qvFileInfo &info, bool current_time);

// dos_file_commands.cpp: opening and closing, positions, the I/O settings, fixed-width
// binary reads and writes.
int32_t dos_cmd_open_file(qvVmState *L);
int32_t dos_cmd_close_file(qvVmState *L);
int32_t dos_cmd_eof(qvVmState *L);
int32_t dos_cmd_file_pos(qvVmState *L);
int32_t dos_cmd_file_length(qvVmState *L);
int32_t dos_cmd_flush_file(qvVmState *L);
int32_t dos_cmd_seek(qvVmState *L);
int32_t dos_cmd_set_file_encoding(qvVmState *L);
int32_t dos_cmd_set_io_mode(qvVmState *L);
int32_t dos_cmd_use_carriage_return(qvVmState *L);
int32_t dos_cmd_read_byte(qvVmState *L);
int32_t dos_cmd_write_byte(qvVmState *L);
int32_t dos_cmd_read_short(qvVmState *L);
int32_t dos_cmd_write_short(qvVmState *L);
int32_t dos_cmd_read_int(qvVmState *L);
int32_t dos_cmd_write_int(qvVmState *L);
int32_t dos_cmd_read_float(qvVmState *L);
int32_t dos_cmd_write_float(qvVmState *L);

// dos_file_text.cpp: lines, strings in an encoding, single characters.
int32_t dos_cmd_read_line(qvVmState *L);
int32_t dos_cmd_write_line(qvVmState *L);
int32_t dos_cmd_read_string(qvVmState *L);
int32_t dos_cmd_read_bytes(qvVmState *L);
int32_t dos_cmd_write_string(qvVmState *L);
int32_t dos_cmd_write_bytes(qvVmState *L);
int32_t dos_cmd_read_chr(qvVmState *L);
int32_t dos_cmd_write_chr(qvVmState *L);

// dos_whole_file.cpp: files to strings and back, line iteration, virtual files.
int32_t dos_cmd_file_to_string(qvVmState *L);
int32_t dos_cmd_string_to_file(qvVmState *L);
int32_t dos_cmd_file_lines(qvVmState *L);
int32_t dos_cmd_define_virtual_file(qvVmState *L);
int32_t dos_cmd_define_virtual_file_from_string(qvVmState *L);
int32_t dos_cmd_undefine_virtual_string_file(qvVmState *L);

// dos_data_commands.cpp: checksums, packed files, tables and functions in files.
int32_t dos_cmd_md5(qvVmState *L);
int32_t dos_cmd_crc32(qvVmState *L);
int32_t dos_cmd_compress_file(qvVmState *L);
int32_t dos_cmd_decompress_file(qvVmState *L);
int32_t dos_cmd_write_table(qvVmState *L);
int32_t dos_cmd_read_table(qvVmState *L);
int32_t dos_cmd_write_function(qvVmState *L);
int32_t dos_cmd_read_function(qvVmState *L);

// dos_async_commands.cpp: copying, moving and deleting, driving operations.
int32_t dos_cmd_copy_file(qvVmState *L);
int32_t dos_cmd_move_file(qvVmState *L);
int32_t dos_cmd_delete_file(qvVmState *L);
int32_t dos_cmd_continue_async_operation(qvVmState *L);
int32_t dos_cmd_cancel_async_operation(qvVmState *L);

// dos_program_commands.cpp: external programs, directory monitors, patches.
int32_t dos_cmd_execute(qvVmState *L);
int32_t dos_cmd_run(qvVmState *L);
int32_t dos_cmd_monitor_directory(qvVmState *L);
int32_t dos_cmd_apply_patch(qvVmState *L);
