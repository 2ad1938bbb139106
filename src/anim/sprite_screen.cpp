/*
 * Keeps the linked list of sprites and videos shown on a background picture and repaints the
 * display when that list changes. The commands that show, remove or reorder sprites first ask
 * sprite_output_check, then find the entry, change it and have its box redrawn. Sprite entries
 * stand before video entries, and list order is drawing order. Moves only mark rectangles, which a
 * later settle paints, while removing and reordering redraw the box directly. Entries are heap
 * records, and the sprite index must gain and lose them together with the list.
 */
#include <algorithm>
#include <cstdlib>

#include "anim/sprite.h"
#include "display/display_services.h"
#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/pictures/bgpic.h"
#include "display/pictures/screen_sprite.h"
#include "display/window/display.h"
#include "display/window/display_object.h"
#include "display/window/display_refresh.h"
#include "display/window/double_buffer.h"
#include "display/window/picture_walk.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/gfx_state.h"
#include "quorvanta/error_codes.h"

namespace {

// Null when there is no current display or when it has no background picture.
qvBGPic *current_picture() {
  const qvDisplay *d = disp_globals().current;
  return d != nullptr ? d->bgpic : nullptr;
}

// Needs only the four box fields, so it also works for an entry already taken out of the list, as
// long as it is not yet freed.
int32_t redraw(qvVmState *L, const qvScreenSprite &s) {
  return layer_refresh_display_rect(L, s.x, s.y, s.width, s.height, 0);
}

// Unlinks an entry from the list it is in.
void unlink_entry(qvBGPic *pic, qvScreenSprite *entry) {
  // Walks the links rather than the entries, so removing the head needs no case of its own.
  for (qvScreenSprite **at = &pic->sprites; *at != nullptr; at = &(*at)->next)
    if (*at == entry) {
      *at = entry->next;
      entry->next = nullptr;
      return;
    }
}

// The place a sprite entry goes: before the first video entry.
qvScreenSprite **sprite_slot(qvBGPic *pic) {
  // Returns the link to write through, not an entry: the first video's link, or the null link at
  // the end when there are no videos. A new sprite thus comes after the sprites already there.
  qvScreenSprite **at = &pic->sprites;
  while (*at != nullptr && (*at)->sprite != nullptr) at = &(*at)->next;
  return at;
}

// A running transition draws its frames into the display's buffers and
// window on its own: a move made meanwhile is recomposed and shown at once,
// as the transition's next frame expects to find it.
int32_t shown_now_if_needed(qvVmState *L, qvDisplay *d) {
  // Without a transition the marked rectangles simply stay marked until something settles them.
  if (!disp_services()->media.transition_running()) return 0;
  return disp_settle_sprite_rects(L, d);
}

}  // namespace

// The order decides which error wins: ERR_SELECTBG first, then double buffering, then other
// selection errors, and layers last. With no display the answer is 0, so callers must still cope
// with a missing display or picture.
int32_t sprite_output_check(const qvDisplay *d) {
  if (d == nullptr) return 0;
  const int32_t selected = gfx_selected_target_error(d);
  if (selected == ERR_SELECTBG) return selected;
  if (d->dbuf_on != 0) return ERR_ENDDOUBLEBUFFER;
  if (selected != 0) return selected;
  const qvBGPic *out = disp_globals().output;
  if (d->layers_on != 0 || (out != nullptr && out->layer_count > 0)) return ERR_LAYERSOFF;
  return 0;
}

int32_t sprite_find_on_screen(qvObjectRef ref, qvScreenSprite **out, int32_t *position) {
  return sprite_find_screen_entry(current_picture(), ref, out, position);
}

// Adds a sprite entry or, with a null sprite, a video entry. It paints nothing, so the caller has
// to mark or redraw the box. On failure the list is untouched and *out is null.
int32_t sprite_add_screen_instance(qvBGPic *pic, int32_t x, int32_t y, int32_t width, int32_t height, int32_t frame,
                                   qvSprite *sprite, void *video, int32_t marker, qvObjectRef ref,
                                   qvScreenSprite **out) {
  *out = nullptr;
  if (sprite != nullptr) {
    // Frames count from 1 outside and from 0 in the sprite: frame 3 checks index 2, and frame 0
    // checks index 0, matching the 1 stored below.
    const qvAnimFrame *f = sprite_frame(sprite, frame > 0 ? frame - 1 : 0);
    if (f != nullptr && !gfx_check_palette_depth(f->image.palette, f->depth)) return ERR_DEPTHMISMATCH;
  }
  auto *entry = static_cast<qvScreenSprite *>(std::calloc(1, sizeof(qvScreenSprite)));
  if (entry == nullptr) return ERR_MEM;
  // The mask, alpha and dither modes in force at this moment are recorded in the entry.
  const qvGfxState &g = gfx_state();
  *entry = qvScreenSprite{
      nullptr,           ref,          x, y, width, height, frame > 0 ? frame : 1, sprite, video, marker, g.mask_mode,
      g.alpha_intensity, g.dither_mode};
  qvScreenSprite **at = &pic->sprites;
  // A sprite goes in ahead of the first video, a video at the very end. This keeps the order that
  // sprite_slot and the counting in sprite_set_zpos rely on.
  if (sprite != nullptr) {
    at = sprite_slot(pic);
  } else {
    while (*at != nullptr) at = &(*at)->next;
  }
  entry->next = *at;
  *at = entry;
  sprite_index_add(pic, entry);
  *out = entry;
  return 0;
}

