// The neighbour services that the VM calls: the character-set layer's
// collation and lower-casing, the runtime's error hook and error position,
// call tracing, the script error handler, the plugins' command hooks and the
// event layer's per-line hook. The VM reaches them only through this table,
// so it builds and runs without those subsystems; they install their own
// functions at start-up. Every slot always holds a function.
#pragma once

#include <cstddef>
#include <cstdint>

struct qvVmState;
struct qvVmDebugInfo;

using qvVmCFunction = int32_t (*)(qvVmState* L);

// A hook: takes the state, the debug record and an error-code out-word.
using qvVmHook = void (*)(qvVmState* L, qvVmDebugInfo* ar, int32_t* error);

struct qvVmServices {
  // The allocator behind vm_realloc, with realloc's contract: a new size of
  // 0 frees the block and returns NULL; NULL otherwise means out of memory.
  void* (*alloc)(void* block, size_t old_size, size_t new_size);
  // Case-sensitive collation order of two NUL-terminated texts
  // (negative, 0, positive), used by the < operator on strings.
  int (*strcoll)(const char* a, const char* b);
  // Lower-cases a NUL-terminated text in place in the active text mode
  // (script names are stored lower-cased).
  void (*strlower)(char* text);
  // Receives every error code a command returned (except 0 and ERR_YIELD);
  // returns to let the run go on, or throws.
  void (*error_hook)(qvVmState* L, int32_t code);
  // Error position of a raise: the current line, then the context walk.
  void (*set_error_line)(int32_t line);
  void (*capture_error_context)(qvVmState* L);
  // Call tracing: whether it is switched on (DebugOutput, no NODEBUG), and
  // the console writer that prints the trace lines.
  int (*trace_enabled)();
  void (*console_write)(const char* text);
  // The script error handler: whether one is installed and may run now
  // (the VM checks its own running mark itself), and the hand-over, which
  // returns 0 or the code the handler failed with.
  int (*error_handler_ready)(qvVmState* L);
  int32_t (*call_error_handler)(qvVmState* L, int32_t code);
  // Plugin command hooks: offer a command call; returns 1 with the
  // command's result when a hook took it, else 0.
  int (*plugin_intercept)(qvVmState* L, qvVmCFunction fn, int32_t* result);
  // While a plugin hook with an error callback runs: hands it a thrown code
  // and returns 1 with the callback's result; returns 0 otherwise, and the
  // throw unwinds as usual.
  int (*plugin_error)(qvVmState* L, int32_t code, int32_t* result);
  // The per-line hook installed on the main state and every coroutine.
  qvVmHook line_hook;
  // The runtime's error name: the text that fills the "%s" of messages
  // such as "Table field %s was not initialized!".
  void (*set_error_name)(const char* text);
  // Called before every command runs: clears the runtime's last-error
  // word unless the command is GetLastError.
  void (*command_starting)(qvVmState* L, qvVmCFunction fn);
  // The runtime's error-argument word: the number that fills the "%d" of
  // messages such as "Number expected in argument %d!".
  void (*set_error_arg)(int32_t n);
};

extern qvVmServices vm_services;

// The defaults of the slots that every command call asks: the call path
// compares a slot with its default and skips the call while it holds it
// (three calls through pointers were a third of an empty command's cost).
int vm_default_trace_enabled();
void vm_default_command_starting(qvVmState* L, qvVmCFunction fn);
int vm_default_plugin_intercept(qvVmState* L, qvVmCFunction fn, int32_t* result);

// Puts the default of every slot back (tests call it between cases).
void vm_services_reset();
