// The record of one running transition and the renderer protocol every
// effect follows: a command fills a record on its stack, the runner copies
// it to the heap, fetches the images and calls a renderer once to set up
// (state 0) and then once per frame (state 1) until it says the frame was
// the last one. A renderer keeps its own state in a private block the
// record owns.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/image/image.h"
#include "runtime/registry/registry.h"

struct qvBGPic;
struct qvLayer;
struct qvTransition;
struct qvVmState;

// What is shown (`kind`).
enum : int32_t {
  FXKIND_BGPIC = 1,
  FXKIND_BRUSH = 3,
  FXKIND_TEXTOBJECT = 8,
  FXKIND_BGPICPART = 13,
  FXKIND_LAYER = 22,
  FXKIND_HIDELAYER = 25,
  FXKIND_REMOVELAYER = 26,
};

// Effect ids and speeds the core names itself.
enum : int32_t {
  FX_HSTRIPES = 0,
  FX_UNUSED_ID = 113,
  FX_RANDOMEFFECT = 140,  // also the top of the random draw's range
  FX_RANDOMPARAMETER = -1,
  FX_NORMALSPEED = -1,
  FX_FASTSPEED = -2,
  FX_SLOWSPEED = -3,
  FX_POSITION_NOT_GIVEN = 200000,
};

// The renderer: 0 or an error code. `done` is NULL in state 0; in state 1
// the renderer sets *done to 1 on the last frame and adds 1 to `frame`.
using qvFxRenderer = int32_t (*)(qvTransition *t, int32_t *done);
// Frees what `private_data` refers to, never the block itself.
using qvFxFreePrivate = void (*)(qvTransition *t, int32_t completed);
// Handed on by the asynchronous job's layer notices (layer replaced by a
// copy, or changed in place) to the engine an effect runs on; NULL: none.
using qvFxLayerNotice = int32_t (*)(qvTransition *t, int32_t code, void *layer);

// In which of the two ways a run draws a fact of an effect holds: in layer
// mode (into the layer's work set) or directly.
enum class qvFxWhen : uint8_t { never, always, layer_mode_only, direct_only };

inline bool fx_holds(qvFxWhen when, bool layer_mode) {
  return when == qvFxWhen::always || (when == qvFxWhen::layer_mode_only && layer_mode) ||
         (when == qvFxWhen::direct_only && !layer_mode);
}

// One effect's row of the effect table (effect_table.h): its renderer and
// every fact about it that the runner, the layer work set and the
// asynchronous job read. A row with no renderer is an id without an
// effect, and all its facts are false.
struct qvFxEffect {
  qvFxRenderer renderer;  // NULL: no effect has this id
  qvFxFreePrivate free_private;
  qvFxLayerNotice layer_notice;
  int16_t twin;                // the id `reverse` swaps in, or -1
  bool jump;                   // draws any frame directly (state 2)
  bool old_picture;            // moves or shows the picture under the image
  qvFxWhen captured;           // when the old picture is captured
  bool fading;                 // cross-fade, fade, blend, water, strudel
  bool scroll;                 // runs on the move engine
  bool reverse_layer_mode;     // a reverse run forces layer mode
  bool keeps_transparency;     // takes the image with its mask or alpha, not flattened
  qvFxWhen keeps_layer;        // hides a layer by showing the old picture with the layer in it
  bool mixes_pens;             // mixes old and new pixels: on a palette display both in the new pens
  bool pens_with_alpha;        // on a palette display an RGB image is reduced to pens even with alpha
  bool recording_back_buffer;  // while the display records, drawn into the back buffer, fills unscaled
  bool palette_back_buffer;    // a picture run in palette pixels is drawn into the back buffer
};

