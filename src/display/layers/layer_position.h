// Moving, showing, hiding, reordering and removing layers. layer_set_position
// is the one way any code moves a layer: it works out the damaged rectangle
// itself (old and new place, with shadow and border) and redraws it, queues
// it or hands it to the caller.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "display/layers/layer.h"

struct qvBoxList;
struct qvVmState;

// A rectangle of the output picture; empty while width or height <= 0.
struct qvLayerRect {
  int32_t x, y, width, height;
};

// Flags of layer_set_position.
enum : int32_t {
  LAYER_MOVE_NO_REDRAW = 1,
  LAYER_MOVE_RELATIVE_X = 2,
  LAYER_MOVE_RELATIVE_Y = 4,
  LAYER_MOVE_SHOWN_ONLY = 8,
};

// Moves the layer to (x, y) (100000 on both: stays, its area is damaged;
// 95001..104999: relative to the current place). The damage grows `acc`
// when given, else goes to `list`, else is redrawn at once.
void layer_set_position(qvVmState *L, qvLayer *layer, qvLayerRect *acc, int32_t x, int32_t y, int32_t flags,
                        qvBoxList *list);
// ShowLayer and HideLayer: the layer (or group) is argument 1. 0 or an
// error code.
int32_t layer_set_visible(qvVmState *L, int32_t x, int32_t y, bool hide);
// Exchanges the layers at two positions: 0 or ERR_LAYERRANGE.
int32_t layer_swap(qvVmState *L, int32_t a, int32_t b);
// RemoveLayers (keep false) and FreeLayers: 0 or an error code.
int32_t layer_clear_stack(qvVmState *L, bool keep);
// Removes the n-th layer from the top that shows (type, ref); none is not
// an error. `bounds` (4 words) receives what it covered. 0 or
// ERR_REMADLAYER.
int32_t layer_remove_by_object(qvVmState *L, uint32_t type, qvObjectRef ref, int32_t n, bool no_redraw,
                               int32_t *bounds);

// Whether an asynchronous drawing job draws the layer (the layer services'
// question).
bool layer_async_drawn(const qvLayer *layer);

// The list the layer commands collect redraws in: the display's own while
// its picture is the selected output, else the library's (emptied).
qvBoxList *layer_command_boxes(bool *is_display_list);
