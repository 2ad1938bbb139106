// Asynchronous drawing objects: drawing jobs that a core above the display
// starts (a transition effect, a move of an object, an anim played frame by
// frame) and that the script advances one frame per AsyncDrawFrame. The
// display core keeps them in its list, so that the layers and every
// animating core reach them directly, and talks to them through five
// callbacks.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/registry/registry.h"

struct qvDisplay;
struct qvVmState;

constexpr int32_t ASYNCDRAW_TYPE = 37;

enum : int32_t {
  ADF_FX = 0,
  ADF_MOVEOBJECT = 1,
  ADF_ANIM = 2,
};

// Operations of the query callback.
enum : int32_t {
  ADQ_LAYER_REMOVED = 0,  // parameter: the layer
  ADQ_LAYER_CHANGED = 1,  // parameter: the layer; ERR_INTERNAL marks the job finished
  ADQ_FRAME_COUNT = 2,
  ADQ_CURRENT_FRAME = 3,
  ADQ_JUMP = 4,  // parameter: address of an int32_t frame number
  ADQ_REDRAW = 5,
  ADQ_LAYER = 6,          // parameter: address of a void * layer slot
  ADQ_FX_BITMAP = 7,      // parameter: address of a void * slot for the picture (a qvBGPic)
  ADQ_LAYER_REFRESH = 8,  // 1 before a frame on a picture target, 0 after
};

using qvAsyncFrameFn = int32_t (*)(void *user, int32_t *finished);
using qvAsyncFinishFn = void (*)(void *user, int32_t finished);
using qvAsyncFreeFn = void (*)(void *user, int32_t completed);
using qvAsyncQueryFn = intptr_t (*)(int32_t op, intptr_t param, void *user);

struct qvAsyncDraw {
  qvObjectHeader header;  // type 37; no id, named by its handle
  qvDisplay *display;     // current when the job was made
  int32_t kind;           // ADF_
  int32_t finished;
  qvAsyncFrameFn frame;
  intptr_t creator;  // the creating library's own value
  qvAsyncFinishFn finish;
  qvAsyncFreeFn free;
  qvAsyncQueryFn query;
  void *user;         // the creator's job record
  int32_t completed;  // the flag the free callback gets
  // Entered by a command for the time it runs a job itself (a synchronous
  // move), only so that the layer notices reach it: the display's busy
  // check and the shutdown free pass go over it, and its command takes
  // it out again.
  int32_t synchronous;
};

// 0 or ERR_MEM.
int32_t disp_add_async_draw(int32_t kind, qvAsyncFrameFn frame, intptr_t creator, qvAsyncFinishFn finish,
                            qvAsyncFreeFn free, qvAsyncQueryFn query, void *user, qvAsyncDraw **out);
// 0, ERR_FINDARRAY (a handle) or ERR_FINDASYNCDRAW (a number, recorded).
int32_t disp_find_async_draw(qvObjectRef ref, qvAsyncDraw **out);
// Unlinks the job, calls its free callback with `completed` and frees it.
int32_t disp_free_async_draw(qvVmState *L, qvObjectRef ref, int32_t completed);
// Shutdown: every job's free callback with 0.
void disp_free_async_draws(qvVmState *L);
bool disp_display_has_async_draws(const qvDisplay *display);
// The picture (a qvBGPic) the first ADF_FX job reports through
// ADQ_FX_BITMAP, or NULL.
void *disp_async_fx_target(void);
// Layer removed (0) or changed (1): every job is told; ERR_INTERNAL from a
// job marks it finished.
void disp_notify_async_draws(int32_t op, void *layer);
bool disp_is_async_draw_object(const void *layer);
qvAsyncDraw **disp_async_draw_list(void);
// The job's answer to a query; 0 for a job without query callback.
intptr_t disp_query_async_draw(qvAsyncDraw *job, int32_t op, intptr_t param);
// Whether the job is still in the list (callbacks may free it).
bool disp_async_draw_alive(const qvAsyncDraw *job);
