// Lists of damaged boxes that are redrawn together: each display's `dirty`
// list (drawing while its picture is the selected output, layer changes,
// the double buffer's refresh) and the layers library's own list. A box has
// inclusive corners; a box whose x1 is LAYER_BOX_DEAD was merged into
// another and is skipped.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvBoxList;

constexpr int32_t LAYER_BOX_DEAD = 100000;
constexpr int32_t LAYER_BOX_GROWTH = 1024;

// Appends {x, y, x + width - 1, y + height - 1}. A full list drops the box
// unless `grow` (then it gets room for LAYER_BOX_GROWTH more). 0, or
// ERR_MEM when growing failed (the list unchanged).
int32_t box_list_add(qvBoxList *list, int32_t x, int32_t y, int32_t width, int32_t height, bool grow);
void box_list_free(qvBoxList *list);
// A damaged rectangle of the output picture on the current display's list,
// which does not grow; a rectangle covering the whole picture marks the
// list full (count = capacity), which stands for a redraw of everything.
void disp_add_dirty_rect(int32_t x, int32_t y, int32_t width, int32_t height);
// One pass over ordered pairs: a box absorbs every later or earlier box
// that overlaps it or lies at most one pixel apart; absorbed boxes die.
void layer_merge_dirty_rects(qvBoxList *list);
