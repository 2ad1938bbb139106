// The attribute setter of displays (SetDisplayAttributes, DisplayBGPic and
// the switch to and from full screen by scaling go through it).
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvDisplay;
struct qvVmState;

// Applies the option table at stack index `idx` to the display: parse
// errors leave the record as it was; the current display and the output
// picture are put back on every path. 0 or the first error code.
int32_t disp_set_attributes(qvVmState *L, int idx, qvDisplay *display, bool no_refresh);
