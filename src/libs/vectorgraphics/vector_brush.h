// Path brushes: brushes made of paths that stay scalable. Each item of the
// script's table becomes a shape holding copies of its path's stream and
// style snapshot and the engine current when it was made; the brush's
// pixels are the shapes rendered at their natural size, and its picture
// source renders them again under any transform.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/registry/registry.h"

struct qvVmState;

// PathToBrush and ConvertToBrush of type VECTORPATH: the items {x, y,
// color, id} of the table at `table_arg` (from index 0) made into a brush
// under the reference (a numbered one is freed first; a handle request
// gets the new handle). 0, ERR_TABEXPECTED (no table), ERR_EMPTYTABLE,
// ERR_TABEXPECTED3 (an item that is not a table), ERR_MISSINGFIELD ("id"),
// the path lookup's errors, the drawing's errors, or the brush's.
int32_t vec_path_brush(qvVmState *L, qvObjectRef *ref, int table_arg);

// The registry's image slot of paths: the path rendered for the call (*made)
// at its natural size, in the current path and draw style, black as
// DrawPath draws without a colour. 0 or the drawing's errors (ERR_EMPTYPATH
// for a path without items). No lookup flag means anything to a path.
int32_t vec_path_image(qvObjectHeader *object, int32_t flags, int32_t frame, qvShownImage *out);
