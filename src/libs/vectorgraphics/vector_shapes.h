// The draw library's shapes as temporary paths (ForcePathUse).
//
// Main thread only.
#pragma once
#include <cstdint>

#include "shapes/shape_render.h"
#include "shapes/shape_request.h"

struct qvVmState;

// Builds a temporary path from the shape (box, circle, ellipse, arc as a
// pie slice, polygon), closes it and draws it at the shape's position with
// the request's style and the shape's draw tags (options and display style,
// NULL for the defaults): 0, ERR_MEM or the drawing's error.
struct qvDisplayOptions;
struct qvDisplayStyle;
int32_t vec_draw_shape(qvVmState *L, const qvShapeRequest &request, const qvDisplayOptions *options = nullptr,
                       const qvDisplayStyle *style = nullptr);

// The draw library's path-shape hook: takes the five shapes while
// ForcePathUse is on. The program's wiring makes it the path_shape slot of
// the shape services table.
bool vec_path_shape_hook(qvVmState *L, const qvShapeRequest &request, const qvDisplayOptions *options,
                         const qvDisplayStyle *style, int32_t *result);

// The draw library's anti-aliased circles, ellipses, arcs and rounded boxes
// from the built-in engine's shape renderer: the engine_shape slot of the
// shape services table, which the program's wiring fills.
int32_t vec_engine_draw_shape(qvDrawEngineShape *shape);
