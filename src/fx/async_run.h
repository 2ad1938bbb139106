// A transition run as an asynchronous drawing job of the display core: the
// script advances it one frame per AsyncDrawFrame (or jumps), and the job
// list tells it of changes to its layer. The record is the job's: the
// job's free step ends it. Also the jump to a frame, which a job's jumps
// and its rebuilds after a layer change use.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvAsyncDraw;
struct qvTransition;

// Makes the job for a record whose renderer has initialised: 0 (the record
// now belongs to the job) or ERR_MEM (it is still the caller's).
int32_t fx_start_async(qvTransition *t, qvAsyncDraw **out);
// Steps a job the runner drives itself (a playing video's layer) until it
// ends, polling events between frames; the job and the record are freed
// exactly once whatever happens. 0 or the error that ended it.
int32_t fx_drive_async(qvTransition *t, qvAsyncDraw *job);

// The job's hooks.
int32_t fx_async_frame(qvTransition *t, int32_t *done);
intptr_t fx_async_event(int32_t code, intptr_t arg, qvTransition *t);

// Moves the effect to frame n: drawn directly by the renderers that can,
// else replayed silently into the work set (from the start when going
// back or with `force`), or for the current frame the work set rebuilt
// from the image and the coverage kept beside it. 0 or the renderer's
// error.
int32_t fx_goto_frame(qvTransition *t, int32_t n, int32_t force);
