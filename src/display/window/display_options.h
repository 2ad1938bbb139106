// The option parser of display tables: CreateDisplay, and later the
// attribute setter, fill a display record from a script table.
//
// Main thread only; reads the VM table, raises the option readers' errors
// for values of the wrong type and returns the parser's own codes.
#pragma once

#include <cstdint>

struct qvDisplay;
struct qvVmState;

struct qvDisplayParsed {
  int32_t scale_given;
  int32_t orientation_given;
  int32_t x_given;
  int32_t y_given;
  int32_t monitor_given;
  qvDisplay *bgpic_owner;  // not used by the creation path
  int32_t bgpic_given;
  int32_t menu_given;
};

// One key of the flag table: the option name, its bit and the flag word
// (0 flags, 1 flags2).
struct qvDisplayFlagKey {
  const char *name;
  uint32_t bit;
  int32_t word;
};
extern const qvDisplayFlagKey disp_flag_keys[];
extern const int disp_flag_key_count;

// Fills `display` from the table at stack index `idx`. `creating` reads
// every key. 0, ERR_MISSINGPARAMTR, ERR_WRONGUSAGE, ERR_MULTIBGPIC,
// ERR_MONITORRANGE or a picture lookup error.
int32_t disp_parse_options(qvVmState *L, int idx, qvDisplay *display, bool creating, qvDisplayParsed *out);

// The keys only CreateDisplay reads ("hidden", "layers", "scalefactor",
// "fillpen", "palette", "__backfill", "__resourcemonitor",
// "__restorewidth", "__restoreheight", "__placement", "mode").
struct qvDisplayCreate;
int32_t disp_parse_create_options(qvVmState *L, int idx, qvDisplay *display, qvDisplayCreate *create);
// "mode" by name, "scrwidth", "scrheight", "scrdepth" and "desktop": 0 or
// ERR_WRONGUSAGE for an unknown mode.
int32_t disp_parse_mode_options(qvVmState *L, int idx, qvDisplay *display);
