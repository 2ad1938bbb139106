/*
 * Keeps the ordered stack of layers that belongs to a background picture. Positions count from 1
 * at the bottom, which is the list head. A new layer gets its placement and style, is linked into
 * the stack, transformed and then refreshed where needed; removal works the other way and ends by
 * letting registered collectors release sources that lost their last layer. Code that relinks,
 * moves or frees a layer must also tell the box index, which mirrors the stack order. Layers share
 * objects by reference, and the copy and retarget helpers at the end separate them when an object
 * is about to change.
 */
#include "display/layers/layer.h"

#include <cstdlib>
#include <cstring>

#include "display/layer_services.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_content.h"
#include "display/layers/layer_dirty.h"
#include "display/layers/layer_filters.h"
#include "display/layers/layer_index.h"
#include "display/pictures/bgpic.h"
#include "display/window/async_draw.h"
#include "display/window/display.h"
#include "display/window/display_object.h"
#include "display/window/draw_image.h"
#include "display/window/picture_walk.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/clip_transform.h"
#include "gfx/store/gfx_state.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/text/charset.h"
#include "vm/vm.h"

namespace {

constexpr int32_t kCollectKinds = 5;
constexpr int32_t kPaletteModeRemap = 1;
// Slot i serves the collect kind whose value is 1 << i, so five slots cover the kinds 1, 2, 4, 8
// and 16.
qvLayerCollectFn collectors[kCollectKinds] = {};

// The end of the list is a marker inside the list header whose next pointer is null, so such a
// node is not a layer. The cast relies on the node being the first member of qvLayer.
qvLayer *from_node(qvListNode *node) {
  return node != nullptr && node->next != nullptr ? reinterpret_cast<qvLayer *>(node) : nullptr;
}

// Whether another layer of the stack has this name or group.
bool name_taken(const qvBGPic *pic, const char *name, const qvLayer *self) {
  // Names and groups share one set of identifiers, compared without regard to case, so a new name
  // may not match an existing group either.
  for (const qvLayer &l : layer_walk(pic)) {
    if (&l == self) continue;
    if (l.name != nullptr && rt_stricmp(l.name, name) == 0) return true;
    if (l.group[0] != '\0' && rt_stricmp(l.group, name) == 0) return true;
  }
  return false;
}

// The image a layer takes over, with its palette its own.
qvImage owned_images(const qvImage &images) {
  qvImage image = images;
  image.owns_palette = image.palette != nullptr;
  return image;
}

// Frees the distinct placement records, the name, palette and user data.
void free_records(qvVmState *L, qvLayer *layer) {
  // The three pointers often share records: an untransformed layer has all of them on base.
  // Comparing each with the ones below it frees every record exactly once.
  if (layer->shown != nullptr && layer->shown != layer->sized && layer->shown != layer->base)
    layer_free_extra(layer->shown);
  if (layer->sized != nullptr && layer->sized != layer->base) layer_free_extra(layer->sized);
  layer_free_extra(layer->base);
  layer->base = layer->sized = layer->shown = nullptr;
  std::free(layer->name);
  layer->name = nullptr;
  std::free(layer->palette);
  layer->palette = nullptr;
  rt_free_object_data(L, &layer->userdata);
}

int32_t collect_kinds_of(uint32_t type) {
  const qvLayerKindFacts *kind = layer_kind_facts(type);
  return kind != nullptr ? kind->collect : 0;
}

int32_t output_layer_count() { return layer_count(disp_globals().output); }

}  // namespace

// A picture starts with a zeroed list header, and the list is only initialised on first use. Code
// that just reads the stack must therefore accept a null head, as layer_first does.
qvList *layer_stack(qvBGPic *pic) {
  qvList *list = &pic->layers;
  if (list->head == nullptr) rt_list_init(list);
  return list;
}

qvLayer *layer_first(const qvBGPic *pic) {
  if (pic == nullptr || pic->layers.head == nullptr) return nullptr;
  return from_node(pic->layers.head);
}

qvLayer *layer_next(const qvLayer *layer) { return from_node(layer->node.next); }

