// Background pictures: the list, lookup, insertion, copying, commits and
// the free paths with detachment.
#include "display/pictures/bgpic.h"
#include "display/pictures/screen_sprite.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "display/events/event.h"
#include "display/events/event_buttons.h"
#include "display/layers/layer.h"
#include "display/pictures/bgpic_scale.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/bitmap.h"
#include "plugins/image_source.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/registry.h"

namespace {

// Keeps the list of background pictures and manages what each one owns. A picture has a base, a
// sized and a shown image set, which may be one and the same pointer, so code that frees or
// replaces a set compares pointers first. Records are made by bgpic_new and join the list through
// bgpic_insert. Freeing a picture still in use by a display or layer only detaches it, and
// bgpic_collect_detached removes it later. Pictures may also be created without pixels, which
// bgpic_render_fill supplies on demand.
void give_back_source(void *source) { plugin_image_release(static_cast<qvImageSource *>(source)); }

// Declared ahead because the list type below takes it as a template argument.
int32_t free_listed(qvVmState *L, qvBGPic *pic);

struct qvBGPicState {
  qvObjectListOf<qvBGPic, free_listed> list;
};
qvBGPicState state;

// Frees the sized set unless it is the base set, and the shown set unless
// it is the base or the sized set: the sets share by pointer.
void free_scaled(qvBGPic *pic) {
  // The shown set is tested while the sized pointer is still valid. When both are the same
  // separate set, this line skips it and the next frees it, so it is freed once.
  if (pic->shown != nullptr && pic->shown != pic->base && pic->shown != pic->sized) bgpic_free_version(pic->shown);
  if (pic->sized != nullptr && pic->sized != pic->base) bgpic_free_version(pic->sized);
  pic->shown = pic->sized = pic->base;
}

bool shown_by_display(const qvBGPic *pic) { return disp_shows_bgpic(pic); }

int32_t free_listed(qvVmState *, qvBGPic *pic) {
  bgpic_free_record(pic);
  return 0;
}

// Copies row by row because the two bitmaps may have different row lengths, taking the shorter:
// rows of 320 and 336 bytes copy 320 each. False means that one of the locks failed.
bool copy_plane(qvBitmap *from, qvBitmap *to, int height) {
  uint8_t *src = nullptr, *dst = nullptr;
  int src_row = 0, dst_row = 0;
  intptr_t a = bmp_lock_plane(from, &src, &src_row, false);
  if (a == 0) return false;
  intptr_t b = bmp_lock_plane(to, &dst, &dst_row, true);
  if (b != 0)
    for (int y = 0; y < height; ++y)
      std::memcpy(dst + static_cast<size_t>(y) * dst_row, src + static_cast<size_t>(y) * src_row,
                  static_cast<size_t>(src_row < dst_row ? src_row : dst_row));
  // The source lock is held even when locking the target failed, so it is released on both paths.
  if (b != 0) bmp_unlock_plane(b);
  bmp_unlock_plane(a);
  return b != 0;
}

// Gives the copy bitmaps of its own, so either set can be freed without the other. *out is written
// only on success; a half-built set is freed here.
int32_t copy_set(const qvImage *from, qvImage **out) {
  auto *set = new (std::nothrow) qvImage{};
  if (set == nullptr) return ERR_MEM;
  set->width = from->width;
  set->height = from->height;
  if (from->rgb != nullptr) {
    set->rgb = bmp_alloc_rgb(from->width, from->height, 0, nullptr);
    if (set->rgb == nullptr) {
      bgpic_free_version(set);
      return ERR_BITMAP;
    }
    bmp_blit(from->rgb, 0, 0, set->rgb, 0, 0, from->width, from->height);
  }
  if (from->pixels != nullptr) {
    set->pixels = bmp_alloc_palette(from->width, from->height, 0);
    if (set->pixels == nullptr || !copy_plane(from->pixels, set->pixels, from->height)) {
      bgpic_free_version(set);
      return ERR_ALLOCCHUNKY;
    }
  }
  *out = set;
  return 0;
}

// Renames the record to id 0 with its own address as handle. That key is unique and frees the old
// id for a new picture, while the record stays in the list.
void detach(qvBGPic *pic) {
  state.list.rename(pic, qvObjectRef{0, pic});
  pic->detached = 1;
}

}  // namespace