// Shows a sprite or moves one already shown, marking the changed area without painting it unless a
// transition runs. Frame 0 means the first frame for a new entry and the next frame for an
// existing one.
int32_t sprite_display_marked(qvVmState *L, qvObjectRef ref, int32_t x, int32_t y, int32_t frame) {
  // Asked once: a move is small work, and everything below keeps the
  // display current.
  qvDisplay *d = disp_globals().current;
  if (int32_t rc = sprite_output_check(d)) return rc;
  qvSprite *sprite = nullptr;
  if (int32_t rc = sprite_get(L, ref, &sprite, 0)) return rc;
  if (frame < 0 || frame > sprite->count) return ERR_ANIMFRAME;
  qvBGPic *pic = d != nullptr ? d->bgpic : nullptr;
  // A missing picture is no error, but a bad reference or frame number has already been reported
  // by now.
  if (pic == nullptr) return 0;
  // Resolved before the lookup, so that the comparison with the entry's stored position below is
  // between final coordinates.
  x = gfx_resolve_x(x, sprite->width, 0, 0);
  y = gfx_resolve_y(y, sprite->height, 0, 0);
  qvScreenSprite *entry = nullptr;
  if (sprite_find_screen_entry(pic, ref, &entry, nullptr) != 0) {
    if (int32_t rc = sprite_add_screen_instance(pic, x, y, sprite->width, sprite->height, frame, sprite, nullptr, 1,
                                                ref, &entry))
      return rc;
    disp_mark_sprite_rect(d, entry->x, entry->y, entry->width, entry->height);
    return shown_now_if_needed(L, d);
  }
  // Wraps after the last frame: with 4 frames, entry frame 2 gives 2 % 4 + 1 = 3, and entry frame
  // 4 gives 4 % 4 + 1 = 1.
  const int32_t shown = frame == 0 ? entry->frame % sprite->count + 1 : frame;
  if (shown == entry->frame && x == entry->x && y == entry->y) return 0;
  // Checked before the entry changes, so a depth mismatch leaves the old frame and position in
  // place.
  const qvAnimFrame *f = sprite_frame(sprite, shown - 1);
  if (f != nullptr && !gfx_check_palette_depth(f->image.palette, f->depth)) return ERR_DEPTHMISMATCH;
  // The old box and the new one: the entry keeps its size.
  const int32_t ox = entry->x, oy = entry->y, w = entry->width, h = entry->height;
  entry->x = x;
  entry->y = y;
  entry->frame = shown;
  // The corners are inclusive, hence the -1. Overlapping boxes are marked as one: a 10x10 sprite
  // moved from (0,0) to (4,2) marks (0,0) with size 14x12.
  if (layer_boxes_overlap(ox, oy, ox + w - 1, oy + h - 1, x, y, x + w - 1, y + h - 1)) {
    const int32_t x1 = std::min(ox, x), y1 = std::min(oy, y);
    const int32_t x2 = std::max(ox, x) + w, y2 = std::max(oy, y) + h;
    disp_mark_sprite_rect(d, x1, y1, x2 - x1, y2 - y1);
    return shown_now_if_needed(L, d);
  }
  // Boxes that lie apart are marked separately, so the area between them is not repainted.
  disp_mark_sprite_rect(d, ox, oy, w, h);
  disp_mark_sprite_rect(d, x, y, w, h);
  return shown_now_if_needed(L, d);
}

// The same move, but everything marked on the current display is painted before returning.
int32_t sprite_display_at(qvVmState *L, qvObjectRef ref, int32_t x, int32_t y, int32_t frame) {
  if (int32_t rc = sprite_display_marked(L, ref, x, y, frame)) return rc;
  qvDisplay *d = disp_globals().current;
  return d != nullptr ? disp_settle_sprite_rects(L, d) : 0;
}

