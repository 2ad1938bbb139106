// Move queues: storing entries, carrying them out, merging their boxes.
#include "libs/layers/layer_move_queue.h"

#include <algorithm>
#include <cstdlib>

#include "display/layers/layer_compose.h"
#include "display/layers/layer_create.h"
#include "display/layers/layer_position.h"
#include "display/layers/layer_style.h"
#include "display/pictures/bgpic.h"
#include "display/window/display.h"
#include "display/window/display_object.h"
#include "gfx/kernels/geometry.h"
#include "libs/layers/layer_anim_frames.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm_api.h"

namespace {

// The entries are an array inside the queue, so this one call releases them too.
int32_t free_queue(qvVmState *, qvMoveQueue *queue) {
  std::free(queue);
  return 0;
}

qvObjectListOf<qvMoveQueue, free_queue> queues;

// Both id and handle must agree, so a reference by number does not match one by handle.
bool same_ref(qvObjectRef a, qvObjectRef b) { return a.id == b.id && a.handle == b.handle; }

qvBGPic *output() { return disp_globals().output; }

// Tests for overlap with the shown area. At a width of 640, x = 640 is outside, and so is x = -10
// with w = 10, while w = 11 reaches the first column.
bool on_shown_area(int32_t x, int32_t y, int32_t w, int32_t h) {
  const qvBGPic *pic = output();
  const int32_t sw = pic->shown->width, sh = pic->shown->height;
  return x + w > 0 && x < sw && y + h > 0 && y < sh;
}

// Stores inclusive corners: x = 10 with w = 20 gives 10 to 29. The box is not clipped, and a
// rectangle wholly outside gets none, so the entry causes no redraw.
void set_box(qvLayerMoveEntry *e, int32_t x, int32_t y, int32_t w, int32_t h) {
  e->has_box = on_shown_area(x, y, w, h) ? 1 : 0;
  if (e->has_box != 0) e->box = qvBox{x, y, x + w - 1, y + h - 1};
}

// Moves the layer to the entry's place; `keep_visibility`: an extra of 0
// or 1 sets `hidden`, others leave it; else the layer is shown.
void apply_move_entry(qvVmState *L, qvLayer *layer, qvMoveEntry &e, bool keep_visibility) {
  int32_t ox = 0, oy = 0, ow = 0, oh = 0;
  // The old bounds are read before the move because the place the layer leaves has to be redrawn
  // as well.
  layer_get_bounds(L, layer, layer->shown, &ox, &oy, &ow, &oh);
  const qvLayerExtra *b = layer->base;
  const int32_t x = gfx_resolve_x(e.x, b->width, 0, layer->anchorx);
  const int32_t y = gfx_resolve_y(e.y, b->height, 0, layer->anchory);
  // Drawing is suppressed here, as layer_do_move redraws the collected boxes at the end.
  layer_set_position(L, layer, nullptr, x, y, LAYER_MOVE_NO_REDRAW, nullptr);
  int32_t nx = 0, ny = 0, nw = 0, nh = 0;
  layer_get_bounds(L, layer, layer->shown, &nx, &ny, &nw, &nh);
  if (keep_visibility) {
    // For MOVE_LAYER an extra of 0 shows the layer, 1 hides it, and 2, for example, leaves its
    // visibility alone.
    if (e.extra == 0 || e.extra == 1) layer->hidden = e.extra;
  } else {
    layer->hidden = 0;
  }
  // A layer 20 wide moving from x = 10 to x = 50 needs columns 10 to 69 redrawn. If it ends up
  // hidden or off the area, only the old place counts.
  if (on_shown_area(nx, ny, nw, nh) && layer->hidden == 0) {
    layer_rect_union(&ox, &oy, &ow, &oh, nx, ny, nw, nh);
    set_box(&e.state, ox, oy, ow, oh);
  } else {
    set_box(&e.state, ox, oy, ow, oh);
  }
  // Set even without a box, or layer_do_move would hand the entry to insert_pass.
  e.state.done = 1;
}

// Looks the position up in the stack as it is at this moment, so entries that insert or remove
// layers earlier in the run change which layer a later position names.
int32_t layer_entry(const qvMoveEntry &e, qvLayer **out) {
  *out = layer_get_nth(output(), e.object.id);
  return *out != nullptr ? 0 : ERR_LAYERRANGE;
}

// The entries that name a layer or an object's first layer.
int32_t first_pass(qvVmState *L, qvMoveEntry &e) {
  qvLayer *layer = nullptr;
  switch (e.kind) {
    case MOVE_UNDO: {
      int32_t bounds[4] = {0, 0, 0, 0};
      // An occurrence left out of AddMove arrives as 0 and means the first one.
      const int32_t n = e.y == 0 ? 1 : e.y;
      if (int32_t rc = layer_remove_by_object(L, static_cast<uint32_t>(e.x), e.object, n, true, bounds)) return rc;
      if (bounds[2] > 0 && bounds[3] > 0) set_box(&e.state, bounds[0], bounds[1], bounds[2], bounds[3]);
      // Needed even when the bounds are empty, because insert_pass answers ERR_WRONGUSAGE for this
      // kind.
      e.state.done = 1;
      return 0;
    }
    case MOVE_LAYER:
      if (int32_t rc = layer_entry(e, &layer)) return rc;
      apply_move_entry(L, layer, e, true);
      return 0;
    case MOVE_INSERTBRUSH: {
      qvLayerInsertRequest req{};
      req.position = e.extra;
      req.type = LAYER_BRUSH;
      req.ref = e.object;
      req.x = e.x;
      req.y = e.y;
      req.no_redraw = true;
      if (int32_t rc = layer_insert_checked(L, req, &layer)) return rc;
      layer_move_bounds(L, layer, &e.state);
      return 0;
    }
    case MOVE_HIDELAYER:
      if (int32_t rc = layer_entry(e, &layer)) return rc;
      // Recorded before the layer is hidden, so that the box covers the place it is about to
      // vacate.
      layer_move_bounds(L, layer, &e.state);
      layer->hidden = 1;
      return 0;
    case MOVE_REMOVELAYER: {
      if (int32_t rc = layer_entry(e, &layer)) return rc;
      // A layer that layer_async_drawn reports is not removed, and the error ends the whole run.
      if (layer_async_drawn(layer)) return ERR_REMADLAYER;
      int32_t bounds[4] = {0, 0, 0, 0};
      if (int32_t rc = layer_remove(L, layer, true, bounds, nullptr, true)) return rc;
      set_box(&e.state, bounds[0], bounds[1], bounds[2], bounds[3]);
      e.state.done = 1;
      return 0;
    }
    case MOVE_NEXTFRAME2:
      if (int32_t rc = layer_entry(e, &layer)) return rc;
      if (layer->type != LAYER_TEXTOUT && layer->type != LAYER_ANIM) return ERR_WRONGUSAGE;
      // The frame is advanced before apply_move_entry, which resolves the coordinates against the
      // width and height the layer's base has by then.
      if (int32_t rc = layer_call_move_callback(L, layer, LAYER_USE_POSITION, LAYER_USE_POSITION, e.extra, true))
        return rc;
      // The extra is a frame number here, so it must not be read as visibility. The layer is shown
      // in any case.
      apply_move_entry(L, layer, e, false);
      return 0;
    // Object kinds are left undone for the walk over the layers in layer_do_move.
    default:
      return 0;
  }
}

// Objects no layer showed are inserted on top without drawing.
int32_t insert_pass(qvVmState *L, qvMoveEntry &e) {
  switch (e.kind) {
    case MOVE_BRUSH:
    case MOVE_TEXTOBJECT: {
      qvLayerInsertRequest req{};
      req.type = e.kind == MOVE_TEXTOBJECT ? LAYER_TEXTOBJECT : LAYER_BRUSH;
      req.ref = e.object;
      req.x = e.x;
      req.y = e.y;
      req.no_redraw = true;
      qvLayer *layer = nullptr;
      if (int32_t rc = layer_insert_object(L, req, &layer)) return rc;
      layer_move_bounds(L, layer, &e.state);
      return 0;
    }
    case MOVE_NEXTFRAME: {
      qvLayer *layer = nullptr;
      if (int32_t rc = layers_insert_next_frame(L, e.object, e.x, e.y, e.extra, &layer)) return rc;
      layer_move_bounds(L, layer, &e.state);
      return 0;
    }
    default:
      // Reached by kinds that have nothing to insert, such as MOVE_HIDEBRUSH when no layer shows
      // the brush, and by unknown kinds.
      return ERR_WRONGUSAGE;
  }
}

// Corners are inclusive, so boxes sharing one pixel touch, while columns 0 to 9 and 10 to 19 do
// not.
bool boxes_touch(const qvBox &a, const qvBox &b) {
  return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
}

}  // namespace

