// The layer style setter and query: one table of keys changes any property
// of a layer (or of every layer of a group), read and checked whole on
// copies before anything changes, and then applied with the least work the
// change needs: nothing, a redraw, a move, new transformed placements, or
// the content rebuilt. Redraws of one command go to one dirty box list and
// are drawn once. The query returns the same keys as a table.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "display/layers/layer.h"

struct qvClipRegion;
struct qvVmState;

// Position values that mean "where the layer is".
constexpr int32_t LAYER_USE_POSITION = 100000;

// Applies the table at stack index `idx` to one layer; `grouped` when the
// layer was named by its group (kind keys are not read then). `collect`
// gathers the LAYER_COLLECT_ kinds whose objects the call replaced. 0 or
// an error code; on error the layer is as it was, apart from `clipregion`,
// `nocliptransform` and `z` read before the error.
int32_t layer_set_style(qvVmState *L, qvLayer *layer, int idx, bool grouped, int32_t *collect);

// The driver of SetLayerStyle: pairs of (layer, table) from argument 1 on;
// a layer is a position, a name or a group name. 0 or the first error.
int32_t layer_apply_style_args(qvVmState *L, int32_t argc, bool no_redraw);
// The same for `argc` values from stack index `first` on.
int32_t layer_apply_style_pairs(qvVmState *L, int first, int32_t argc, bool no_redraw);
// Steps the layer's frame and moves it through the style setter: the table
// {x, y, frame} for the layer's name (or position). 0 or its error. The move
// queue, anim playback and moves of layers all change a layer this way.
int32_t layer_call_move_callback(qvVmState *L, qvLayer *layer, int32_t x, int32_t y, int32_t frame, bool no_redraw);

// The layer for the argument at `idx`: a number is a position, a string a
// name or else a group; *cursor walks a group's members (0 first, -1 when
// none follow). 0, ERR_LAYERRANGE, ERR_FINDLAYER (name recorded) or
// ERR_STRORNUM (argument recorded).
int32_t layer_resolve_ref(qvVmState *L, int idx, qvBGPic *pic, qvLayer **out, int32_t *cursor, bool *grouped);

// Whether a colour change can recolour the layer's pixels instead of
// rendering them again: a shape or path kind whose placement holds palette
// pixels, or an alpha channel without RGB; a text kind whose placement
// holds untransformed RGB with its coverage in an alpha channel.
bool layer_is_recolourable(uint32_t type, const qvLayerExtra *placement);
// What a kind's key reader calls for its `color` key (`scratch` is the
// setter's copy of the layer): true when the setter recolours the layer
// in place with the colour (the reader still stores it in its record),
// false when the content must be rendered again.
bool layer_style_recolor_in_place(const qvLayer *scratch, uint32_t colour);
// Recolours the layer in place: a colour above 0xFFFFFF gives the layer
// its top byte as transparency; entry 1 of each placement's palette takes
// the colour, and an alpha-only layer's transparent pen; a text layer's
// RGB takes it wherever its alpha channel covers.
void layer_recolor(qvLayer *layer, uint32_t colour);
// Replaces one pen by another in the placement's palette pixels; when the
// new pen is the transparent pen the two are swapped.
void layer_replace_pen(qvLayerExtra *placement, int32_t old_pen, int32_t new_pen, int32_t transparent_pen);

// Pushes the style table of the layer.
void layer_push_style(qvVmState *L, qvLayer *layer);

// The checks every layer command makes of the current output target: 0,
// ERR_SELECTBRUSH, ERR_SELECTMASK, ERR_SELECTALPHACHANNEL or ERR_NOLAYERS.
int32_t layer_check_target(void);
