// Anim playback: an anim played on the current display, either in a loop
// that returns when the anim has played its passes (events are serviced
// meanwhile), or as an asynchronous drawing job (ADF_ANIM) that the script
// advances frame by frame. With layers on the anim is a layer whose frame
// playback steps; without, every frame is drawn straight onto the display,
// over a saved copy of what lay beneath it, so that frames with
// transparent parts do not smear.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/registry/registry.h"

struct qvAsyncDraw;
struct qvVmState;

// The named speeds; any other negative value plays without delay.
enum : int32_t {
  ANIM_NORMALSPEED = -1,
  ANIM_FASTSPEED = -2,
  ANIM_SLOWSPEED = -3,
  ANIM_DEFAULTSPEED = -4,
};

struct qvAnimPlayRequest {
  qvObjectRef ref;
  // PlayAnimDisk: the anim was opened for this playback alone and is
  // freed when the playback ends (an asynchronous job frees it itself).
  bool disk_form;
  int32_t x, y;  // special coordinates allowed
  int32_t speed;
  int32_t times;  // 0: until playback is stopped
  bool async;
  // Stack index of the display options table (0: none).
  int options_arg;
};

// Plays the anim. Synchronous: returns when the passes are done (0), the
// run is stopped (the stop's code, or 0), or a frame fails. Asynchronous:
// the job is entered into the display core's list and *out_job names it
// for the script. The anim is locked while it plays. 0 or an error code.
int32_t anim_play(qvVmState *L, const qvAnimPlayRequest &request, qvAsyncDraw **out_job);

// The delay between frames in milliseconds for a script's speed value, or
// ANIM_DEFAULTSPEED: each frame's own.
int32_t anim_play_speed_delay(int32_t speed);

// Test seams of the synchronous loop: `shown` is called with the frame
// number (from 1) and the time it was shown (monotonic clock,
// microseconds) right after each frame was drawn; `slow_ms` adds drawing
// time to every frame. NULL and 0 put them back. They live here because
// the loop's pacing is only seen from inside the loop, and a slow frame
// cannot be made from outside it.
void anim_play_set_test_seams(void (*shown)(int32_t frame, int64_t shown_us), int32_t slow_ms);
