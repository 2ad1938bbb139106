/*
 * Collects damaged rectangles as boxes with inclusive corners and folds neighbouring ones
 * together. Drawing appends through disp_add_dirty_rect to the current display's list, which keeps
 * its capacity, while other callers may let a list grow. The merge pass then works in place and
 * leaves count unchanged, so readers have to skip the dead boxes.
 */
#include "display/window/box_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "quorvanta/error_codes.h"

namespace {

bool near_or_overlapping(const qvBox &i, const qvBox &j) {
  // With inclusive corners, touching boxes differ by 1: 0..9 and 10..19 give 10 - 9 = 1 and merge,
  // 0..9 and 11..20 give 2 and stay apart.
  return j.x1 - i.x2 <= 1 && i.x1 - j.x2 <= 1 && j.y1 - i.y2 <= 1 && i.y1 - j.y2 <= 1;
}

}  // namespace

int32_t box_list_add(qvBoxList *list, int32_t x, int32_t y, int32_t width, int32_t height, bool grow) {
  if (list->count >= list->capacity) {
    if (!grow) return 0;
    const int32_t capacity = list->capacity + LAYER_BOX_GROWTH;
    auto *boxes = static_cast<qvBox *>(std::malloc(sizeof(qvBox) * static_cast<size_t>(capacity)));
    if (boxes == nullptr) return ERR_MEM;
    if (list->count > 0) std::memcpy(boxes, list->boxes, sizeof(qvBox) * static_cast<size_t>(list->count));
    std::free(list->boxes);
    list->boxes = boxes;
    list->capacity = capacity;
  }
  list->boxes[list->count++] = qvBox{x, y, x + width - 1, y + height - 1};
  return 0;
}

void box_list_free(qvBoxList *list) {
  std::free(list->boxes);
  *list = qvBoxList{};
}

void disp_add_dirty_rect(int32_t x, int32_t y, int32_t width, int32_t height) {
  qvDisplay *display = disp_globals().current;
  const qvBGPic *out = disp_globals().output;
  if (display == nullptr) return;
  qvBoxList &list = display->dirty;
  if (out != nullptr && out->sized != nullptr && x < 1 && y < 1 && width >= out->sized->width &&
      height >= out->sized->height) {
    // A full list makes later adds without `grow` return at once, so the mark survives further
    // drawing.
    list.count = list.capacity;
    return;
  }
  box_list_add(&list, x, y, width, height, false);
}

void layer_merge_dirty_rects(qvBoxList *list) {
  for (int32_t i = 0; i < list->count; ++i) {
    qvBox &a = list->boxes[i];
    if (a.x1 == LAYER_BOX_DEAD) continue;
    for (int32_t j = 0; j < list->count; ++j) {
      qvBox &b = list->boxes[j];
      if (j == i || b.x1 == LAYER_BOX_DEAD || !near_or_overlapping(a, b)) continue;
      a = qvBox{std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
      b.x1 = LAYER_BOX_DEAD;
    }
  }
}