void layer_free_extra(qvLayerExtra *e) {
  if (e == nullptr) return;
  for (qvImage *image : {&e->image, &e->xf, &e->flt, &e->border, &e->shadow}) img_free(image);
  // Only a transformed region belongs to the placement. An untransformed one may be the picture's
  // own clip region, which layer_new stores here without copying, so it must not be freed.
  if (e->clipregion != nullptr && e->clipregion->transformed != 0) gfx_free_transformed_region(e->clipregion);
  if (e->content != nullptr) e->content->ops->free(e->content);
  std::free(e);
}

// Takes ownership of the placement and the images from the moment of the call: each error return
// has already freed them, so the caller must not. The placement may not be null. On success the
// stack owns the layer, and out merely points to it.
int32_t layer_new(qvVmState *L, uint32_t type, const qvObjectRef *ref, int32_t x, int32_t y, int32_t width,
                  int32_t height, const qvDisplayOptions *options, qvDisplayStyle *style, const qvImage &images,
                  qvLayerExtra *placement, int32_t insert_pos, int32_t flags, int32_t palette_depth,
                  int32_t transparent_pen, qvLayer **out) {
  qvBGPic *pic = disp_globals().output;
  qvDisplay *display = disp_globals().current;
  auto *layer = static_cast<qvLayer *>(std::calloc(1, sizeof(qvLayer)));
  if (layer == nullptr || pic == nullptr) {
    std::free(layer);
    layer_free_extra(placement);
    // The images have not been moved into the placement yet, so freeing the placement does not
    // cover them and they are released separately.
    qvImage image = owned_images(images);
    img_free(&image);
    return layer == nullptr ? ERR_MEM : ERR_NOLAYERS;
  }
  layer->transparentpen = transparent_pen;
  layer->palettedepth = palette_depth;
  // Step 2: the placement as given.
  qvLayerExtra *p = placement;
  p->image = owned_images(images);
  p->x = p->left = p->anchor_left = x;
  p->y = p->top = p->anchor_top = y;
  p->width = p->draw_width = width;
  p->height = p->draw_height = height;
  p->image.width = width;
  p->image.height = height;
  // All three stages start on the same record. They only part when layer_transform makes separate
  // ones, and free_records depends on this sharing.
  layer->base = layer->sized = layer->shown = p;
  // Step 3: the style, or the library defaults.
  qvDisplayStyle defaults{};
  if (style == nullptr) gfx_default_display_style(&defaults);
  const qvDisplayStyle &s = style != nullptr ? *style : defaults;
  layer->shadow = s.shadow;
  layer->border = s.border;
  // Without a style, transparency and filters stay zero from calloc; only the shadow and border
  // come from the defaults.
  if (style != nullptr) {
    layer->transparency = s.transparency;
    layer->globaltransparency = s.globaltransparency;
    for (int i = 0; i < GFX_FILTER_SLOTS; ++i) layer->filters[i] = s.filters.slots[i];
    layer->color_filter = layer_has_color_filter(layer->filters) ? 1 : 0;
    layer->geometry_filter = layer_has_geometry_filter(layer) ? 1 : 0;
    if (s.name[0] != '\0') {
      int32_t rc = 0;
      if (std::strlen(s.name) > static_cast<size_t>(LAYER_NAME_MAX)) rc = ERR_NAMETOOLONG;
      if (rc == 0 && name_taken(pic, s.name, nullptr)) rc = ERR_NAMEUSED;
      if (rc == 0 && (layer->name = strdup(s.name)) == nullptr) rc = ERR_MEM;
      // The layer is not linked or counted yet, so freeing its records and the layer itself undoes
      // everything.
      if (rc != 0) {
        free_records(L, layer);
        std::free(layer);
        return rc;
      }
    }
    if (s.hidden != 0) flags |= LAYER_NEW_HIDDEN;
    if (s.insertpos > 0) {
      const int32_t n = layer_count(pic);
      // The limited position is written back into the caller's style, so the caller sees where the
      // layer went: with 3 layers, 9 becomes 4. A style position also overrides the insert_pos
      // argument.
      if (s.insertpos > n + 1) style->insertpos = n + 1;
      insert_pos = style->insertpos;
    }
  }
  // Step 4: hidden, and deferred while the shown picture is selected.
  layer->hidden = (flags & LAYER_NEW_HIDDEN) != 0 ? 1 : 0;
  // Applies only to a visible layer added while the display's output goes to the very picture it
  // is showing.
  layer->deferred =
      layer->hidden == 0 && display != nullptr && display->target_type == BGPIC_TYPE && pic == display->bgpic ? 1 : 0;
  // Step 5.
  // Pen mode only makes sense on a picture with a palette.
  layer->palettemode = gfx_draw_palette_mode() == kPaletteModeRemap || pic->palette == nullptr ? kPaletteModeRemap : 0;
  layer->drawpen = gfx_draw_pen();
  layer->dithermode = gfx_state().dither_mode;
  // A replacement takes its clip region from the old layer further down instead.
  if ((flags & LAYER_NEW_REPLACE) == 0) p->clipregion = pic->clip;
  // Step 6: the anchor.
  if (options != nullptr) {
    layer->options = *options;
  } else {
    gfx_default_display_options(&layer->options);
  }
  layer->anchorx = layer->options.anchorx;
  layer->anchory = layer->options.anchory;
  if (type != LAYER_LINE) {
    // The anchor is a fraction of the size: x 100, width 50 and anchorx 0.5 give a left edge of
    // 75. Fractions are cut off, so a width of 51 also subtracts 25. Lines keep their given point.
    p->anchor_left = p->left = x - static_cast<int32_t>(layer->anchorx * width);
    p->anchor_top = p->top = y - static_cast<int32_t>(layer->anchory * height);
  }
  // Step 7.
  layer->type = type;
  if (ref != nullptr) layer->object = layer->source = *ref;
  // Step 8: the link. On top unless a position inside the stack is asked
  // for: only then is the stack walked.
  qvList *stack = layer_stack(pic);
  // Position 3 means directly above the current second layer. A position of 0 or one too far up
  // finds nothing here, and the layer goes on top.
  qvLayer *below = insert_pos >= 2 ? layer_get_nth(pic, insert_pos - 1) : nullptr;
  if (insert_pos == 1) {
    rt_list_add_head(stack, &layer->node);
  } else if (below != nullptr) {
    rt_list_insert(stack, &layer->node, &below->node);
  } else {
    rt_list_add_tail(stack, &layer->node);
  }
  ++pic->layer_count;
  // Step 9: a replacement takes over the old layer's ties.
  if ((flags & LAYER_NEW_REPLACE) != 0) {
    // The old layer is expected directly above the new one, so a caller that replaces must pass
    // the old layer's own position as insert_pos.
    qvLayer *old = layer_next(layer);
    if (old != nullptr) {
      layer->button = old->button;
      // Ownership moves, so the old pointers are cleared; otherwise removing the old layer below
      // would free user data that the new one now holds.
      old->button = nullptr;
      layer->nocliptransform = old->nocliptransform;
      layer->userdata = old->userdata;
      old->userdata = nullptr;
      layer->palettemode = old->palettemode;
      layer->drawpen = old->drawpen;
      layer->dithermode = old->dithermode;
      p->clipregion = old->base->clipregion;
      if ((flags & LAYER_NEW_KEEP_POSITION) != 0) {
        p->x = old->base->x;
        p->y = old->base->y;
        p->left = old->base->left;
        p->top = old->base->top;
        p->anchor_left = old->base->anchor_left;
        p->anchor_top = old->base->anchor_top;
      }
      if ((flags & LAYER_NEW_KEEP_FILTERS) != 0) {
        std::memcpy(layer->filters, old->filters, sizeof layer->filters);
        layer->geometry_filter = old->geometry_filter;
        layer->color_filter = old->color_filter;
      }
      layer_remove(L, old, true, nullptr, nullptr, false);
    }
  }
  // Step 10: the transformed placements.
  const bool scaled = (flags & LAYER_NEW_SCALED) != 0 && layer_display_scales(layer);
  // An identity matrix still needs the transform when the display itself scales its layers.
  if (!gfx_matrix_is_identity(layer->options.matrix) || scaled) {
    if (int32_t rc = layer_transform(L, layer, LAYER_XF_IMAGES)) {
      // The box index has not heard of this layer yet, so only the link, the count and the memory
      // need undoing.
      rt_list_remove(&layer->node);
      --pic->layer_count;
      free_records(L, layer);
      std::free(layer);
      return rc;
    }
  }
  // Step 11: the redraw. A layer on top joins the box index; one inside
  // the stack moves the order of those above it, which the index cannot
  // follow.
  const bool top = layer_next(layer) == nullptr;
  if (top) {
    layer_index_added(pic, layer);
  } else {
    layer_index_invalidate();
  }
  if ((flags & LAYER_NEW_REPLACE) == 0 && layer->hidden == 0) {
    // A plain visible layer on top gets no refresh here. One with effects, with a scaled placement
    // or with others above it needs its area composed again.
    const bool effects = layer->color_filter != 0 || layer->geometry_filter != 0 || layer->transparency != 0 ||
                         layer->shadow.shadow != 0 || layer->border.border != 0 ||
                         ((flags & LAYER_NEW_SCALED) != 0 && layer->shown != layer->base);
    // A deferred layer only queues its box for the end of the selection.
    if (!top || effects || layer->deferred != 0) layer_refresh(L, layer, false);
  }
  if (out != nullptr) *out = layer;
  return 0;
}