// On success the version owns both bitmaps, and bgpic_free_version frees them with it. On null
// they still belong to the caller.
qvImage *bgpic_new_version(qvBitmap *rgb, qvBitmap *pixels, int32_t width, int32_t height) {
  auto *version = new (std::nothrow) qvImage{};
  if (version == nullptr) return nullptr;
  version->rgb = rgb;
  version->pixels = pixels;
  version->width = width;
  version->height = height;
  return version;
}

// img_free releases what the set holds and delete the structure itself, which was made with new.
void bgpic_free_version(qvImage *version) {
  img_free(version);
  delete version;
}

qvBGPic **bgpic_list_head(void) { return state.list.head(); }
bool bgpic_is_shown(const qvBGPic *pic) { return shown_by_display(pic); }
qvBGPic *bgpic_first(void) { return state.list.first(); }
void bgpic_reset(void) {
  state = qvBGPicState{};
  sprite_index_reset();
}

// Id and handle must both match. Detached pictures are passed over unless the flags ask for them.
// A request to modify fails on a locked picture and, unless BGPIC_GET_NO_COPY is set, first gives
// layers that use the picture their own copy.
int32_t bgpic_get(qvObjectRef ref, int32_t flags, qvBGPic **out) {
  *out = nullptr;
  for (qvBGPic &pic : state.list) {
    if (pic.header.handle != ref.handle || pic.header.id != ref.id) continue;
    if (pic.detached != 0 && (flags & BGPIC_GET_DETACHED) == 0) continue;
    if ((flags & BGPIC_GET_MODIFY) != 0) {
      if (pic.locked != 0) return ERR_LOCKEDOBJ;
      // This may append a picture to the list being walked, but the function returns straight
      // afterwards, so the loop does not go on over the changed list.
      if ((flags & BGPIC_GET_NO_COPY) == 0)
        if (int32_t rc = bgpic_layers_copy_on_write(&pic)) return rc;
    }
    *out = &pic;
    return 0;
  }
  // A picture looked up by handle has no number worth reporting, so it gets a different error and
  // no recorded argument.
  if (ref.handle != nullptr) return ERR_FINDARRAY;
  rt_set_error_arg(ref.id);
  return ERR_FINDBGPIC;
}

int32_t bgpic_new(qvBitmap *rgb, qvBitmap *pixels, int32_t width, int32_t height, qvBGPic **out) {
  auto *pic = static_cast<qvBGPic *>(std::calloc(1, sizeof(qvBGPic)));
  qvImage *set = bgpic_new_version(rgb, pixels, width, height);
  if (pic == nullptr || set == nullptr) {
    // Either allocation may have failed, and both calls accept null. The set goes by plain delete,
    // not bgpic_free_version, so the bitmaps stay with the caller on error.
    std::free(pic);
    delete set;
    return ERR_MEM;
  }
  pic->header.type = BGPIC_TYPE;
  // All three names start on one set; sized and shown part from base only when scaling gives them
  // sets of their own.
  pic->base = pic->sized = pic->shown = set;
  pic->depth = pixels != nullptr ? 8 : 24;
  // Needed because zeroed memory would make pen 0 transparent; -1 stands for no transparent pen.
  pic->transparent_pen = -1;
  *out = pic;
  return 0;
}

// Replaces an existing picture of the same id. A missing one is no error, but a selected or locked
// one stops the insertion, and the new picture then stays with the caller.
int32_t bgpic_insert(qvVmState *L, qvBGPic *pic, int32_t id, bool nil) {
  if (!nil)
    if (int32_t rc = bgpic_free_by_id(L, qvObjectRef{id, nullptr}, false)) return rc;
  rt_list_init(&pic->header, BGPIC_TYPE, id, nil);
  state.list.append(pic);
  return 0;
}

