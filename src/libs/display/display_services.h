// Small services of the display library that other parts call.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/registry/registry.h"

struct qvDisplay;
struct qvVmState;

// Runs the applet's main chunk, which lies on the stack top: through the
// display adapter's AdapterMainLoop when it has one (its answer returned),
// else under vm_protected_call. 0 or an error code.
int32_t disp_run_script(qvVmState *L);
// The 0-based monitor holding the largest part of the window rectangle;
// the first on a tie, 0 when none overlaps.
int32_t disp_best_monitor(qvDisplay *display);
// With hardware bitmaps, the display of the reference ({0, NULL}: the
// current display) in *out, ERR_HWBMCLOSEDISP without a window; without
// them NULL and 0.
int32_t disp_get_realized(qvObjectRef ref, qvDisplay **out);
// The refresh flags of RefreshDisplay's options.
int32_t disp_refresh_flags(int32_t force, int32_t force_video, int32_t no_video, int32_t skip_clip, int32_t skip_sats);