int32_t layer_remove(qvVmState *L, qvLayer *layer, bool no_redraw, int32_t *bounds, qvBoxList *boxes, bool stop_video) {
  int32_t bx = 0, by = 0, bw = 0, bh = 0;
  // The bounds come from the shown placement, so they must be taken before the records are freed.
  // They are skipped when neither the caller nor a redraw wants them.
  if (bounds != nullptr || !no_redraw) layer_get_bounds(L, layer, layer->shown, &bx, &by, &bw, &bh);
  if (bounds != nullptr) {
    bounds[0] = bx;
    bounds[1] = by;
    bounds[2] = bw;
    bounds[3] = bh;
  }
  if (!no_redraw) {
    const uint32_t type = layer->type;
    // The layer stays linked during the redraw but carries the type of an empty one. The real type
    // is put back because the video check and the collector lookup below depend on it.
    layer->type = LAYER_NOOBJECT;
    if (boxes != nullptr) {
      // With a box list the area is only queued, so a caller removing several layers can redraw
      // them together.
      box_list_add(boxes, bx, by, bw, bh, true);
    } else {
      layer_refresh_tracked_rect(L, bx, by, bw, bh);
    }
    layer->type = type;
  }
  if (stop_video && layer->type == LAYER_VIDEO) layer_services().stop_video(L, layer);
  layer_index_removed(layer);
  // Read now, because the layer is gone by the time the collectors run.
  const int32_t kinds = collect_kinds_of(layer->type);
  free_records(L, layer);
  // Finds the picture that owns the layer by searching the stacks, so the node must still be
  // linked here. Unlinking first would leave the picture's count too high.
  bgpic_for_each_picture([&](qvBGPic *pic) {
    for (const qvLayer &l : layer_walk(pic))
      if (&l == layer) {
        --pic->layer_count;
        return true;
      }
    return false;
  });
  rt_list_remove(&layer->node);
  std::free(layer);
  if (kinds != 0) layer_collect_sources(L, kinds);
  return 0;
}

