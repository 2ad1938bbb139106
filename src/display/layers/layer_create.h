// Layers made without drawing an object first: inserting an object's layer
// at a stack position, copying a layer, and the names layers carry.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "display/layers/layer.h"

struct qvBGPic;
struct qvLayerInsert;
struct qvVmState;

// Object types of layer_insert_object beside the content kinds.
constexpr uint32_t LAYER_COPY = LAYER_OBJECT_TYPE;

// What layer_insert_object inserts.
struct qvLayerInsertRequest {
  int32_t position;  // 1 bottom; 0 or beyond the stack: top
  uint32_t type;     // BRUSH, ANIM, TEXTOBJECT, VIDEO or LAYER_COPY
  qvObjectRef ref;   // LAYER_COPY: {source position, none}
  int32_t x, y;
  bool no_redraw;
  bool hidden;
  bool hidden_given;
};

// The target checks, ERR_INVINSERT for a negative position, then
// layer_insert_object.
int32_t layer_insert_checked(qvVmState *L, const qvLayerInsertRequest &req, qvLayer **out);
// 0 or an error code; the new layer in *out when given.
int32_t layer_insert_object(qvVmState *L, const qvLayerInsertRequest &req, qvLayer **out);

// ERR_NAMEUSED when a layer of the output picture has the name as its name
// or its group, else 0.
int32_t layer_check_name_unique(const char *name);
// *slot holds a copy of the name: 0, ERR_NAMETOOLONG, ERR_NAMEUSED or
// ERR_MEM.
int32_t layer_assign_name(char **slot, const char *name);

// Makes the layer at the position the current display's drawing target
// (the selection core's routine, target kind 3, 28 or 30): the layer draws
// into its own copy of what it shows. 0, ERR_LAYERRANGE, the opening's or
// the selection's errors.
int32_t layer_select_for_drawing(qvVmState *L, int32_t position, int32_t kind, int32_t index, int32_t mode,
                                 int32_t option);
// Whether the layer is still in some picture's stack: a selection, or a
// transition whose frame loop ran script handlers, may outlive the layer it
// drew into.
bool layer_alive(const qvLayer *layer);
// After drawing into a selected layer: its caches and transformed
// placements are made anew and it is redrawn. 0 or the redraw's error.
int32_t layer_end_drawing(qvVmState *L, qvLayer *layer);

// The name of a content kind's type constant ("BRUSH", "TEXTOUT", ...),
// "UNKNOWN" for others.
const char *layer_type_name(uint32_t type);

// Inserts a layer for an image object into the picture (the image display
// routine's insertion): 0, ERR_MEM or layer_new's error.
int32_t bgpic_add_layer(qvVmState *L, qvBGPic *pic, const qvLayerInsert &insert);
