// The layers' part of the damaged boxes (display/window/box_list.h): a
// layer's bounds on a list, and the flush that recomposes and shows the
// boxes; and the layers library's own list (several layers removed by one
// command).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "display/window/box_list.h"

struct qvBGPic;
struct qvBox;
struct qvBoxList;
struct qvDisplay;
struct qvLayer;
struct qvLayerExtra;
struct qvVmState;

// The layer's bounds (content, border and shadow) on the list, growing it.
int32_t layer_add_dirty_bounds(qvVmState *L, qvBoxList *list, qvLayer *layer, qvLayerExtra *placement);
// Merges, then recomposes and shows every live box. The list keeps its
// boxes: callers empty it before they collect a new batch.
int32_t layer_flush_dirty_rects(qvVmState *L, qvBoxList *list);

// The layers library's list (room for LAYER_BOX_GROWTH boxes from the
// library's registration until its shutdown).
qvBoxList *layer_library_boxes(void);
int32_t layer_library_boxes_init(void);
void layer_library_boxes_free(void);
