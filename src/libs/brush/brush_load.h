// Making brushes from picture files and from the screen: the load request
// that LoadBrush reads, its consistency rules, the load through the picture
// loader (or the picture cache while the declared resources load), the
// sub-rectangle, transparency, alpha and palette handling; and GrabDesktop.
#pragma once

#include <cstdint>

#include "runtime/registry/registry.h"

struct qvDisplay;

struct qvBrushLoadRequest {
  const char *file;
  const char *loader;   // preference list or NULL
  const char *adapter;  // file-adapter list or NULL
  int32_t load_alpha, load_transparency, load_palette, hardware, smooth;
  int32_t global_alpha;  // -1: not given
  int32_t x, y, width, height;
  int32_t scale_width, scale_height;  // 0 natural, -N percent
  int32_t transparent_given;
  uint32_t transparent;  // "transparency" colour, or the three-argument form's
  int32_t transparent_pen_given;
  int32_t transparent_pen;
  int32_t colour_value_given;  // the five-argument form
  int32_t colour_value, reader_switch;
  // While the declared resources load: the picture cache's names.
  bool preload;
  const char *cache;
  const char *cached_load;
  int32_t cache_alpha;
  qvDisplay *display;
};

// The option combinations LoadBrush refuses: 0, ERR_WRONGUSAGE or
// ERR_MASKNALPHA. Turns "cachealpha" off under "loadalpha".
int32_t brush_check_load_request(qvBrushLoadRequest *r);
// Loads the picture into a brush under the reference (already cleared).
// 0 or the error of the loader, the cache or the brush code.
int32_t brush_load(const qvBrushLoadRequest &r, qvObjectRef *ref);

// GrabDesktop's rectangle: the monitor of the current display, or a part
// of it (negative or empty rectangles: ERR_WRONGUSAGE).
struct qvGrabRect {
  int32_t x, y, width, height;
  bool x_given, y_given, width_given, height_given;
};
int32_t brush_grab_desktop(qvDisplay *display, const qvGrabRect &rect, qvObjectRef *ref);