void layer_free_all(qvVmState *L, qvBGPic *pic, bool collect, bool delete_buttons) {
  (void)delete_buttons;  // buttons go with their own library
  if (pic == nullptr || pic->layers.head == nullptr) return;
  // One invalidation covers the whole stack, instead of an index update for each layer freed.
  layer_index_invalidate();
  // The head is fetched anew each round because the previous one has just been freed.
  while (qvLayer *layer = layer_first(pic)) {
    free_records(L, layer);
    rt_list_remove(&layer->node);
    std::free(layer);
  }
  pic->layer_count = 0;
  if (collect) layer_collect_sources(L, LAYER_COLLECT_ALL);
}

qvLayer *layer_get_nth(const qvBGPic *pic, int32_t n) {
  if (n < 1) return nullptr;
  // Counts n down while walking up from the bottom, so a position past the top falls out of the
  // loop and gives null.
  for (qvLayer &l : layer_walk(pic))
    if (--n == 0) return &l;
  return nullptr;
}

// Only names are compared, not groups. Since positions start at 1, 0 can stand for not found.
int32_t layer_find_by_name(const qvBGPic *pic, const char *name) {
  int32_t i = 1;
  for (const qvLayer &l : layer_walk(pic)) {
    if (l.name != nullptr && rt_stricmp(l.name, name) == 0) return i;
    ++i;
  }
  return 0;
}

