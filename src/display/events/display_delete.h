// Freeing a display: its queued script events go before the display does,
// so the free sits above the events it drops.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/registry/registry.h"

struct qvVmState;

// 0 (also for a missing display unless `must_exist`), the lookup's error,
// ERR_FREEADISPLAY for the current display, ERR_SATFREEDISP while a
// satellite listens, ERR_VIDATTACHED while videos are attached, or the
// window close's error.
int32_t disp_delete(qvVmState *L, qvObjectRef ref, bool must_exist);
