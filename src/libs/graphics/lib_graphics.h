// The graphics library: its command and constant tables, registration at
// start-up and clean-up at shutdown.
#pragma once

#include <cstdint>

#include "vm/vm.h"

// The runtime attributes of the drawing settings that the library answers.
enum : uint32_t {
  GRAPHICS_ATTR_MASK_MODE = 4,
  GRAPHICS_ATTR_ALPHA_INTENSITY = 6,
};

// Called by start-up with the globals table pushed: makes the off-screen
// display, sets the draw-tag defaults, enters the commands and constants,
// builds the rotation presets, adds the attribute hooks and registers the
// job and clip-region lists. 0 or ERR_MEM.
int32_t graphics_register(qvVmState *L);
// Shutdown: the jobs, the clip regions, the clip scratch plane, the
// scaler's tables and the off-screen display.
void graphics_free_all(qvVmState *L);

extern const qvCommandEntry lib_graphics_commands[];
extern const qvConstantEntry lib_graphics_constants[];
