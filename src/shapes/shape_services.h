// The calls the shape renderer makes to the layers above it: the vector
// engine's coverage of curved shapes, the vector-graphics library's paths
// in place of shapes while ForcePathUse is on, and the system library's
// switch to old scripts' line-based shapes.
//
// The shape renderer reaches the layers above it only through this table,
// so it builds and runs without them. Every slot always holds a function:
// its default, named beside it, is what happens when that library is
// absent. The program's wiring installs the table once at start-up; tests
// install a copy of shape_default_services() with their slots changed and
// call shape_services_reset() after. Main thread only.
#pragma once

#include "shapes/shape_render.h"

struct qvShapeServices {
  // The vector engine's shape renderer (see qvDrawEngineShape). Default:
  // no engine, ERR_UNSUPPORTEDFEAT; while the slot holds its default no
  // shape asks for it and anti-aliased curves fill their outline polygons.
  qvEngineShapeFn engine_shape;
  // Draws a box, circle, ellipse, arc or polygon as a temporary path while
  // ForcePathUse is on (see qvPathShapeFn). Default: false, every shape is
  // drawn here.
  qvPathShapeFn path_shape;
  // Whether the script asked for line-based shapes. Default: false, only
  // the applet's version counts.
  qvLineBasedFn line_based;
};

// Installs a whole table: take a copy of shape_services() (or of the
// defaults), change your slots and install it, so that installing one slot
// never resets another. A NULL slot takes its default.
void shape_install_services(const qvShapeServices *services);
// The table in force; every slot holds a function.
const qvShapeServices *shape_services(void);
// The defaults of every slot.
const qvShapeServices *shape_default_services(void);
// Puts the default of every slot back (tests call it after their case).
void shape_services_reset(void);
// Whether an engine is installed: anything but the default.
bool draw_has_engine_shape(void);
