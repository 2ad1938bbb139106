// What a script learns about its surroundings: the runtime's version, system
// locations, the program and its command line, the applet's header texts,
// languages and countries, the text mode and named constants; and the
// script catalog.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct qvVmState;
struct qvConstantEntry;

// Location kinds of sys_get_system_path.
enum : int {
  SYS_PATH_PROGRAM = 0,
  SYS_PATH_USERHOME = 6,
  SYS_PATH_USERNAME = 7,
  SYS_PATH_PREFERENCES = 12,
  SYS_PATH_TEMPFILES = 13,
  SYS_PATH_START_DIRECTORY = 15,
};

// What GetProgramInfo reports as the program type.
enum : int {
  SYS_PRGTYPE_SCRIPT = 0,
  SYS_PRGTYPE_APPLET = 1,
  SYS_PRGTYPE_PROGRAM = 2,
};

// The location of a kind into the buffer: true when it is known. The
// platform answers first; then kind 0 the program's path, 12 the
// preferences directory (created when missing), 15 the directory that was
// current at start-up.
bool sys_get_system_path(int kind, char *buffer, size_t size);
// True for the patterns that match every file name ("", "*", "#?").
bool sys_is_match_all_pattern(const char *pattern);

// Closes the script catalog (shutdown, and before the next OpenCatalog).
void sys_close_script_catalog(void);
