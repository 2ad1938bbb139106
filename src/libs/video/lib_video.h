// The video library: its command table, registration at start-up and
// clean-up at shutdown.
#pragma once

#include <cstdint>

#include "runtime/registry/registry.h"
#include "vm/vm.h"

// Called by start-up with the globals table pushed: the video-list mutex,
// the commands, the video list, the videos' image slot, attribute row and
// layer collector. 0, ERR_SEMAPHORE or ERR_MEM.
int32_t video_register(qvVmState *L);
// Shutdown: every video (stopped first) and the mutex.
void video_free_all(qvVmState *L);

extern const qvCommandEntry lib_video_commands[];
