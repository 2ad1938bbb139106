// The loaded applet (`qvApplet`, one per process, visible to scripts as
// "applet"), the display-mode settings that the applet file carries, and the
// applet loader.
//
// An applet file is a "QVA" stream of tagged sections, or a "QVZ" container
// whose zlib stream inflates to one (followed by the uncompressed icon
// block). Integers are big-endian. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/options/config.h"
#include "runtime/vfs/vfs_linked.h"

struct qvVmState;
struct qvResourceDecl;

constexpr size_t RT_HEADER_FIELD = 256;

// A display's backfill. Cleared (disp_init_backfill): type 0, start and end
// colour -1, picture transparency -1, x and y -100000 (centred), the rest 0.
struct qvBackfill {
  int32_t type;  // 0 none, 1 colour, 2 gradient, 3 texture, 4 picture; -1 unset in the applet's settings
  int32_t start_color;
  int32_t end_color;
  int32_t x;
  int32_t y;
  int32_t brush_id;
  int32_t scale_picture;
  int32_t transparency;  // -1 none
  char brush_file[RT_PATH_FIELD];
  int32_t smooth_scale;
  int32_t hide_title_bar;  // the backfill covers the title bar's area too
};

struct qvModeSettings {
  int32_t mode;
  int32_t screen_width;
  int32_t screen_height;
  int32_t screen_depth;
  int32_t desktop;
  qvBackfill backfill;
};

void disp_init_backfill(qvBackfill *backfill);
// Mode 1, screen size, depth and desktop 0, a cleared backfill.
void disp_init_mode_settings(qvModeSettings *settings);
// The names of display mode codes ("windowed" 1 ... "layerfullscreen" 11):
// the code of a name (no case), -1 when unknown; the name of a code,
// "(not found)" when unknown.
int32_t disp_mode_code(const char *name);
const char *disp_mode_name(int32_t code);

// Maps lines of the combined program to the included file that holds them.
struct qvIncludeLine {
  qvIncludeLine *next;
  int32_t first_line;
  int32_t last_line;
  int32_t first_included_line;
  char included_file[RT_PATH_FIELD];
  char holding_file[RT_PATH_FIELD];
};

// A label of section 9: name -> value.
struct qvAppletLabel {
  qvAppletLabel *next;
  char *name;
  int32_t value;
};

// A constant of section 31: a string value, or a number when `string` is
// NULL.
struct qvAppletConstant {
  qvAppletConstant *next;
  char *name;
  char *string;
  double number;
};

// Longest string value of a constant.
constexpr size_t RT_CONSTANT_STRING_MAX = 65535;

// One entry of the icon table: entries 0-9 are the sizes 16 to 1024 named
// "ic16x16" ... "ic1024x1024", entries 10-19 the same sizes named with an
// "s" at the end.
struct qvAppletIcon {
  char *path;  // os_alloc'ed ":::chunk" name of the icon data, or NULL
  const char *name;
  int32_t width;
  int32_t height;
  int32_t option_slot;  // unused by the player
  int32_t convert;      // unused by the player
  int32_t selected;     // the record asked for the selected image
  int32_t reserved;
};
constexpr int RT_ICON_COUNT = 20;

struct qvApplet {
  uint8_t *chunk;  // the compiled main chunk (section 1), os_alloc'ed
  int32_t chunk_size;
  qvResourceDecl *decls;
  char title[RT_HEADER_FIELD];
  char version[RT_HEADER_FIELD];
  char copyright[RT_HEADER_FIELD];
  char author[RT_HEADER_FIELD];
  char description[RT_HEADER_FIELD];
  char identifier[RT_HEADER_FIELD];
  qvIncludeLine *include_lines;
  qvLinkedFile *linked_files;
  int32_t version_major;  // preset 9.1
  int32_t version_minor;
  // Command-line display overrides (0 = not given unless stated).
  int32_t win_width;  // negative: a percentage
  int32_t win_height;
  int32_t scale_width;
  int32_t scale_height;
  double scale_factor;  // 1.0
  int32_t monitor;      // zero-based
  int32_t display_mode;
  int32_t scr_width;  // -1 = not given
  int32_t scr_height;
  int32_t scr_depth;
  qvBackfill backfill;
  int32_t hide_title_bar;
  uint32_t display_flags;
  uint32_t display_flags2;
  int32_t applet_loaded;
  char x_server[RT_NAME_FIELD];
  // What else the loader keeps.
  qvAppletLabel *labels;  // of the last section 9
  qvAppletConstant *constants;
  qvAppletIcon icons[RT_ICON_COUNT];
  // The compiler version that selects optional fields of later sections:
  // that of the last section 10 read, 0.0 before any.
  int32_t layout_major;
  int32_t layout_minor;
};

