// The services the platform calls above it: the VM's abort flag, the event
// layer's wait, poll, adapter and interval services, the runtime's input
// event queue and message texts, the runtime's text mode and ISO-8859-1/UTF-8 conversions (host paths are always
// UTF-8), the error-name record that a failing call fills for its message, the temporary directory of the run, and the
// message-catalog reader, and what the X11 driver calls above it (its own
// table). The platform reaches the layers above it only through this table, so it builds and runs
// without them; the program's wiring installs their functions once, before start-up. Every slot always holds a
// function: its default, named beside it, works without the layer above, so the platform stands alone in tests.
#pragma once

#include "platform/os/os_time.h"

#include <cstddef>

struct qvDisplay;
struct qvVmState;
// Defined in platform/x11/x11_services.h, which only code that fills or
// reads the driver's slots includes: the Xlib headers it needs define macros
// (None, Bool, Status) that clash with names elsewhere.
struct qvX11Services;

enum {
  OS_TEXT_LATIN1 = 0,  // same values as the runtime's text modes
  OS_TEXT_UTF8 = 1,
};

struct qvPlatformServices {
  // Nonzero once the run must end (the VM's abort flag). Default: never.
  int (*abort_requested)(void);
  // Blocks until an event can be handled; 0 or a code that ends the caller's
  // wait. Default: a short plain sleep, 1003 once abort_requested says so.
  int (*event_wait)(qvVmState *state, int flags);
  // Services the platform once; 1 when the run must stop (code, if any, in
  // *out_code). Default: nothing to service, 0.
  int (*event_poll)(qvVmState *state, int flags, int *out_code);
  // Nonzero while a display adapter plugin runs the event loop. Default: 0.
  int (*adapter_active)(void);
  // The adapter's ForceEventLoopIteration. Default: nothing, answers 0.
  int (*adapter_wake)(void);
  // The event library's internal interval (add, then clear by reference).
  // Defaults: os_set_timer add/remove interval directly.
  int (*add_interval)(qvVmState *state, qvTimerRef *ref, int milliseconds);
  void (*clear_interval)(qvVmState *state, qvTimerRef *ref);
  // Appends an input event of a display to the runtime's event queue: 1 when
  // queued, and the queue then owns the payload (os_alloc'ed); 0 when it was
  // not queued, or -1 when memory ran out, and the payload stays with the
  // caller. Default: no queue, 0.
  int (*post_event)(qvDisplay *display, int type, int param1, int param2, int param3, void *payload);
  // The text of a message id (the catalog's, else the built-in one); never
  // NULL, empty when the id has none. Default: no texts, "".
  const char *(*message)(int id);
  // OS_TEXT_UTF8 or OS_TEXT_LATIN1. Default: UTF-8.
  int (*text_mode)(void);
  // New conversions of `length` bytes (0: up to the terminator), freed with
  // os_free; NULL when memory runs out. Defaults: the plain conversions
  // (characters above U+00FF become "?").
  char *(*latin1_to_utf8)(const char *text, size_t length);
  char *(*utf8_to_latin1)(const char *text, size_t length);
  // Records the name that fills the "%s" of the code about to be returned.
  // Default: kept in a buffer that os_recorded_error_name reads.
  void (*set_error_name)(const char *text);
  // The temporary directory in the script's text mode. Default: "/tmp".
  const char *(*temp_dir)(void);
  // The catalog reader. Defaults: no catalog; the default text; nothing.
  void *(*open_catalog)(qvVmState *state, const char *name, void *extra);
  const char *(*catalog_string)(void *catalog, int id, const char *fallback);
  void (*close_catalog)(void *catalog);
  // What the X11 driver calls above it: the display layer, the graphics
  // core, the other neighbours (sound, icons, video...), the requesters'
  // questions to start-up and the clipboard's pictures. A table the caller
  // owns; installing copies it slot by slot into the driver's own, where
  // the pump reads it without an indirection. NULL (or a NULL slot): the
  // driver's defaults. In the table in force it points at the driver's
  // copy (x11_services_table), never NULL, so a copy of os_services()
  // installed again keeps the driver's slots.
  const qvX11Services *x11;
};

// Installs a whole table: take a copy of os_services(), change your slots
// and install it, so that installing one slot never resets another. A NULL
// slot takes its default. Install before worker threads start; the table is
// read without a lock. Installing also clears the default error-name record.
void os_install_services(const qvPlatformServices *services);
// The table in force; every slot holds a function.
const qvPlatformServices *os_services(void);
// Puts the default of every slot back (the driver's table too) and clears the default error-name
// record (tests call it between cases).
void os_services_reset(void);

// True in ISO-8859-1 mode: script paths must be converted for the host.
bool os_latin1_mode(void);
// Records a name for the message of a code (through the service).
void os_set_error_name(const char *text);
// What the default error-name record holds (empty while the runtime's
// record is installed). For tests.
const char *os_recorded_error_name(void);
