// The move engine: a brush, anim, text object, layer or sprite travels in a
// straight line from one point to another at a given speed, with optional
// motion effects, while anims and sprites keep playing their frames. A move
// runs synchronously (the engine loops until it arrived, servicing events
// on every frame), as an asynchronous drawing job of the display core that
// the script advances, or embedded in a job of its owner (the scroll
// transitions), which steps it through the callbacks handed back in the
// job.
//
// The path is computed once: an integer Bresenham line, one cross-axis
// coordinate per main-axis pixel, with room beyond its ends for the bounce
// and damping effects; each frame is a table lookup and the redraw of one
// bounding box.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "display/window/async_draw.h"
#include "gfx/image/image.h"
#include "platform/os/os_time.h"
#include "runtime/registry/registry.h"

struct qvAnim;
struct qvLayer;
struct qvVmState;

// Object types of a job; any other value is an image set the caller gives
// (the scroll transitions use MOVEOBJ_IMAGE).
enum : int32_t {
  MOVEOBJ_BRUSH = 3,
  MOVEOBJ_ANIM = 4,
  MOVEOBJ_IMAGE = 7,
  MOVEOBJ_TEXTOBJECT = 8,
  MOVEOBJ_LAYER = 22,
  MOVEOBJ_SPRITE = 32,
};

// Motion effects (the library's constants).
enum : int32_t {
  MOVEFX_NONE = 0,
  MOVEFX_BOUNCE = 1,
  MOVEFX_SMOOTHOUT = 2,
  MOVEFX_DAMPED = 3,
  MOVEFX_SINE = 4,
  MOVEFX_BIGSINE = 5,
  MOVEFX_LOWERCURVE = 6,
  MOVEFX_UPPERCURVE = 7,
};

// Named speeds (pixels per frame: 10, 15, 5) and the anim speed that takes
// each frame's own delay.
enum : int32_t {
  MOVE_NORMALSPEED = -1,
  MOVE_FASTSPEED = -2,
  MOVE_SLOWSPEED = -3,
  MOVE_DEFAULTSPEED = -4,
};

constexpr int32_t MOVE_SINE_CELLS = 79;
// Effect phase of a sine move whose x arrived: the next frame ends it.
constexpr int32_t MOVE_SINE_END = 9;
// Above this a path table is refused with ERR_MEM before it is allocated.
constexpr int64_t MOVE_PATH_LIMIT = int64_t{64} << 20;

// A lock a job took through the object registry.
struct qvMoveLock {
  int32_t type;
  qvObjectRef ref;
};

struct qvMoveJob {
  qvVmState *vm;
  // The image set drawn in software mode (planes, palette, pen, depth):
  // the object's own (a view), a frame decoded for the job (owned_frame),
  // or the caller's (type MOVEOBJ_IMAGE, never freed by the engine).
  qvImage image;
  // Software mode: a clean copy of the display's picture and a work buffer
  // of the same size. Owned.
  qvImage clean, work;
  int32_t type;      // MOVEOBJ_
  qvObjectRef ref;   // the object; unused for layers
  int32_t position;  // the layer's 1-based position (layer mode)
  int32_t effect;    // MOVEFX_
  // start, current, target and last drawn position
  int32_t start_x, start_y;
  int32_t x, y;
  int32_t target_x, target_y;
  int32_t prev_x, prev_y;
  int32_t width, height;
  // Where the image's corner lies relative to the position (a text's ink).
  int32_t offset_x, offset_y;
  // Signed pixels per frame along the main axis, and its magnitude at the
  // start. Given as the script gave it (a named speed or above 0).
  int32_t speed, base_speed;
  int32_t smooth_zone, smooth_step;
  int32_t phase;       // 0; 1-6 bounce; 7-8 damping; MOVE_SINE_END
  int32_t anim_speed;  // milliseconds per frame, MOVE_DEFAULTSPEED: each frame's delay
  int32_t frame, frame_count;
  int32_t direction;  // 0 up, 1 right-up, 2 right, ... 7 left-up
  int32_t sine_step, sine_index;
  double sine[MOVE_SINE_CELLS];  // the sine table, or in [0] the curve factor
  int64_t distance;              // a curve's accumulated distance
  qvAnim *anim;
  qvLayer *layer;
  int32_t async, embedded;
  // Coordinates relative to the background picture and layer moves with
  // LAYER_MOVE_SHOWN_ONLY (the transitions').
  int32_t layer_space;
  qvTimeVal next_frame;
  int32_t frame_changed;
  int32_t owned_frame;  // `image` is a frame decoded for the job
  int32_t drawn;        // prev_x/prev_y hold a drawn box
  // Handed back for embedded jobs: the owner steps and frees through them.
  qvAsyncFrameFn frame_step;
  qvAsyncFreeFn free_step;
  // The locks the job holds (the object's, a link sprite's members'),
  // released at the end; NULL until the first.
  std::vector<qvMoveLock> *locks;
  // path
  int32_t vertical;  // the main axis is y
  int32_t *path;
  int32_t path_length, index, path_offset, path_lower;
  int32_t reversed;     // towards smaller main-axis coordinates
  int32_t path_effect;  // the job moves along the path table
  uint32_t draw_flags;  // ORed into the final blit's flags (with DRAWF_BACKGROUND)
  int32_t bg_width, bg_height;
  // The synchronous loop's entry in the display core's job list, through
  // which the layer notices reach it.
  qvAsyncDraw *sync_entry;
};

