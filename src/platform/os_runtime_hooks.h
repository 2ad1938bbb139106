// Where the platform's file, process and locale services reach the runtime
// above them: the script's text mode and the ISO-8859-1/UTF-8 conversions
// (host paths are always UTF-8), the error-name record that a failing call
// fills for its message, the temporary directory of the run, and the
// message-catalog reader. The runtime fills this table at start-up; every
// slot has a stand-in that works without it, so the platform stands alone
// in tests.
#pragma once

#include <cstddef>

struct qvVmState;

enum {
  OS_TEXT_LATIN1 = 0,  // same values as the runtime's text modes
  OS_TEXT_UTF8 = 1,
};

struct qvOsRuntimeHooks {
  // OS_TEXT_UTF8 or OS_TEXT_LATIN1. Stand-in: UTF-8.
  int (*text_mode)(void);
  // New conversions of `length` bytes (0: up to the terminator), freed with
  // os_free; NULL when memory runs out. Stand-ins: the plain conversions
  // (characters above U+00FF become "?").
  char *(*latin1_to_utf8)(const char *text, size_t length);
  char *(*utf8_to_latin1)(const char *text, size_t length);
  // Records the name that fills the "%s" of the code about to be returned.
  // Stand-in: kept in a buffer that os_recorded_error_name reads.
  void (*set_error_name)(const char *text);
  // The temporary directory in the script's text mode. Stand-in: "/tmp".
  const char *(*temp_dir)(void);
  // The catalog reader. Stand-ins: no catalog; the default text; nothing.
  void *(*open_catalog)(qvVmState *state, const char *name, void *extra);
  const char *(*catalog_string)(void *catalog, int id, const char *fallback);
  void (*close_catalog)(void *catalog);
};

// Installs hooks (NULL slots, or a NULL record, take the stand-ins). Set them
// before worker threads start; they are read without a lock.
void os_set_runtime_hooks(const qvOsRuntimeHooks *hooks);
void os_reset_runtime_hooks(void);
const qvOsRuntimeHooks *os_runtime_hooks(void);

// True in ISO-8859-1 mode: script paths must be converted for the host.
bool os_latin1_mode(void);
// Records a name for the message of a code (through the hook).
void os_set_error_name(const char *text);
// What the stand-in error-name record holds (empty when the hook is
// installed). For tests.
const char *os_recorded_error_name(void);
