// Moving, showing, hiding, reordering and removing layers.
#include "display/layers/layer_position.h"

#include <algorithm>
#include <cstdlib>

#include "display/layer_services.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_content.h"
#include "display/layers/layer_dirty.h"
#include "display/layers/layer_index.h"
#include "display/layers/layer_style.h"
#include "display/pictures/bgpic.h"
#include "display/window/async_draw.h"
#include "display/window/display.h"
#include "display/window/display_refresh.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "quorvanta/error_codes.h"

namespace {

// The band is centred on LAYER_USE_POSITION, so the distance from the centre is the offset: 100010
// means ten further, 99990 ten back.
bool in_relative_band(int32_t v) { return v >= 95001 && v <= 104999; }

bool has_effects(const qvLayer *layer) { return layer->shadow.shadow != 0 || layer->border.border != 0; }

qvLayerRect bounds_of(qvVmState *L, qvLayer *layer) {
  qvLayerRect r{};
  layer_get_bounds(L, layer, layer->shown, &r.x, &r.y, &r.width, &r.height);
  return r;
}

// A zeroed rectangle counts as empty, so callers start from one and add boxes to it in turn.
void grow(qvLayerRect *r, const qvLayerRect &by) {
  layer_rect_union(&r->x, &r->y, &r->width, &r->height, by.x, by.y, by.width, by.height);
}

bool output_is_display_picture() {
  const qvDisplay *d = disp_globals().current;
  return d != nullptr && d->target_type == BGPIC_TYPE;
}

// The anchored box of the layer's base placement.
qvLayerRect anchored_box(const qvLayer *layer) {
  const qvLayerExtra *b = layer->base;
  return qvLayerRect{b->anchor_left, b->anchor_top, b->width, b->height};
}

}  // namespace

bool layer_async_drawn(const qvLayer *layer) { return disp_is_async_draw_object(layer); }

// A null list makes layer_set_position queue through layer_refresh_tracked_rect, so only the
// library's list is handed out and later flushed by the command. It is emptied first, or boxes
// left from an earlier command would be drawn again.
qvBoxList *layer_command_boxes(bool *is_display_list) {
  *is_display_list = output_is_display_picture();
  if (*is_display_list) return nullptr;
  qvBoxList *list = layer_library_boxes();
  list->count = 0;
  return list;
}

void layer_set_position(qvVmState *L, qvLayer *layer, qvLayerRect *acc, int32_t x, int32_t y, int32_t flags,
                        qvBoxList *list) {
  // Shadow and border reach outside the drawn box, so for such a layer the full bounds are taken
  // here, before any coordinate changes, and joined to the damage after the move.
  const bool effects = has_effects(layer);
  qvLayerRect before{};
  if (effects && (flags & LAYER_MOVE_NO_REDRAW) == 0) before = bounds_of(L, layer);
  qvLayerExtra *shown = layer->shown;
  qvLayerRect damage{};
  // This holds only when both axes carry the marker. With it on one axis alone, the band code
  // below yields an offset of 0 and that axis keeps its base coordinate.
  if (x == LAYER_USE_POSITION && y == LAYER_USE_POSITION) {
    damage = qvLayerRect{shown->left, shown->top, shown->draw_width, shown->draw_height};
  } else {
    // Relative moves count from the base placement, not from where the layer is shown: with a base
    // x of 40, an x of 100015 gives 55.
    qvLayerExtra *base = layer->base;
    // A move past the coordinate range stops at its end.
    if ((flags & LAYER_MOVE_RELATIVE_X) != 0) {
      x = layer_clamp32(int64_t{x} + base->x);
    } else if (in_relative_band(x)) {
      x = layer_clamp32(int64_t{base->x} + (x - LAYER_USE_POSITION));
    }
    if ((flags & LAYER_MOVE_RELATIVE_Y) != 0) {
      y = layer_clamp32(int64_t{y} + base->y);
    } else if (in_relative_band(y)) {
      y = layer_clamp32(int64_t{base->y} + (y - LAYER_USE_POSITION));
    }
    // The old corner is read before the placements change, because shown may be the same record as
    // base.
    const int32_t old_left = shown->left, old_top = shown->top;
    // Base and sized keep their coordinates here, so a later relative move starts from the old
    // place and not from this one.
    if ((flags & LAYER_MOVE_SHOWN_ONLY) != 0) {
      shown->left = x;
      shown->top = y;
    } else {
      // The three placements may share one record, so each further one is touched only where it is
      // distinct.
      layer_place_at(layer, base, x, y);
      if (layer->sized != base) layer_place_at(layer, layer->sized, x, y);
      if (shown != layer->sized) layer_sync_shown_position(layer);
    }
    // The size does not change in a move, so old and new box together start at the smaller corner
    // and grow by the distance. Left going from 10 to 25 with a draw width of 40 damages 10 to 65,
    // a width of 55. The distance is taken in 64 bits and clamped, so far apart corners do not
    // overflow.
    damage.x = std::min(old_left, shown->left);
    damage.y = std::min(old_top, shown->top);
    damage.width = layer_clamp32(shown->draw_width + std::llabs(int64_t{shown->left} - old_left));
    damage.height = layer_clamp32(shown->draw_height + std::llabs(int64_t{shown->top} - old_top));
  }
  // The index is told even when no redraw is wanted, and before the redraw otherwise, since a
  // query would still find the layer filed under its old box.
  layer_index_update(layer);
  if ((flags & LAYER_MOVE_NO_REDRAW) != 0) return;
  if (effects) {
    grow(&damage, before);
    grow(&damage, bounds_of(L, layer));
  }
  if (acc != nullptr) {
    grow(acc, damage);
  } else if (list != nullptr) {
    box_list_add(list, damage.x, damage.y, damage.width, damage.height, true);
  } else {
    layer_refresh_tracked_rect(L, damage.x, damage.y, damage.width, damage.height);
  }
}

