// Path layers: the record a VECTORPATH layer keeps behind its placement
// (its own copy of the drawing job, stream and dash lengths included), the
// layer's insertion by a path drawing, and its rendering again under the
// layer's transform or the display's layer scale, so that a turned or
// scaled path layer keeps sharp edges.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "display/layers/layer.h"
#include "vector/vector_draw.h"

struct qvVectorLayerContent {
  qvLayerContent head;
  qvVectorDraw job;             // its stream is `stream`, its dashes its own
  std::vector<uint8_t> stream;  // the path's items
  // Where the untransformed image's top-left lies relative to the
  // drawing position.
  int32_t offset_x, offset_y;
};

// The record of a job: copies of its stream and dash lengths. NULL when
// memory runs out.
qvLayerContent *vec_make_layer_content(const qvVectorDraw &job, int32_t offset_x, int32_t offset_y);
// The record behind a placement, or NULL when it holds none of a path.
const qvVectorLayerContent *vec_layer_content(const qvLayerExtra *placement);

// Inserts a VECTORPATH layer at (x, y) on the current display that takes
// the rendered images (also on failure) and a copy of the job; it is also
// drawn unless `no_draw`, the layer is hidden or inserted below the top, or
// the display scales its layers. 0, ERR_MEM or the insertion's error.
struct qvShapeImage;
int32_t vec_insert_path_layer(qvVmState *L, const qvVectorDraw &job, const qvDisplayOptions &options,
                              qvDisplayStyle *style, qvShapeImage *image, int32_t offset_x, int32_t offset_y,
                              bool no_draw);

// The rendered images become the layer's shown content at the job's
// placement (the layer's anchor applied), and the area the old and new
// content cover is composed again. The layer takes the images, also on
// failure. 0, ERR_MEM or the refresh's error.
int32_t vec_place_into_layer(qvVmState *L, qvLayer *layer, const qvVectorDraw &job, qvShapeImage *image);

// The layers' redraw of a path layer: the layer's job rendered under the
// options' matrix into the placement's transformed images.
int32_t vec_draw_layer_path(qvVmState *L, qvLayer *layer, qvLayerExtra *placement, const qvDisplayOptions &options,
                            int32_t flags);

// Registers the path kind with the layers (its renderer, GetLayerStyle's
// fields, its record keys and outline), or takes it away.
void vec_install_path_layers(bool on);