// ------------------------------------------------------------ running

// Validates, prepares the path and runs or registers the move. A job that
// is neither embedded nor asynchronous is freed before it returns, and so
// is any job but an embedded one on failure; an embedded job stays its
// owner's, with everything the engine allocated for it freed again on
// failure. An asynchronous move's drawing job comes back in *out_async.
// 0 or an error code.
int32_t sprite_run_move(qvMoveJob *job, qvAsyncDraw **out_async);
// A new job cleared as the engine expects (the lock lists made): NULL when
// memory runs out.
qvMoveJob *sprite_new_move_job(void);
// One frame: the frame callback of asynchronous and embedded jobs.
int32_t sprite_move_step(qvMoveJob *job, int32_t *done);
// Releases the locks, the path, the background copies and a frame the job
// decoded, then frees the job unless it is embedded (the caller's image
// set is never freed). The free callback of asynchronous and embedded jobs.
void sprite_free_move_job(qvMoveJob *job);
// The query callback: ADQ_LAYER_REMOVED makes a job on that layer take its
// predecessor; ADQ_LAYER writes the job's layer into the void * slot the
// argument points to. Always 0.
intptr_t sprite_move_layer_notify(int32_t message, intptr_t argument, qvMoveJob *job);
// The two background copies at the background picture's size, the clean
// one holding the display's current picture. 0, ERR_BITMAP or
// ERR_ALLOCCHUNKY.
int32_t sprite_grab_move_background(qvMoveJob *job);
// Frees a frame the job decoded and clears the image set's pointers.
void sprite_free_move_frame(qvMoveJob *job);

// ------------------------------------------------------------ path and effects

// NORMALSPEED 10, FASTSPEED 15, SLOWSPEED 5, others above 0 as they are:
// 0, or ERR_WRONGUSAGE.
int32_t move_resolve_speed(int32_t speed, int32_t *out);
// Milliseconds per frame: -1 60, -2 0, -3 160, DEFAULTSPEED kept (sprites:
// 60), other negatives 0, n >= 0 n ticks of 20 ms.
int32_t move_resolve_anim_speed(int32_t anim_speed, bool sprite);
// Direction code, speed sign, smooth-stop zone and the path table or sine
// table of a job whose start (x, y), target and resolved speed (above 0)
// are set. 0, or ERR_MEM for a table that cannot (or must not) be
// allocated.
int32_t move_prepare_path(qvMoveJob *job);
// The position of the next frame; *done when the move arrived.
void move_advance(qvMoveJob *job, int32_t *done);
// Frees the path table.
void move_free_path(qvMoveJob *job);

// Every allocation the engine makes for a job (path table, lock list,
// background copies) passes here, so that the seam below reaches each.
// A cleared block (std::free it), or NULL.
void *move_alloc(size_t size);
// An allocation made elsewhere for the engine: false when the seam fails it.
bool move_alloc_admit(void);

// ------------------------------------------------------------ test seams

// The k-th of the engine's allocations from now on fails (1 = the next);
// 0 lets every one through.
void sprite_move_fail_allocation(int32_t k);
// Called after each frame's position is known, and with `frame_changed`
// when the frame animation moved on; NULL: none.
using qvMoveTraceFn = void (*)(const qvMoveJob *job, bool frame_changed);
void sprite_move_set_trace(qvMoveTraceFn trace);
// A failure made to happen after the object and a link sprite's members
// were locked (0: none).
void sprite_move_fail_after_lock(int32_t code);