qvMoveQueue **layer_move_queue_list(void) { return queues.head(); }

int32_t layer_find_move_queue(qvObjectRef ref, qvMoveQueue **out) { return queues.get(ref, ERR_FINDMOVE, out); }

int32_t layer_add_move(qvVmState *, qvObjectRef ref, bool nil_ref, const qvMoveEntry &entry, qvMoveQueue **out) {
  qvMoveQueue *queue = nil_ref ? nullptr : queues.find(ref);
  // Checked before anything is written, so a full queue stays as it was.
  if (queue != nullptr && queue->count >= MOVE_QUEUE_ENTRIES) return ERR_INTERNAL;
  if (queue == nullptr) {
    // Zeroed memory makes the count start at 0. A reference that matches no queue creates one
    // under its own id.
    queue = static_cast<qvMoveQueue *>(std::calloc(1, sizeof(qvMoveQueue)));
    if (queue == nullptr) return ERR_MEM;
    rt_list_init(&queue->header, MOVELIST_TYPE, nil_ref ? 0 : ref.id, nil_ref);
    queues.append(queue);
  }
  qvMoveEntry &e = queue->entries[queue->count++];
  e = entry;
  // The stored copy starts with a clean state, whatever the caller's entry carried.
  e.state = qvLayerMoveEntry{};
  if (out != nullptr) *out = queue;
  return 0;
}

