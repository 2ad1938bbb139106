// Program start and run: the process entry, the initialisation that every
// later step relies on, the run sequence that finds, loads and runs the
// applet, and the process-wide start-up state (start directory, progress
// counter, exit code, the command libraries in their fixed order).
//
// Main thread only: everything here runs before (or after) the script, or
// from the script's own commands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/vm.h"

struct qvConfig;
struct qvRequireTag;
struct qvApplet;

// One command library of the program as start-up and shutdown see it:
// `name` is its name in rt_library_order. `reg` is called with the globals
// table pushed and returns 0 or an error code; `commands` (may be NULL) is
// entered into the runtime's command registry under `name` after a
// successful registration; `free_all` (may be NULL) frees the library's
// objects at shutdown.
struct qvLibraryEntry {
  const char *name;
  int32_t (*reg)(qvVmState *L);
  const qvCommandEntry *commands;
  void (*free_all)(qvVmState *L);
};

constexpr int RT_LIBRARY_COUNT = 25;
// The registration order: "string", "math", "graphics", ... "arexx".
extern const char *const rt_library_order[RT_LIBRARY_COUNT];
// The order in which shutdown frees the libraries' objects (20 names).
extern const char *const rt_library_free_order[];
extern const int rt_library_free_count;

// The libraries this program has, `count` entries in any order, kept by
// pointer: start-up registers them in rt_library_order and shutdown frees
// them in rt_library_free_order; a library that is not listed (or has a
// NULL `reg`) registers nothing. NULL (the default) registers nothing. The
// program's entry sets it before rt_main; tests set their own.
void rt_set_libraries(const qvLibraryEntry *table, int count);
// The listed library of that name, or NULL.
const qvLibraryEntry *rt_find_library(const char *name);

// The audio steps of shutdown that lie outside the libraries' free order:
// stopping all playback before any library object is freed (the output
// threads read those objects), and freeing the audio driver after every
// library is gone: the shutdown_audio slots of the runtime's services
// table, the sound library's.
struct qvShutdownAudio {
  void (*stop_all_playback)(qvVmState *L);
  void (*free_driver)(void);
};

// The process entry: records the program's own path and returns rt_run's
// exit status.
int rt_main(int argc, char **argv);
// The whole run; returns the exit status.
int rt_run(int argc, char **argv);
// Initialisation; 0 or the first error code.
int32_t rt_init(qvVmState *L, qvConfig *config, qvApplet *applet, int argc, char **argv);

// The progress counter: advances by the step and asks the platform's
// progress hook; 0 or ERR_USERABORT. The unlinked form does nothing for a
// linked applet.
int32_t rt_progress_step(void);
int32_t rt_progress_step_unlinked(void);
void rt_set_progress(double progress, double step);
double rt_progress(void);

void rt_get_start_directory(char *buffer, size_t size);
// Records the current directory as the start directory.
void rt_record_start_directory(void);

// Registry "beginline" and "script": what error reports name.
void rt_set_script_name(qvVmState *L, const char *name, int32_t first_line);
// The whole runtime goes over to ISO-8859-1 text.
void rt_switch_to_latin1(qvVmState *L, qvConfig *config, qvApplet *applet);
// The per-line hook (the event pump's) on a VM thread: line mask, count 0.
void rt_install_line_hook(qvVmState *L);
// The plugin manager as start-up and shutdown reach it (the plugins slots
// of the runtime's services table).
struct qvPluginManagerOps {
  // Scans the pack directory and "Plugins" beside the program, skipping the
  // NUL-split names; with a counter it only counts.
  int32_t (*scan_all)(const char *program_path, const char *skip_list, int32_t *counter);
  int32_t (*activate_all)(qvVmState *L);
  int32_t (*require)(qvVmState *L, const char *name, int32_t version, int32_t revision, int constants_only,
                     int adapter_gate, int register_all, intptr_t tag_value, int32_t *out_result);
  // FreeLibrary of the registered plugin libraries, before the VM closes.
  void (*free_libraries)(qvVmState *L);
  // Unloads every plugin, after the VM closed.
  void (*unload_all)(void);
};
// The application icons as start-up reaches them (the app_icons slots of
// the runtime's services table).
struct qvAppIconOps {
  // After the applet's constants: its icon file into the icon slots.
  int32_t (*load_applet_icons)(qvApplet *applet, const qvConfig *config);
  // First step of the preload: the slots into the application images.
  int32_t (*build_app_images)(int32_t print_progress);
};
// How many plugins the start-up scan will load (0 without a manager).
int32_t rt_count_plugins(const qvConfig *config);
// The plugins of the run: scan, then activate every one in load order.
int32_t rt_load_plugins(qvVmState *L, qvConfig *config);
// Requires one plugin (version.revision or later), handing it the tag items
// (may be NULL); the flags it returned go to *out_flags. ERR_FINDPLUGIN
// naming it without a manager.
int32_t rt_require_plugin(qvVmState *L, const char *name, int32_t version, int32_t revision, const qvRequireTag *tags,
                          int32_t *out_flags);

// The exit status that End stored (0 when none).
void rt_set_exit_code(int32_t code);
int32_t rt_exit_code(void);

// Opening the applet's initial displays belongs to the display library
// (the open_displays slot of the runtime's services table).
using qvDisplayOpener = int32_t (*)(qvVmState *L);

// Starting the text layer's font engine belongs to the text layer; the
// preload calls it once the required plugins are in (its error code ends
// the preload): the start_font_engine slot of the runtime's services table.
using qvFontEngineStarter = int32_t (*)(void);

// The banner's three lines, with the build's real word size.
void rt_print_banner(void);

// Everything above back to the start (tests call it between cases).
void rt_reset_startup_state(void);

// ---- Steps of the run, each in its own module --------------------------

// Checks the applet file's magic: 0, ERR_FILEEXIST (cannot open), ERR_READ
// (fewer than 4 bytes) or ERR_NOAPPLET (the path recorded as error name). *out_compressed
// tells "QVZ" from "QVA".
int32_t rt_check_applet_magic(const char *path, int *out_compressed);
// The header pre-scan of a not linked, not quiet run: fills the header
// strings of the applet record from the first 2048 bytes of the file.
int32_t rt_prescan_header(const char *path, int compressed, qvApplet *applet);
// Walks the sections of a plain applet image (from byte 4) and fills the
// header strings; stops at the end of the bytes. Exposed for tests.
void rt_scan_header_sections(const uint8_t *bytes, size_t size, qvApplet *applet);

// The quiet decision when QUIET was not given: 1 when the applet file asks
// for quiet (its flags word, or a source text's options table).
int rt_probe_quiet(const char *path);
// The source-text scan for an options table with a true quiet field.
int rt_scan_source_quiet(const char *text);
// True when a plain applet image's flags say quiet.
bool rt_applet_bytes_quiet(const uint8_t *bytes, size_t size);

// Inflates the start of a zlib stream (after an 8-byte container header)
// into `out`; true when at least one byte came. Used by the quiet probe and
// the header pre-scan, which need only the first bytes.
bool rt_inflate_prefix(const uint8_t *container, size_t size, uint8_t *out, size_t out_size, size_t *out_length);
