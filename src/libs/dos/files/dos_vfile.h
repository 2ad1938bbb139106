// Virtual string files: script strings (viewed) or copies of them
// (writable) that every file command can open under a ":::chunkS" name.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_names.h"

struct qvVmState;

constexpr size_t DOS_VFILE_NAME_SIZE = 1024;

struct qvDosStringFile {
  qvVirtualStringFile file;  // first: the file layer's view of the record
  qvDosStringFile *next;
  int32_t string_ref;  // registry reference of the viewed string, -1 for a copy
  int32_t self_ref;    // registry reference of a light pointer to the record
  int32_t borrowers;   // memory blocks that use the data
};

// Defines a virtual string file. Writable: the data is copied into a
// buffer of its own (65536 bytes for empty data) that writes may grow.
// Otherwise the record views the string at stack index `string_idx` and
// holds a registry reference to keep it alive. Writes the file name into
// `name_out` (DOS_VFILE_NAME_SIZE bytes). NULL when memory runs out or the
// name does not fit.
qvDosStringFile *dos_define_virtual_string_file(qvVmState *L, const char *name, bool writable, const void *data,
                                                size_t length, int string_idx, char *name_out);
// True while the record is defined.
bool dos_is_virtual_string_file(const qvDosStringFile *record);
// The record a ":::chunkS" name stands for, or NULL.
qvDosStringFile *dos_find_virtual_string_file(const char *name);
// Unlinks and frees it with its data or string reference. ERR_WRONGUSAGE
// (nothing freed) while memory blocks borrow its data or a script's open
// file (OpenFile) reads or writes it.
int32_t dos_free_virtual_string_file(qvVmState *L, qvDosStringFile *record);
// Shutdown and test reset: frees every record, borrowed or not.
void dos_free_all_virtual_string_files(qvVmState *L);
// The file layer's lookup of ":::chunkS" references (the program's wiring
// installs it).
qvVfsStringFileLookup dos_string_file_lookup(void);
