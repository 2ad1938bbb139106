// The attribute setter of displays (SetDisplayAttributes, DisplayBGPic and
// the switch to and from full screen by scaling go through it).
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvDisplay;
struct qvVmState;

// Applies the option table at stack index `idx` to the display: parse
// errors leave the record as it was; the current display and the output
// picture are put back on every path. 0 or the first error code.
int32_t disp_set_attributes(qvVmState *L, int idx, qvDisplay *display, bool no_refresh);

// The layers' part of an attribute change on a layer-scaled display: the
// layers are prepared for a new border state, and a new picture's layers
// are rendered at scale 1. The layers library installs it; NULL puts back
// the stand-in, which has no layers to prepare.
enum : int32_t {
  DISP_LAYERS_BORDERS = 1,      // "borderless" changed
  DISP_LAYERS_NEW_PICTURE = 2,  // the display shows another picture
};
using qvLayerAttributeHook = int32_t (*)(qvVmState *L, qvDisplay *display, int32_t change);
void disp_set_layer_attribute_hook(qvLayerAttributeHook hook);
