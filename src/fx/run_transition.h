// The effect runner: one transition from the command's request to its end.
// It checks that the display allows a transition, resolves random and
// reversed effects, fetches the object's image, makes it opaque where the
// effect needs that, captures the picture under it for the effects that
// move or show it, decides how drawing reaches the screen, and runs the
// renderer frame by frame, polling events between frames.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvTransition;

// Runs the request (the caller's record; only its `restart` is written
// back): 0 when a synchronous run ended (or there was nothing to draw on),
// 1 when an asynchronous job was made (its handle in *job, for the command
// to push), else an error code. The heap copy the run works on is freed
// exactly once on every path: by the run, or by the job's free step.
int32_t fx_run_transition(qvTransition *request, void **job = nullptr);

// Whether a synchronous picture transition runs: the display's refresh then
// leaves the window to it.
bool fx_bgpic_transition_active(void);

// Frees the buffer a picture run keeps for the next one (the library's
// free-all and tests call it).
void fx_release_kept_buffer(void);
