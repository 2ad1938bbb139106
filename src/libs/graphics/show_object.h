// The display routine of image objects as a command calls it: the object
// found, the draw tags of the command's last argument read against its
// size, and the object shown. The display core never reads the script's
// stack for it.
#pragma once

#include <cstdint>

#include "display/window/display_object.h"
#include "runtime/registry/registry.h"

struct qvVmState;

// Shows the object with the draw tags of the table at argument `tags_arg`
// (0: none; ignored when the arguments carry options): 0, the routine's
// error or the draw-tag reader's.
int32_t graphics_display_object(qvVmState *L, int32_t tags_arg, const qvDisplayObject &args);
// A whole brush, with the draw tags at that argument (0: none).
int32_t graphics_display_brush(qvVmState *L, qvObjectRef ref, int32_t x, int32_t y, int32_t tags_arg);