int32_t sprite_remove(qvVmState *L, qvObjectRef ref) {
  if (int32_t rc = sprite_output_check(disp_globals().current)) return rc;
  qvSprite *sprite = nullptr;
  // The sprite itself is not used here; the call is made for its errors, before the list is
  // touched.
  if (int32_t rc = sprite_get(L, ref, &sprite, SPRITEGET_MODIFY)) return rc;
  qvScreenSprite *entry = nullptr;
  if (int32_t rc = sprite_find_on_screen(ref, &entry, nullptr)) return rc;
  unlink_entry(current_picture(), entry);
  sprite_index_remove(current_picture(), entry);
  // After unlinking, so the repaint leaves the sprite out, and before the free, because the box is
  // read from the entry. If the redraw fails, the entry is gone all the same.
  const int32_t rc = redraw(L, *entry);
  std::free(entry);
  return rc;
}

// Removes the sprite entries of the current picture and leaves its videos. With keep, their pixels
// stay visible because nothing is redrawn after the copy.
int32_t sprite_remove_all(qvVmState *L, bool keep) {
  qvDisplay *d = disp_globals().current;
  if (int32_t rc = sprite_output_check(d)) return rc;
  qvBGPic *pic = current_picture();
  if (pic == nullptr || pic->sprites == nullptr) return 0;
  // A separate pass before any change: one locked sprite stops the command with all entries still
  // in place.
  for (const qvScreenSprite *s = pic->sprites; s != nullptr; s = s->next)
    if (s->sprite != nullptr && static_cast<const qvSprite *>(s->sprite)->header.lock_count != 0) return ERR_LOCKEDOBJ;
  if (keep) {
    // The sprites' last look becomes part of the plain background.
    const qvImage *shown = pic->shown;
    if (int32_t rc = layer_refresh_display_rect(L, 0, 0, shown->width, shown->height, 0)) return rc;
    bmp_blit_any(d->pic2.rgb, d->pic2.pixels, 0, 0, d->pic.rgb, d->pic.pixels, 0, 0, shown->width, shown->height);
  }
  int32_t rc = 0;
  for (qvScreenSprite **at = &pic->sprites; *at != nullptr;) {
    qvScreenSprite *s = *at;
    if (s->sprite == nullptr) {
      at = &s->next;
      continue;
    }
    *at = s->next;
    sprite_index_remove(pic, s);
    if (!keep) {
      // A failed redraw does not stop the loop; the remaining sprites are still removed and the
      // last error is returned.
      if (int32_t err = redraw(L, *s)) rc = err;
    }
    std::free(s);
  }
  return rc;
}

int32_t sprite_set_zpos(qvVmState *L, qvObjectRef ref, int32_t position) {
  if (int32_t rc = sprite_output_check(disp_globals().current)) return rc;
  qvScreenSprite *entry = nullptr;
  int32_t now = 0;
  if (int32_t rc = sprite_find_on_screen(ref, &entry, &now)) return rc;
  qvBGPic *pic = current_picture();
  int32_t count = 0;
  // Videos are not counted, so positions run over the sprites only.
  for (const qvScreenSprite *s = pic->sprites; s != nullptr && s->sprite != nullptr; s = s->next) ++count;
  // 1-based in drawing order, 0 the last; past the end is the last too.
  if (position < 0 || (position <= count && (position == 0 ? count : position) == now + 1)) return ERR_WRONGUSAGE;
  const int32_t wanted = position == 0 || position > count ? count : position;
  unlink_entry(pic, entry);
  qvScreenSprite **at = &pic->sprites;
  // Counts in the list without the entry. Moving A of A, B, C to position 2 leaves B, C, steps
  // over B and gives B, A, C. The loop also stops at the first video, so a sprite cannot pass it.
  for (int32_t i = 1; i < wanted && *at != nullptr && (*at)->sprite != nullptr; ++i) at = &(*at)->next;
  entry->next = *at;
  *at = entry;
  return redraw(L, *entry);
}

// Removes one sprite's entries from every picture, or all sprite entries when sprite is null. The
// null case neither settles moves nor redraws.
void sprite_remove_entries_everywhere(qvVmState *L, const qvSprite *sprite) {
  // Moves not yet shown on any display are, while the entries are there:
  // only the current display's boxes are redrawn below.
  if (sprite != nullptr) disp_settle_all_sprite_rects(L);
  const qvBGPic *current = current_picture();
  bgpic_for_each_picture([&](qvBGPic *pic) {
    for (qvScreenSprite **at = &pic->sprites; *at != nullptr;) {
      qvScreenSprite *s = *at;
      // Videos have a null sprite and are skipped in both cases.
      if (s->sprite == nullptr || (sprite != nullptr && s->sprite != sprite)) {
        at = &s->next;
        continue;
      }
      *at = s->next;
      sprite_index_remove(pic, s);
      if (sprite != nullptr && pic == current) redraw(L, *s);
      std::free(s);
    }
    return false;
  });
}
