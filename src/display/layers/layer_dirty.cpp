#include "display/layers/layer_dirty.h"

#include <cstdlib>

#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_index.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "display/window/display_refresh.h"
#include "quorvanta/error_codes.h"

namespace {

qvBoxList library_boxes{};

}  // namespace

int32_t layer_add_dirty_bounds(qvVmState *L, qvBoxList *list, qvLayer *layer, qvLayerExtra *placement) {
  int32_t x = 0, y = 0, w = 0, h = 0;
  layer_get_bounds(L, layer, placement, &x, &y, &w, &h);
  return box_list_add(list, x, y, w, h, true);
}

int32_t layer_flush_dirty_rects(qvVmState *L, qvBoxList *list) {
  // The boxes may come from any change: the box index is made again.
  layer_index_invalidate();
  layer_merge_dirty_rects(list);
  int32_t rc = 0;
  for (int32_t i = 0; i < list->count; ++i) {
    const qvBox &b = list->boxes[i];
    if (b.x1 == LAYER_BOX_DEAD) continue;
    if (int32_t err = layer_refresh_display_rect(L, b.x1, b.y1, b.x2 - b.x1 + 1, b.y2 - b.y1 + 1, 0)) rc = err;
  }
  return rc;
}

int32_t layer_flush_dirty_rects(qvDisplay *display) {
  // The selection is over: layers made during it become visible.
  for (qvLayer &l : layer_walk(display->bgpic)) l.deferred = 0;
  qvBoxList &list = display->dirty;
  if (list.capacity > 0 && list.count >= list.capacity) {
    const qvImage *shown = display->bgpic != nullptr ? display->bgpic->shown : nullptr;
    list.count = 0;
    return shown != nullptr ? layer_refresh_display_rect(nullptr, 0, 0, shown->width, shown->height, 0) : 0;
  }
  return layer_flush_dirty_rects(nullptr, &list);
}

qvBoxList *layer_library_boxes(void) { return &library_boxes; }

int32_t layer_library_boxes_init(void) {
  if (library_boxes.boxes != nullptr) return 0;
  // Not cleared: only the boxes below the count are read, and clearing
  // made the list's 16 KB of pages at every start.
  library_boxes.boxes = static_cast<qvBox *>(std::malloc(sizeof(qvBox) * LAYER_BOX_GROWTH));
  if (library_boxes.boxes == nullptr) return ERR_MEM;
  library_boxes.capacity = LAYER_BOX_GROWTH;
  library_boxes.count = 0;
  return 0;
}

void layer_library_boxes_free(void) { box_list_free(&library_boxes); }
