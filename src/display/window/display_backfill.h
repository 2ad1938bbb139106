// The backfill display behind a full-screen display: parsing its option
// table, building its picture and brush through the script commands,
// creating the display and freeing all three.
//
// Main thread only; every script call leaves the VM stack as it found it.
#pragma once

#include <cstdint>

struct qvBackfill;
struct qvBGPic;
struct qvDisplay;
struct qvVmState;

// The "backfill" table of the option table at `idx`: 0 or ERR_WRONGUSAGE
// for an unknown type.
int32_t disp_parse_backfill(qvVmState *L, int idx, qvBackfill *backfill);
// The picture (and, for textures and pictures, the brush) of the monitor's
// size, less the title bar unless it is hidden; *out_y the title bar's
// height. 0 or the first command's error.
int32_t disp_build_backfill_bgpic(qvVmState *L, qvDisplay *display, const qvBackfill &backfill, int32_t *out_y);
// Builds the picture and creates the backfill display (closed); a failure
// frees what was made.
int32_t disp_create_backfill(qvVmState *L, qvDisplay *display, const qvBackfill &backfill);
// The display's backfill display, or NULL.
qvDisplay *disp_backfill_of(const qvDisplay *display);
// Frees the backfill display, picture and brush through FreeDisplay,
// FreeBGPic and FreeBrush; the references are cleared first.
void disp_free_backfill(qvVmState *L, qvDisplay *display);