struct qvTransition {
  qvVmState *vm;
  qvLayer *layer;          // the layer revealed or hidden, or NULL
  qvImage *target_bitmap;  // explicit destination of every draw; NULL: the current output
  qvFxRenderer renderer;
  qvFxFreePrivate free_private;
  // The effect's row, set by the runner once `effect` is final; NULL
  // before (fx_row then gives the empty row).
  const qvFxEffect *row;
  int32_t kind;        // FXKIND_
  int32_t effect;      // 0..139; 140 until the runner draws one
  qvObjectRef object;  // layer kinds: id = 1-based layer position
  int32_t x, y;        // where the image goes in the shown picture
  int32_t step;        // the speed on entry; the renderer's step in pixels after state 0
  int32_t speed;       // the speed the command asked for
  int32_t parameter;   // -1: the renderer chooses
  // The image to reveal: its planes (RGB or palette pixels, mask, alpha,
  // palette), size, depth (24 unless palette pixels) and transparent pen.
  qvImage image;
  int32_t display_width, display_height;  // the shown picture's size
  int32_t undo_type;                      // UndoFX: object type whose layer is undone
  int32_t undo_level;                     // UndoFX: 1 = topmost match
  // The picture under the image for the effects that move or show it
  // (RGB, or palette pixels on a palette display).
  qvImage old_image;
  // Picture transitions: the picture shown before, with its palette and
  // depth.
  qvImage bg_old;
  int32_t layer_prepared;  // the layer's work images are installed
  int32_t saved_source_x, saved_source_y;
  int32_t layer_x, layer_y;
  qvBGPic *old_bgpic;
  int32_t owns_source, owns_mask, owns_alpha, owns_palette_pixels, owns_palette;
  int32_t part_x, part_y;
  int32_t layers;
  int32_t reverse;
  uint32_t draw_flags;
  int32_t present_full;
  int32_t async;
  int32_t restart;
  int32_t stopped;
  int32_t layer_mode;
  int32_t realtime_layers;
  int32_t reposition_layer;
  int32_t remove_layer;
  // The object whose lock count the run raised (a brush, text object or
  // picture), or NULL; lowered through the registry at the end.
  qvObjectHeader *lock_counter;
  int32_t bgpic_x, bgpic_y;
  int32_t bgpicemu;
  qvBGPic *emu_bgpic;
  void *private_data;
  qvBitmap *work_mask;
  qvBitmap *work_alpha;
  int32_t state;   // 0 initialise, 1 next frame, 2 jump to frame
  int32_t frame;   // frames drawn so far
  int32_t frames;  // frames of the effect
  int32_t silent;
  int32_t rebuilding;
  int32_t finished;
  int32_t layer_effects;
  int32_t fade_value;
  int32_t no_border_fade;
  int32_t back_buffer_only;
  int32_t video_layer;
  int32_t scroll_family;
  int32_t fill_unscaled;
  int32_t emu_width, emu_height;
  int32_t cropped;
  int32_t saved_layer_width, saved_layer_height;
  int32_t crop_x, crop_y;
  int32_t crop_undone;
  int32_t crop_images;
  int32_t saved_transparency;
  int32_t transparency_changed;
  int32_t borderfx;
  int32_t borderfx_given;
  int32_t layer_changed;
};

// The record's row; for a record no runner made, the empty row.
inline const qvFxEffect &fx_row(const qvTransition *t) {
  static constexpr qvFxEffect kNone{};
  return t->row != nullptr ? *t->row : kNone;
}

// The step of a renderer: size / divisor for the three named speeds (at
// least 1), the speed itself when it is positive, else 1.
int32_t fx_step_size(int32_t speed, int32_t size, int32_t normal, int32_t fast, int32_t slow);
// Frames to cover `distance` in steps, plus the frame that draws the image
// whole unless `no_extra`; 1 for no distance.
int32_t fx_frame_count(int32_t distance, int32_t step, int32_t no_extra);

// Moves the layer's current placement onto the crop of its image.
void fx_crop_layer_placement(qvTransition *t);
// Drops the layer's effect caches so that they are rebuilt from its image.
void fx_drop_layer_caches(qvTransition *t);