int32_t layer_arg_to_index(qvVmState *L, int idx, const qvBGPic *pic) {
  const int type = vm_type_of(L, idx);
  // A number is passed on without a range check, so the caller has to test it against the stack.
  // Only a name is looked up here.
  if (type == VM_TNUMBER) return vm_double_to_int32(vm_to_number(L, idx));
  if (type != VM_TSTRING) {
    rt_set_error_arg(idx);
    vm_raise_error(L, ERR_STRORNUM);
    return 0;
  }
  const char *name = vm_to_string(L, idx);
  const int32_t position = layer_find_by_name(pic, name);
  if (position == 0) {
    rt_set_error_name(name);
    vm_raise_error(L, ERR_FINDLAYER);
  }
  return position;
}

int32_t layer_count(const qvBGPic *pic) {
  int32_t n = 0;
  for ([[maybe_unused]] const qvLayer &l : layer_walk(pic)) ++n;
  return n;
}

// Searches the output picture only; a layer in another picture's stack gives -1, not 0.
int32_t layer_index_of(const qvLayer *layer) {
  int32_t i = 1;
  for (const qvLayer &l : layer_walk(disp_globals().output)) {
    if (&l == layer) return i;
    ++i;
  }
  return -1;
}

// Returns 1 when the layer was relinked and 0 when it already stood at the requested place.
// Position 0, or one above the count, means the top.
int32_t layer_move_in_stack(qvLayer *layer, int32_t position) {
  // The stack order of the box index goes with any relink.
  layer_index_invalidate();
  // The stack the layer is in: walk back to the list header.
  qvListNode *node = &layer->node;
  while (node->prev != nullptr) node = node->prev;
  // The walk ends on the header itself: seen as a node, its prev field is the null end marker.
  // This finds the stack without knowing the picture.
  auto *stack = reinterpret_cast<qvList *>(node);
  qvLayer *first = from_node(stack->head);
  qvLayer *last = stack->tail_pred != reinterpret_cast<qvListNode *>(stack) ? from_node(stack->tail_pred) : nullptr;
  if (position == 1) {
    if (first == layer) return 0;
    rt_list_remove(&layer->node);
    rt_list_add_head(stack, &layer->node);
    return 1;
  }
  int32_t count = 0, own = 0;
  for (const qvLayer &l : qvLayerRange(first)) {
    ++count;
    if (&l == layer) own = count;
  }
  if (position == 0 || position > count) {
    if (last == layer) return 0;
    rt_list_remove(&layer->node);
    rt_list_add_tail(stack, &layer->node);
    return 1;
  }
  if (position == own) return 0;
  // The target is located while the layer is still linked, so positions refer to the order before
  // the move.
  qvLayer *at = first;
  for (int32_t i = 1; i < position; ++i) at = layer_next(at);
  rt_list_remove(&layer->node);
  // Removing the layer shifts those above it down by one, so the side depends on the direction. In
  // A B C D, moving A to 3 puts it after C and gives B C A D; moving D to 2 puts it before B and
  // gives A D B C.
  if (own < position) {
    rt_list_insert(stack, &layer->node, &at->node);
  } else {
    rt_list_insert(stack, &layer->node, at->node.prev);
  }
  return 1;
}

// Copies the look only; name, group, object and placement stay with the target. The two filter
// flags summarise the filter slots, so they must travel together with them.
void layer_copy_style(qvLayer *to, const qvLayer *from) {
  to->hidden = from->hidden;
  to->transparency = from->transparency;
  to->shadow = from->shadow;
  to->fx_shadow_level = from->fx_shadow_level;
  to->border = from->border;
  to->fx_border_level = from->fx_border_level;
  to->geometry_filter = from->geometry_filter;
  to->color_filter = from->color_filter;
  to->palettemode = from->palettemode;
  to->drawpen = from->drawpen;
  to->dithermode = from->dithermode;
  std::memcpy(to->filters, from->filters, sizeof to->filters);
}