// Hiding takes the members one at a time; showing needs two passes, because a group's common box
// must be known before its first member moves. The cursor of layer_resolve_ref drives both and
// ends at -1.
int32_t layer_set_visible(qvVmState *L, int32_t x, int32_t y, bool hide) {
  if (int32_t rc = layer_check_target()) return rc;
  bool display_list = false;
  qvBoxList *list = layer_command_boxes(&display_list);
  qvBGPic *pic = disp_globals().output;
  int32_t cursor = 0;
  int32_t rc = 0;
  if (hide) {
    do {
      qvLayer *layer = nullptr;
      bool grouped = false;
      if ((rc = layer_resolve_ref(L, 1, pic, &layer, &cursor, &grouped)) != 0) break;
      // Set before the position call, which may redraw at once and must then leave the layer out.
      layer->hidden = 1;
      layer_set_position(L, layer, nullptr, x, y, 0, list);
    } while (cursor != -1);
  } else {
    // First pass: how many layers, and the box around them.
    int32_t count = 0;
    qvLayerRect box{};
    qvLayer *one = nullptr;
    do {
      qvLayer *layer = nullptr;
      bool grouped = false;
      if ((rc = layer_resolve_ref(L, 1, pic, &layer, &cursor, &grouped)) != 0) break;
      one = layer;
      ++count;
      grow(&box, anchored_box(layer));
    } while (cursor != -1);
    if (count == 1) {
      const qvLayerExtra *b = one->base;
      // Values in the relative band pass unresolved, as layer_set_position turns them into offsets
      // itself.
      const int32_t nx = in_relative_band(x) ? x : gfx_resolve_x(x, b->width, 0, one->anchorx);
      const int32_t ny = in_relative_band(y) ? y : gfx_resolve_y(y, b->height, 0, one->anchory);
      one->hidden = 0;
      layer_set_position(L, one, nullptr, nx, ny, 0, list);
    } else if (count > 1) {
      // The group moves as one: the box's corner lands on (x, y).
      const int32_t gx = in_relative_band(x) ? x : gfx_resolve_x(x, box.width, 0, 0.0);
      const int32_t gy = in_relative_band(y) ? y : gfx_resolve_y(y, box.height, 0, 0.0);
      // The second pass walks the group again from its first member. Each gets the same shift, so
      // the spacing stays: with the box at x 20 and a target of 100, a member based at 50 goes to
      // 130.
      cursor = 0;
      int32_t seen = 0;
      do {
        qvLayer *layer = nullptr;
        bool grouped = false;
        if (layer_resolve_ref(L, 1, pic, &layer, &cursor, &grouped) != 0 || seen++ == count) break;
        const int32_t nx = in_relative_band(x) ? x : layer->base->x + (gx - box.x);
        const int32_t ny = in_relative_band(y) ? y : layer->base->y + (gy - box.y);
        layer->hidden = 0;
        layer_set_position(L, layer, nullptr, nx, ny, 0, list);
      } while (cursor != -1);
    }
  }
  if (list != nullptr) {
    // Flushed even after a failed lookup, so that members already moved are redrawn; the earlier
    // error is the one returned.
    if (int32_t flushed = layer_flush_dirty_rects(L, list); rc == 0) rc = flushed;
  }
  return rc;
}

