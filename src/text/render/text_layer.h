// Printed-text layers (TEXTOUT and PRINT): the record a text layer keeps
// (the text library's own copy of the layout options, with the text, the
// wrap table of wrapcount + 1 words and the tab trace), its copy and free,
// and the insertion of a new layer from a rendered text image.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "display/layers/layer.h"
#include "gfx/image/draw_tags.h"
#include "gfx/image/image.h"
#include "text/layout/text_layout.h"

struct qvVmState;

struct qvTextLayerContent {
  qvLayerContent head;
  qvTextOptions options;  // text, wraptable and tabtrace point into this record's own copies
};

// The text record of a placement (NULL for any other record).
const qvTextLayerContent *text_layer_content(const qvLayerExtra *placement);
// Registers (or takes away) the TEXTOUT and PRINT kinds with the layers:
// their renderer and border outline, and text_layer_style_ops.
void text_install_layers(bool on);
// Fills in SetLayerStyle's and GetLayerStyle's keys of TEXTOUT and PRINT
// layers, their conversion and their rows of GetAttribute.
struct qvLayerKindOps;
void text_layer_style_ops(qvLayerKindOps *ops);
// SetLayerStyle's text keys read into a text layer's options (`scratch`:
// the setter's copy of the layer, whose type picks the PRINT or TEXTOUT
// keys and whose shadow and border the style bits switch), and
// GetLayerStyle's text fields of the options. Text-object layers read and
// report the options of their object's copy through the same two, adding
// their `id` key and the conversions from and to TEXTOBJECT.
int32_t text_layer_read_style_keys(qvVmState *L, int idx, qvLayer *scratch, qvTextOptions *options, bool *rebuild);
void text_layer_push_style_fields(qvVmState *L, uint32_t type, const qvTextOptions &options);
// The frames of a list text: one per line, one more in FRAMEMODE_SINGLE
// (the whole list and each item).
int32_t text_layer_frame_count(const qvTextOptions &options);

// A copy of the options with their own text, wrap table (wrapcount + 1
// words) and tab trace. NULL when memory runs out.
qvTextLayerContent *layer_copy_text_record(const qvTextOptions &options);
void layer_free_text_record(qvTextLayerContent *record);

// With layers on, a text's effects go to the layer: SHADOW and BORDER move
// from the options' style into the display style's groups, and a colour's
// top byte becomes the style's transparency.
void text_move_effects_to_style(qvTextOptions *options, qvDisplayStyle *style);

// Inserts a layer of the mode's type holding the image (RGB with alpha, or
// palette pixels with their palette, transparent pen and, in its depth,
// the output's depth; the layer's now, also on failure) at (x, y); it is
// drawn at once unless hidden, inserted below the top, scaled by the
// display or its style forbids it (`special`). 0 or layer_new's error.
int32_t text_insert_layer(qvVmState *L, int32_t mode, const qvTextOptions &options, const qvDisplayOptions *display,
                          qvDisplayStyle *style, const qvImage &image, int32_t x, int32_t y, bool *draw_now);
