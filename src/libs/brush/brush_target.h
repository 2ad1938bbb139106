// Brushes as drawing targets and as copies of other objects: the select
// routine every select command of the image objects goes through, the
// conversion of another object's picture into a new brush, and the seams
// through which the display side reaches brushes (the image display
// routine's lookup, clip-region masks, texture fills, hardware brushes
// over display changes).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/registry/registry.h"

struct qvVmState;

// Makes the object (a picture or a brush; kind 3 its pixels, 28 its mask,
// 30 its alpha channel or pens) the current display's drawing target.
// 0, or ERR_WRONGUSAGE, the lookup's errors, ERR_HWBRUSH,
// ERR_NOPALETTEIMAGE, ERR_MEM, ERR_BGPICTYPE, ERR_SELECTBGPIC2.
int32_t brush_select_target(qvVmState *L, int32_t type, qvObjectRef ref, int32_t kind, int32_t index, int32_t mode,
                            int32_t option);
// A new brush from a copy of the object's picture (pictures and brushes),
// or from the image the object registry makes of it (text objects, icon
// entries: position `frame`, the selected image with `selected`); layers
// need enabled layers. The old brush of a numbered new reference
// goes first; a handle reference gets the new brush's handle. Brushes from
// vector paths (type 49) come from the path_brush slot of the libraries'
// services table, which reads the path items from the table at argument
// `frame` (without the vector-graphics library: ERR_WRONGUSAGE). 0 or an
// error code.
int32_t brush_convert_object(qvVmState *L, int32_t type, qvObjectRef source, qvObjectRef *new_ref, int32_t frame,
                             int32_t selected);

// The registry's image slot of brushes: the brush's own planes (a palette
// brush's transparent pen filled in), never a copy, with the brush's
// record, its video bitmap's display and its vector source. Every lookup
// flag counts, as in brush_get: a brush bound to a display answers
// ERR_HWBRUSH unless OBJGET_HARDWARE is given, a detached one is found
// only with OBJGET_DETACHED, and OBJGET_MODIFY gives the layers that show
// it a copy first.
int32_t brush_object_image(qvObjectHeader *object, int32_t flags, int32_t frame, qvShownImage *out);

// Installs and removes the brush seams of the display side.
void brush_install_seams(void);
void brush_remove_seams(void);