int32_t layer_swap(qvVmState *L, int32_t a, int32_t b) {
  qvBGPic *pic = disp_globals().output;
  qvLayer *la = layer_get_nth(pic, a), *lb = layer_get_nth(pic, b);
  if (la == nullptr || lb == nullptr) return ERR_LAYERRANGE;
  if (la == lb) return 0;
  // After this a is the lower position and la the layer that stood there, which the order of the
  // two moves below depends on.
  if (a > b) {
    std::swap(a, b);
    std::swap(la, lb);
  }
  // Upper one first: placing it at the lower position does not move the
  // lower one's number.
  layer_move_in_stack(lb, a);
  layer_move_in_stack(la, b);
  const qvLayerRect ra = bounds_of(L, la), rb = bounds_of(L, lb);
  const int32_t w = pic->shown->width, h = pic->shown->height;
  auto inside = [&](const qvLayerRect &r) { return r.x + r.width > 0 && r.x < w && r.y + r.height > 0 && r.y < h; };
  if (!inside(ra) || !inside(rb)) return 0;
  qvLayerRect both = ra;
  grow(&both, rb);
  return layer_refresh_rect(L, both.x, both.y, both.width, both.height);
}

int32_t layer_clear_stack(qvVmState *L, bool keep) {
  if (int32_t rc = layer_check_target()) return rc;
  qvBGPic *pic = disp_globals().output;
  // The whole stack is checked before anything is freed, so a refusal leaves it complete.
  for (qvLayer &l : layer_walk(pic))
    if (layer_async_drawn(&l)) return ERR_REMADLAYER;
  qvDisplay *d = disp_globals().current;
  if (d->target_type == BGPIC_TYPE && pic != d->bgpic) {
    if (keep) return ERR_WRONGUSAGE;
    layer_free_all(L, pic, true, true);
    return 0;
  }
  const int32_t w = pic->shown->width, h = pic->shown->height;
  if (keep) {
    // The layers' look becomes the display's background.
    if (int32_t rc = layer_compose_rect(L, d, pic, nullptr, 0, 0, w, h, 0)) return rc;
    if (d->pic2.rgb != nullptr && d->pic.rgb != nullptr) bmp_blit(d->pic2.rgb, 0, 0, d->pic.rgb, 0, 0, w, h);
    if (d->pic2.pixels != nullptr && d->pic.pixels != nullptr)
      bmp_blit(d->pic2.pixels, 0, 0, d->pic.pixels, 0, 0, w, h);
    layer_free_all(L, pic, true, true);
    return 0;
  }
  layer_free_all(L, pic, true, true);
  if (d->target_type == BGPIC_TYPE) return box_list_add(&d->dirty, 0, 0, w, h, true);
  return layer_refresh_display_rect(L, 0, 0, w, h, 0);
}

int32_t layer_remove_by_object(qvVmState *L, uint32_t type, qvObjectRef ref, int32_t n, bool no_redraw,
                               int32_t *bounds) {
  qvBGPic *pic = disp_globals().output;
  qvList *stack = layer_stack(pic);
  if (stack == nullptr || stack->head == nullptr) return 0;
  for (qvListNode *node = stack->tail_pred; node != nullptr && node->prev != nullptr; node = node->prev) {
    auto *layer = reinterpret_cast<qvLayer *>(node);
    if (layer->type != type || layer->source.id != ref.id || layer->source.handle != ref.handle) continue;
    // Counts matches from the top: n = 2 skips one match and takes the next, while 1 or less takes
    // the topmost.
    if (--n > 0) continue;
    if (layer_async_drawn(layer)) return ERR_REMADLAYER;
    return layer_remove(L, layer, no_redraw, bounds, nullptr, true);
  }
  return 0;
}