// Zero-fills the record and sets the presets: version 9.1, the override
// defaults, the icon table's names and sizes.
void rt_init_applet(qvApplet *applet);
// Puts the command-line display overrides back to their defaults.
void rt_reset_display_overrides(qvApplet *applet);
// Frees everything the loader allocated (chunk, declarations, lists, icon
// paths) and leaves the record empty but initialised.
void rt_free_applet(qvApplet *applet);

// Process-wide settings that the applet file carries for start-up.
struct qvAppletSettings {
  qvModeSettings mode;     // defaults: mode 0, sizes, depth and desktop -1, backfill type -1
  int32_t hide_title_bar;  // 0
  uint32_t flags;          // sections 32 and 36; SOFTTIMER sets bit 0 first
  // Where a compressed applet came from: its container file and the
  // position of its icon block there.
  char container_path[RT_PATH_FIELD];
  int64_t icon_block;
  // The directory that was current before the loader changed into the
  // applet's (os_alloc'ed, NULL when it did not change).
  char *previous_dir;
};

constexpr uint32_t RT_APPLET_FLAG_RETURN_TO_START_DIR = 0x8;
constexpr uint32_t RT_APPLET_FLAG_NO_DEBUG = 0x10;
constexpr uint32_t RT_APPLET_FLAG_QUIET = 0x100;

qvAppletSettings *rt_applet_settings(void);
// Back to the defaults (frees the previous directory).
void rt_reset_applet_settings(void);

// Where the loader reaches the VM and the start-up services: the applet
// slots of the runtime's services table, whose defaults work without a VM
// (constants and labels are only kept in the record, the switch to
// ISO-8859-1 only sets the text mode, and the rest is skipped). Start-up's
// functions are rt_applet_start_hooks().
struct qvAppletHooks {
  // Registers a constant of section 31 as a user constant; 0 or the error
  // code that ends the load.
  int32_t (*define_constant)(qvVmState *state, const qvAppletConstant *constant);
  // Stores the labels of a section 9 (a new "labels" table); 0 or an error.
  int32_t (*set_labels)(qvVmState *state, const qvAppletLabel *first);
  // The whole runtime goes over to ISO-8859-1 (an old compiler, or section
  // 35 with 0).
  void (*switch_to_latin1)(qvVmState *state, qvConfig *config, qvApplet *applet);
  // Sets the registry string "script" (and the first line).
  void (*set_script_name)(qvVmState *state, const char *name, int32_t first_line);
  // After a successful load (not linked, not quiet): the progress counter
  // takes step 80 / (declarations + 2) from 20 and advances once; 0 or
  // ERR_USERABORT.
  int32_t (*progress)(int32_t decl_count);
};
// The slots in force.
const qvAppletHooks *rt_applet_hooks(void);
// Start-up's functions for the slots: user constants and the "labels"
// table in the VM, the runtime's switch to ISO-8859-1, the registry's
// script name and the progress counter. A load without a VM state (tests)
// keeps constants and labels only in the record and sets no script name.
qvAppletHooks rt_applet_start_hooks(void);

// Loads the applet named by config->applet_path (at the linked-applet
// offset for a linked applet): 0 or an error code; the record keeps what
// was read before an error. Codes: 1000, 1009 (data runs past the end of a
// section, a declaration or the file; negative lengths), 1045, 1198 (the
// file ends before section 1), 1209, 1210, 1211, 1213, 1538, 1630, 1650,
// the inflater's codes for "QVZ" (1005, 1052, 1306-1309) and the hooks'.
int32_t rt_load_applet(qvVmState *state, qvConfig *config, qvApplet *applet);

// Temporary files that shutdown deletes (an inflated applet, extracted
// plugins). rt_add_temp_file: 0 or ERR_MEM.
int32_t rt_add_temp_file(const char *path);
int rt_temp_file_count(void);
// Deletes every file of the list and empties it.
void rt_delete_temp_files(void);
