// Coroutine commands of the system library (CreateCoroutine,
// ResumeCoroutine, YieldCoroutine, GetCoroutineStatus) and the CR_ status
// constants.
#pragma once

struct qvCommandEntry;
struct qvConstantEntry;

extern const qvCommandEntry lib_system_coroutine_commands[];
extern const qvConstantEntry lib_system_coroutine_constants[];
