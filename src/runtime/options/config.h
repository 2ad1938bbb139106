// The run configuration (`qvConfig`, one per process, visible to scripts as
// "clargs") and the process-wide switches that the command line and the ini
// file set for the rest of the runtime (`qvRunOptions`).
//
// Main thread only: both are written during start-up, before any worker
// thread exists, and read afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t RT_PATH_FIELD = 1024;
constexpr size_t RT_NAME_FIELD = 256;
constexpr size_t RT_ERROR_TEXT_FIELD = 2048;

// An option that the option table does not hold, passed on to the script.
struct qvExtraOption {
  qvExtraOption *next;
  char *name;   // os_alloc'ed
  char *value;  // os_alloc'ed, or NULL for none
};

// Allocated zero-filled at start-up; start-up fills the program path and
// adds its own fields.
struct qvConfig {
  int32_t is_applet;  // the opened file starts with "QVA" and a NUL
  char applet_path[RT_PATH_FIELD];
  char program_path[RT_PATH_FIELD];
  char applet_full_path[RT_PATH_FIELD];
  // The applet's name as the command line gave it: the loader makes
  // applet_path absolute, GetFileArgument hands out this one.
  char file_argument[RT_PATH_FIELD];
  int32_t quiet;
  int32_t no_sound;
  char error_text[RT_ERROR_TEXT_FIELD];
  qvExtraOption *extra_options;  // in the order met
  qvExtraOption *extra_last;     // the last node of extra_options (appends stay O(1))
  int32_t display_locked;        // applet section 29: no command-line display overrides
  int32_t all_displays;          // ALLDISPLAYS
  int32_t num_channels;          // NUMCHANNELS, 0 = not given
  int32_t force_sound;           // FORCESOUND
  int32_t quiet_given;           // QUIET was given (the quiet decision probes the applet otherwise)
};

// Frees the extra options and empties the list.
void rt_free_extra_options(qvConfig *config);
// Appends an extra option with copies of the texts (value may be NULL); the
// new node, or NULL when memory runs out.
qvExtraOption *rt_add_extra_option(qvConfig *config, const char *name, const char *value);

// Process-wide switches and texts of the options, and the linked-applet
// state that decides how the applet is found.
struct qvRunOptions {
  int64_t linked_offset;  // where an applet appended to the program begins; 0 = none
  int32_t linked;

  int32_t script_latin1;  // ENCODING iso8859_1
  int32_t print_error;
  int32_t format_error;
  int32_t debug_device;  // DEBUGDEVICE given; errors are printed then
  int32_t debug_output;  // call tracing
  int32_t no_debug;
  int32_t force_flush;
  int32_t override_placement;
  int32_t no_mouse_hook;
  int32_t no_chdir;
  int32_t soft_timer;
  char debug_device_name[RT_NAME_FIELD];
  char audio_device[RT_NAME_FIELD];  // default "default"
  char temp_dir[RT_PATH_FIELD];      // default "/tmp"
  // Texts that later stages of the start read (os_alloc'ed, NULL when not
  // given): the REQUIRETAGS and SETCONSTANTS texts, and the plugin lists
  // split by rt_split_bar_list.
  char *require_tags;
  char *set_constants;
  char *require_plugins;
  char *skip_plugins;
};

qvRunOptions *rt_run_options(void);
// Frees the texts and puts every field back to its default.
void rt_reset_run_options(void);