void layer_place_at(qvLayer *layer, qvLayerExtra *p, int32_t x, int32_t y) {
  // The anchor offset uses the base size, not the transformed one. The 64-bit arithmetic with
  // clamping keeps extreme coordinates from overflowing.
  const int32_t anchor_left = layer_clamp32(x - int64_t{static_cast<int32_t>(layer->base->width * layer->anchorx)});
  const int32_t anchor_top = layer_clamp32(y - int64_t{static_cast<int32_t>(layer->base->height * layer->anchory)});
  // Moves the box by the change of the anchor corner, so a transformed box keeps its offset. With
  // a base width of 100, anchorx 0.5, anchor_left 50 and left 40, a move to x 130 gives
  // anchor_left 80 and left 70.
  p->left = layer_clamp32(int64_t{p->left} + anchor_left - p->anchor_left);
  p->top = layer_clamp32(int64_t{p->top} + anchor_top - p->anchor_top);
  p->anchor_left = anchor_left;
  p->anchor_top = anchor_top;
  p->x = x;
  p->y = y;
  // The index has to learn of the new box after the coordinates are final.
  layer_index_update(layer);
}

int32_t layer_set_group(qvLayer *layer, const char *group) {
  if (std::strlen(group) >= static_cast<size_t>(LAYER_GROUP_SIZE)) return ERR_NAMETOOLONG;
  std::strcpy(layer->group, group);
  return 0;
}

int32_t layer_detach_object(qvVmState *L, qvLayer *layer, uint32_t kind, void *object, int32_t detached,
                            qvLayerCopyFn copy) {
  // A detached object that no other layer uses is left with this layer, which saves the copy. In
  // the other cases the layer gets its own copy, and a failed copy leaves its reference unchanged.
  if (detached != 0 && !bgpic_layers_find_object(kind, layer->object, layer, nullptr, nullptr)) return 0;
  void *made = nullptr;
  if (int32_t rc = copy(L, object, qvObjectRef{0, reinterpret_cast<void *>(1)}, 1, &made)) return rc;
  layer->object = qvObjectRef{0, made};
  return 0;
}

void layer_set_collector(int32_t kind, qvLayerCollectFn collect) {
  // The kind must be exactly one of the single bits; a combination matches no slot and registers
  // nothing.
  for (int i = 0; i < kCollectKinds; ++i)
    if (kind == (1 << i)) collectors[i] = collect;
}

void layer_collect_sources(qvVmState *L, int32_t kinds) {
  for (int i = 0; i < kCollectKinds; ++i)
    if ((kinds & (1 << i)) != 0 && collectors[i] != nullptr) collectors[i](L);
  // Detached pictures are collected after the registered kinds, and detached clip regions are
  // freed last on every call, whatever kinds were asked for.
  if ((kinds & LAYER_COLLECT_BGPICS) != 0) bgpic_collect_detached();
  layer_services().free_detached_clip_regions();
}

void layer_notify_async(int32_t op, void *layer) { disp_notify_async_draws(op, layer); }

int32_t layer_enable(qvDisplay *display) {
  // Asking for layers that are already on succeeds before the other conditions are looked at.
  // Otherwise running async draws, a double buffer, a redirected output or sprites on the picture
  // each refuse the switch.
  if (display->layers_on != 0) return 0;
  if (disp_display_has_async_draws(display)) return ERR_LAYERSWITCH;
  if (display->dbuf_on != 0 || display->dbuf_suspended != 0) return ERR_ENDDOUBLEBUFFER;
  if (display->target_type != DISPLAY_TYPE) return ERR_LAYERSON;
  if (display->bgpic != nullptr && display->bgpic->sprites != nullptr) return ERR_NOSPRITES;
  display->layers_on = 1;
  return 0;
}