// Runs in stages: layer entries, then object entries matched against the layers, then inserts for
// objects not found, then the merging and redrawing of boxes. Entries therefore do not run
// strictly in queue order: a MOVE_REMOVELAYER added after a MOVE_BRUSH still acts first.
int32_t layer_do_move(qvVmState *L, qvMoveQueue *queue) {
  const int32_t n = queue->count;
  // The queue keeps its entries between runs, and done flags left from the previous run would make
  // this one skip them.
  for (int32_t i = 0; i < n; ++i) queue->entries[i].state = qvLayerMoveEntry{};
  for (int32_t i = 0; i < n; ++i)
    if (int32_t rc = first_pass(L, queue->entries[i])) return rc;
  // Each object entry acts on the lowest layer that shows its object.
  for (qvLayer &l : layer_walk(output())) {
    for (int32_t i = 0; i < n; ++i) {
      qvMoveEntry &e = queue->entries[i];
      // The done flag ends an entry's search at its first match. It belongs to the entry, so two
      // entries for the same brush both act on the same layer, the later one last.
      if (e.state.done != 0 || !same_ref(e.object, l.source)) continue;
      if ((e.kind == MOVE_BRUSH && l.type == LAYER_BRUSH) ||
          (e.kind == MOVE_TEXTOBJECT && l.type == LAYER_TEXTOBJECT)) {
        apply_move_entry(L, &l, e, false);
      } else if (e.kind == MOVE_HIDEBRUSH && l.type == LAYER_BRUSH) {
        layer_move_bounds(L, &l, &e.state);
        l.hidden = 1;
      } else if (e.kind == MOVE_NEXTFRAME && l.type == LAYER_ANIM) {
        if (int32_t rc = layer_call_move_callback(L, &l, LAYER_USE_POSITION, LAYER_USE_POSITION, e.extra, true))
          return rc;
        apply_move_entry(L, &l, e, false);
      }
    }
  }
  for (int32_t i = 0; i < n; ++i)
    if (queue->entries[i].state.done == 0)
      if (int32_t rc = insert_pass(L, queue->entries[i])) return rc;
  for (int32_t i = 0; i < n; ++i) {
    qvLayerMoveEntry &a = queue->entries[i].state;
    if (a.has_box == 0) continue;
    for (int32_t j = 0; j < n; ++j) {
      qvLayerMoveEntry &b = queue->entries[j].state;
      if (j == i || b.has_box == 0 || !boxes_touch(a.box, b.box)) continue;
      // Columns 0 to 9 and 5 to 20 become one box of 0 to 20, held by entry i.
      a.box = qvBox{std::min(a.box.x1, b.box.x1), std::min(a.box.y1, b.box.y1), std::max(a.box.x2, b.box.x2),
                    std::max(a.box.y2, b.box.y2)};
      // Entry j gives up its box, so the shared area is not redrawn a second time on its account.
      b.has_box = 0;
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    const qvLayerMoveEntry &s = queue->entries[i].state;
    if (s.has_box == 0) continue;
    // Adding 1 turns inclusive corners back into a size: 10 to 69 is 60 wide.
    if (int32_t rc = layer_refresh_rect(L, s.box.x1, s.box.y1, s.box.x2 - s.box.x1 + 1, s.box.y2 - s.box.y1 + 1))
      return rc;
  }
  return 0;
}

// The queue pointer must not be used after this call.
int32_t layer_clear_move(qvVmState *L, qvMoveQueue *queue) { return queues.free(L, queue); }

void layer_free_move_queues(qvVmState *L) { queues.free_all(L); }