int32_t bgpic_copy(const qvBGPic *from, qvBGPic **out) {
  qvImage *base = nullptr;
  if (int32_t rc = copy_set(from->base, &base)) return rc;
  qvBGPic *copy = nullptr;
  if (int32_t rc = bgpic_new(nullptr, nullptr, 0, 0, &copy)) {
    bgpic_free_version(base);
    return rc;
  }
  // Drops the empty set that bgpic_new made; it holds no bitmaps, so deleting the structure is
  // enough.
  delete copy->base;
  copy->base = copy->sized = copy->shown = base;
  copy->depth = from->depth;
  copy->transparent_pen = from->transparent_pen;
  copy->has_transparency = from->has_transparency;
  copy->fill_color = from->fill_color;
  copy->vector = from->vector;
  // From here each step runs only while rc is 0, so one clean-up at the end serves all failures.
  // Until a set is copied its pointer still equals base, which lets bgpic_free_record handle a
  // half-made copy.
  int32_t rc = bgpic_fill_copy(from->fill, &copy->fill);
  if (rc == 0 && from->sized != from->base) rc = copy_set(from->sized, &copy->sized);
  if (rc == 0 && from->shown != from->base && from->shown != from->sized) {
    rc = copy_set(from->shown, &copy->shown);
  } else if (rc == 0) {
    // Repeats the sharing of the original: if its shown set was its sized set, the copy's shown
    // set is the copy's sized set, not a third one.
    copy->shown = from->shown == from->base ? copy->base : copy->sized;
  }
  if (rc == 0 && from->palette != nullptr) {
    copy->palette = static_cast<uint32_t *>(std::malloc(256 * sizeof(uint32_t)));
    if (copy->palette == nullptr)
      rc = ERR_MEM;
    else
      std::memcpy(copy->palette, from->palette, 256 * sizeof(uint32_t));
  }
  if (rc != 0) {
    bgpic_free_record(copy);
    return rc;
  }
  *out = copy;
  return 0;
}

int32_t bgpic_free(qvVmState *L, qvBGPic *pic) {
  // The display keeps showing a picture the script freed; only the
  // script's name for it goes away.
  if (shown_by_display(pic) || bgpic_layers_retarget(pic, nullptr) > 0) {
    // The record lives on under its new key until bgpic_collect_detached finds that no display
    // shows it and no layer refers to it.
    detach(pic);
    return 0;
  }
  return state.list.free(L, pic);
}

// With `report` off a missing picture counts as success, but a locked or selected one is still an
// error. No copy is made for layers, since bgpic_free can leave them the picture itself.
int32_t bgpic_free_by_id(qvVmState *L, qvObjectRef ref, bool report) {
  if (bgpic_is_selected(ref)) return ERR_MODIFYABGPIC;
  qvBGPic *pic = nullptr;
  if (int32_t rc = bgpic_get(ref, BGPIC_GET_MODIFY | BGPIC_GET_NO_COPY, &pic))
    return report || rc == ERR_LOCKEDOBJ ? rc : 0;
  return bgpic_free(L, pic);
}

void bgpic_free_record(qvBGPic *pic) {
  if (pic == nullptr) return;
  // The queued events of its buttons go with it, and its layers, buttons
  // and on-screen sprites.
  evt_purge_picture(nullptr, pic);
  layer_free_all(nullptr, pic, false, false);
  sprite_free_screen_list(pic);
  evt_free_buttons(nullptr, pic);
  // Must come before base is freed, because it compares against that pointer. Afterwards all three
  // names equal base, so the next line frees the last set once.
  free_scaled(pic);
  if (pic->base != nullptr) bgpic_free_version(pic->base);
  plugin_image_release(pic->image_source);
  bgpic_fill_free(&pic->fill);
  std::free(pic->palette);
  std::free(pic);
}

