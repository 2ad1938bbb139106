// Coroutine commands of the system library (CreateCoroutine,
// ResumeCoroutine, YieldCoroutine, GetCoroutineStatus) and the CR_ status
// constants.
#pragma once

#include <cstdint>

// Status numbers of GetCoroutineStatus (the CR_ constants).
enum : int32_t { CR_RUNNING = 0, CR_SUSPENDED = 1, CR_DEAD = 2 };