int32_t layer_disable(qvDisplay *display) {
  if (disp_display_has_async_draws(display)) return ERR_LAYERSWITCH;
  if (display->target_type != DISPLAY_TYPE) return ERR_LAYERSON;
  if (display->scale_flags.layerscale != 0) return ERR_NODISLAYERS;
  // Videos are stopped while layers are still on; the layers themselves stay in the picture's
  // stack.
  for (qvLayer &l : layer_walk(display->bgpic))
    if (l.type == LAYER_VIDEO) layer_services().stop_video(rt_main_state(), &l);
  display->layers_on = 0;
  return 0;
}

bool layer_matches(const qvLayer *l, uint32_t type, qvObjectRef ref) {
  // A brush also matches layers showing part of it. For the other types, an empty layer that still
  // carries the same reference counts as a match too.
  const bool kind = l->type == type || (type == LAYER_BRUSH && l->type == LAYER_BRUSHPART) ||
                    (type != LAYER_BRUSH && l->type == LAYER_NOOBJECT);
  return kind && l->object.id == ref.id && l->object.handle == ref.handle;
}

bool bgpic_layers_find_object(uint32_t type, qvObjectRef ref, const qvLayer *skip, qvBGPic **out_pic,
                              qvLayer **out_layer) {
  // Returning true from the callback ends the search at the first match. The out pointers are
  // written only then, so they keep their old values when nothing is found.
  return bgpic_for_each_picture([&](qvBGPic *pic) {
    for (qvLayer &l : layer_walk(pic)) {
      if (&l == skip || !layer_matches(&l, type, ref)) continue;
      if (out_pic != nullptr) *out_pic = pic;
      if (out_layer != nullptr) *out_layer = &l;
      return true;
    }
    return false;
  });
}

bool bgpic_layers_retarget_object(uint32_t type, qvObjectRef ref, void *to) {
  bool any = false;
  bgpic_for_each_picture([&](qvBGPic *pic) {
    for (qvLayer &l : layer_walk(pic)) {
      if (!layer_matches(&l, type, ref)) continue;
      l.object = qvObjectRef{0, to};
      any = true;
    }
    // Returning false keeps the walk going, because layers in several pictures can share the
    // object.
    return false;
  });
  return any;
}

int32_t bgpic_layers_copy_on_write_object(qvVmState *L, uint32_t type, qvObjectRef ref, qvLayerCopyFn copy,
                                          void *object, void **out) {
  *out = nullptr;
  // The copy is only made when some layer shows the object; otherwise out stays null and the
  // caller can tell that nothing was split off.
  if (!bgpic_layers_find_object(type, ref, nullptr, nullptr, nullptr)) return 0;
  void *made = nullptr;
  // A failed copy returns before any layer is retargeted, so they all keep showing the original.
  if (int32_t rc = copy(L, object, qvObjectRef{0, reinterpret_cast<void *>(1)}, 1, &made)) return rc;
  bgpic_layers_retarget_object(type, ref, made);
  *out = made;
  return 0;
}

void layer_move_bounds(qvVmState *L, qvLayer *layer, qvLayerMoveEntry *entry) {
  const qvBGPic *pic = disp_globals().output;
  int32_t x = 0, y = 0, w = 0, h = 0;
  layer_get_bounds(L, layer, layer->shown, &x, &y, &w, &h);
  const int32_t shown_width = pic != nullptr && pic->shown != nullptr ? pic->shown->width : 0;
  const int32_t shown_height = pic != nullptr && pic->shown != nullptr ? pic->shown->height : 0;
  // Tests whether the box overlaps the shown picture at all: with a width of 320, a layer at x 320
  // has no box, nor does one at x -10 that is 10 wide.
  entry->has_box = x + w > 0 && x < shown_width && y + h > 0 && y < shown_height ? 1 : 0;
  // The corners are inclusive, so x 10 with a width of 5 ends at 14. The box is not cut to the
  // picture's edges.
  if (entry->has_box != 0) entry->box = qvBox{x, y, x + w - 1, y + h - 1};
  entry->done = 1;
}

int32_t layer_count_output(void) { return output_layer_count(); }

void layer_reset(void) {
  layer_index_reset();
  // After this, layer_collect_sources skips the empty slots until collectors are registered again.
  for (auto &c : collectors) c = nullptr;
}