// Creates a picture whose bitmap is rendered later. With a source, a pixel buffer in the colour
// exists at once and can be changed before rendering; without one only the colour is kept.
int32_t bgpic_new_deferred(int32_t width, int32_t height, uint32_t color, bool with_source, qvBGPic **out) {
  qvImageSource *source = nullptr;
  if (with_source) {
    source = plugin_image_new(width, height);
    if (source == nullptr) return ERR_MEM;
    uint32_t *pixels = plugin_image_pixels(source);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The mask drops the top byte: 0xFF102030 is stored as 0x102030.
    for (size_t i = 0; i < count; ++i) pixels[i] = color & 0xFFFFFFu;
  }
  if (int32_t rc = bgpic_new(nullptr, nullptr, width, height, out)) {
    // The source is not yet attached to a picture, so it has to be released here.
    plugin_image_release(source);
    return rc;
  }
  (*out)->image_source = source;
  (*out)->deferred = 1;
  (*out)->fill_color = color;
  return 0;
}

int32_t bgpic_render_fill(qvBGPic *pic) {
  qvImage *base = pic->base;
  if (qvImageSource *source = pic->image_source; source != nullptr) {
    // Without a transparent pen the rendered fill is a plain copy of the
    // pixels: a source nothing else holds lends them to the bitmap instead
    // (a display's first picture is a megabyte and more).
    qvBitmap *rgb = nullptr;
    // Lending needs a source with no other holder, because the bitmap then uses its memory
    // directly. If lending is ruled out or fails, rgb stays null and the copying path below runs.
    if (pic->transparent_pen == -1 && source->references == 1 && gfx_adapter() == nullptr)
      rgb = bmp_lend_rgb(plugin_image_pixels(source), base->width, base->height, base->width, give_back_source, source);
    if (rgb == nullptr) {
      if (int32_t rc = bgpic_render_fill(plugin_image_pixels(source), &pic->fill, pic->transparent_pen, base->width,
                                         base->height, base->width, &rgb, nullptr, nullptr, nullptr))
        return rc;
      // Only the copying path releases the source here. A lent source must live as long as the
      // bitmap, which was given give_back_source to release it.
      plugin_image_release(source);
    }
    // The old bitmap goes only after the new one exists, so an error above leaves the picture as
    // it was and still deferred.
    if (base->rgb != nullptr) bmp_free_rgb(base->rgb);
    base->rgb = rgb;
    pic->image_source = nullptr;
  } else if (pic->deferred != 0 && base->rgb == nullptr && base->pixels == nullptr) {
    // A picture of one colour gets its pixels only now: a display's picture
    // is a megabyte and more, and the start should not write it twice.
    qvBitmap *rgb = bmp_alloc_rgb(base->width, base->height, 0, nullptr);
    if (rgb == nullptr) return ERR_BITMAP;
    bmp_fill_rect(rgb, 0, 0, base->width, base->height, pic->fill_color & 0xFFFFFFu);
    base->rgb = rgb;
  }
  pic->deferred = 0;
  return 0;
}

// Stops at the first error. Pictures rendered before it stay rendered, and the rest keep their
// deferred mark, so a later call takes them up again.
int32_t bgpic_render_deferred(void) {
  for (qvBGPic &pic : state.list)
    if (pic.deferred != 0)
      if (int32_t rc = bgpic_render_fill(&pic)) return rc;
  return 0;
}

// Rebuilds the scaled sets from base at their present sizes after base has changed. With a base of
// 640x480 and one set of 1280x960 that is both sized and shown, that set is built once and both
// names move to it.
int32_t bgpic_commit_base(qvBGPic *pic) {
  // Worked out before anything changes, because the comparison with sized would mean something
  // else once sized is replaced.
  const bool shown_separate = pic->shown != pic->base && pic->shown != pic->sized;
  if (pic->sized != pic->base) {
    qvImage *sized = nullptr;
    if (int32_t rc = bgpic_build_scaled(pic, pic->sized->width, pic->sized->height, false, &sized)) return rc;
    qvImage *old = pic->sized;
    pic->sized = sized;
    // Without this, shown would still point at the set freed on the next line.
    if (pic->shown == old) pic->shown = sized;
    bgpic_free_version(old);
    if (!shown_separate) return 0;
  } else if (!shown_separate) {
    return 0;
  }
  qvImage *shown = nullptr;
  if (int32_t rc = bgpic_build_scaled(pic, pic->shown->width, pic->shown->height, false, &shown)) return rc;
  bgpic_replace_shown(pic, shown);
  return 0;
}

int32_t bgpic_init_record(qvBGPic *pic, int32_t wrap_type, void *wrap_object, int32_t wrap_frame, qvObjectRef ref,
                          int32_t width, int32_t height, int32_t depth, bool clear) {
  // Allocated before the old sets are freed, so running out of memory leaves the record untouched.
  qvImage *set = bgpic_new_version(nullptr, nullptr, width, height);
  if (set == nullptr) return ERR_MEM;
  // Has to come before the record is cleared, which would lose the pointers to the old sets.
  free_scaled(pic);
  if (pic->base != nullptr) bgpic_free_version(pic->base);
  if (clear) *pic = qvBGPic{};
  pic->header.type = BGPIC_TYPE;
  pic->header.id = ref.id;
  pic->header.handle = ref.handle;
  pic->wrap_type = wrap_type;
  pic->wrap_object = wrap_object;
  pic->wrap_frame = wrap_frame;
  pic->base = pic->sized = pic->shown = set;
  pic->depth = depth;
  pic->transparent_pen = -1;
  return 0;
}

// The picture takes over the set, and both sized and shown point to it; a separate shown set is
// freed along with the old sized one.
void bgpic_replace_sized(qvBGPic *pic, qvImage *set) {
  free_scaled(pic);
  pic->sized = pic->shown = set;
}

// Frees the old shown set only when it is separate. Passing base or sized makes the picture show
// that set again; the separate set now shown must not be passed, as it would be freed first.
void bgpic_replace_shown(qvBGPic *pic, qvImage *set) {
  if (pic->shown != nullptr && pic->shown != pic->base && pic->shown != pic->sized) bgpic_free_version(pic->shown);
  pic->shown = set;
}

// With palette pixels the transparent pen alone decides. Otherwise a mask, an alpha channel or the
// picture's own flag is enough.
bool bgpic_has_transparency(const qvBGPic *pic) {
  if (pic->base->pixels != nullptr) return pic->transparent_pen != -1;
  return pic->base->mask != nullptr || pic->base->alpha != nullptr || pic->has_transparency != 0;
}

// Detached pictures are in the same list, so they go too.
void bgpic_free_pictures(qvVmState *L) { state.list.free_all(L); }

// With a null `to` the layers are pointed at `from` itself, so they no longer depend on its id.
// The result is 1 or 0, not a count of layers.
int32_t bgpic_layers_retarget(qvBGPic *from, qvBGPic *to) {
  const qvObjectRef ref{from->header.id, from->header.handle};
  return bgpic_layers_retarget_object(LAYER_BGPICPART, ref, to != nullptr ? to : from) ? 1 : 0;
}

// Lets a script change a picture without changing layers that use it. If layers use picture 1,
// they are moved to a detached copy and picture 1 itself is then free to change; with no such
// layer nothing is copied.
int32_t bgpic_layers_copy_on_write(qvBGPic *pic) {
  const qvObjectRef ref{pic->header.id, pic->header.handle};
  if (!bgpic_layers_find_object(LAYER_BGPICPART, ref, nullptr, nullptr, nullptr)) return 0;
  qvBGPic *copy = nullptr;
  if (int32_t rc = bgpic_copy(pic, &copy)) return rc;
  // The copy needs its own key before the layers are pointed at it: id 0 and its address, the same
  // form that detach gives.
  copy->header.id = 0;
  copy->header.handle = copy;
  copy->detached = 1;
  state.list.append(copy);
  bgpic_layers_retarget_object(LAYER_BGPICPART, ref, copy);
  return 0;
}

void bgpic_collect_detached(void) {
  qvBGPic *pic = state.list.first();
  while (pic != nullptr) {
    // Read before the picture may be freed, since its link goes with it.
    qvBGPic *next = decltype(state.list)::next(pic);
    const qvObjectRef ref{pic->header.id, pic->header.handle};
    if (pic->detached != 0 && !shown_by_display(pic) &&
        !bgpic_layers_find_object(LAYER_BGPICPART, ref, nullptr, nullptr, nullptr))
      state.list.free(nullptr, pic);
    pic = next;
  }
}
