/*
 * Keeps the program's brushes in one list and makes, finds, copies, frees and restores them.
 * brush_create and brush_copy collect planes in a qvBrushParts, and brush_insert moves these into
 * a list record; if a step fails before that, brush_free_parts cleans up. Lookups pass through
 * admit, which applies the caller's flags and copies a brush for its layers before a change. A
 * brush freed while layers show it stays as a detached record until brush_collect_detached finds
 * it unused. Hardware brushes depend on a display, so their pixels are saved before its bitmaps go
 * and reloaded afterwards.
 */
#include "libs/brush/brush.h"

#include <cstdlib>
#include <cstring>

#include "display/layers/layer.h"
#include "display/pictures/bgpic.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "display/window/display_object.h"
#include "gfx/image/image_scale.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/masks.h"
#include "platform/os/os_thread.h"
#include "platform/x11/x11_bitmap.h"
#include "plugins/image_source.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"

namespace {

int32_t free_record(qvVmState *L, qvBrush *brush) {
  // A brush that goes while it is the drawing target ends the selection,
  // so that no target field points into it.
  if (brush_is_selected(qvObjectRef{brush->header.id, brush->header.handle}))
    bgpic_end_select(disp_globals().current, false);
  // The data hangs on the record, so it has to go first.
  brush_free_data(L, brush);
  std::free(brush);
  return 0;
}

// free_record is the list's own way of freeing, so a brush removed through the list also ends its
// selection and releases its planes.
struct qvBrushState {
  qvObjectListOf<qvBrush, free_record> list;
};
qvBrushState state;

// Layers show brushes by reference: a layer that shows a brush the script
// frees keeps it (retargeted to the record itself), and a brush about to
// change is first copied for the layers that show it.
bool shown_by_layers(const qvBrush *b) {
  // Asking has an effect: layers that show the brush now point at the record itself. After a true
  // answer the record must therefore stay alive.
  const qvObjectRef ref{b->header.id, b->header.handle};
  return bgpic_layers_retarget_object(BRUSH_TYPE, ref, const_cast<qvBrush *>(b));
}

// Must run before the pixels change. The layers get a copy made by brush_copy_for_layers and the
// script goes on with the original record.
int32_t copy_for_layers_on_write(qvVmState *L, qvBrush *b) {
  void *copy = nullptr;
  return bgpic_layers_copy_on_write_object(L, BRUSH_TYPE, qvObjectRef{b->header.id, b->header.handle},
                                           brush_copy_for_layers, b, &copy);
}

// Video bitmaps the display side offers for hardware brushes.
bool video_bitmaps_available() { return os_resolve_bitmap_flags(8) != 0; }

// A hardware brush's RGB bitmap from its fill: a video bitmap, or NULL.
qvBitmap *video_bitmap(const qvBrushSpec &spec) {
  // The bitmap is built from a temporary ARGB buffer. With fill 0xFF0000 each pixel is 0x00FF0000
  // for a clear brush, fully transparent, and 0xFFFF0000 otherwise, fully opaque.
  const size_t count = static_cast<size_t>(spec.width) * static_cast<size_t>(spec.height);
  auto *argb = static_cast<uint32_t *>(os_alloc(count * sizeof(uint32_t), 0));
  if (argb == nullptr) return nullptr;
  const uint32_t value = spec.clear ? (spec.fill & 0xFFFFFFu) : (spec.fill | 0xFF000000u);
  for (size_t i = 0; i < count; ++i) argb[i] = value;
  qvBitmap *rgb = nullptr;
  const int flags = BMP_ALLOC_VIDEO | (spec.smooth ? 0x10 : 0) | (spec.mask || spec.alpha ? BMP_ALLOC_MASK : 0);
  bmp_from_argb(argb, -1, spec.width, spec.height, spec.width, true, flags, spec.display, &rgb, nullptr, nullptr);
  os_free(argb);
  // The conversion may yield an ordinary bitmap. That is dropped, so a non-null result always
  // means video memory and brush_create can decide on the software way.
  if (rgb != nullptr && rgb->video == 0) {
    bmp_free_rgb(rgb);
    rgb = nullptr;
  }
  return rgb;
}

// The software parts of a blank brush: 0 or the code of the part that
// could not be made (the parts made before it freed).
int32_t make_parts(const qvBrushSpec &spec, qvBrushParts *parts) {
  // Palette brushes end in this branch, so they get neither mask nor alpha plane. Parts made
  // before an error stay in the struct for the caller's brush_free_parts.
  if (spec.depth >= 1 && spec.depth <= 8) {
    // Clearing is requested only for fill 0, since another pen overwrites the whole plane in the
    // next step.
    parts->image.pixels = bmp_alloc_palette(spec.width, spec.height, spec.fill == 0 ? 1 : 0);
    if (parts->image.pixels == nullptr) return ERR_ALLOCCHUNKY;
    if (spec.fill != 0)
      bmp_fill_plane_rect(parts->image.pixels, 0, 0, spec.width, spec.height, static_cast<uint8_t>(spec.fill));
    // All 256 entries exist whatever the depth, and they are zero when no palette is given, so
    // lookups by an 8-bit pen stay inside the table.
    parts->image.palette = static_cast<uint32_t *>(std::calloc(256, sizeof(uint32_t)));
    if (parts->image.palette == nullptr) return ERR_MEM;
    if (spec.palette != nullptr) std::memcpy(parts->image.palette, spec.palette, 256 * sizeof(uint32_t));
    return 0;
  }
  // A bitmap already present is the video bitmap from brush_create, which was filled when it was
  // made. The hardware tests below skip the separate planes for it.
  if (parts->image.rgb == nullptr) {
    parts->image.rgb = bmp_alloc_rgb(spec.width, spec.height, 0, nullptr);
    if (parts->image.rgb == nullptr) return ERR_BITMAP;
    if (!spec.no_fill) bmp_fill_rect(parts->image.rgb, 0, 0, spec.width, spec.height, spec.fill & 0xFFFFFFu);
  }
  if (spec.mask && !spec.hardware) {
    parts->image.mask = bmp_alloc_mask(parts->image.rgb, spec.width, spec.height, 1, nullptr, 0);
    if (parts->image.mask == nullptr) return ERR_ALLOCMASK;
    // The mask is requested cleared, so a clear brush keeps it as it is and any other brush is
    // made visible all over.
    if (!spec.clear) bmp_mask_fill_rect(parts->image.mask, 0, 0, spec.width, spec.height, MASKVISIBLE);
    // From here on the mask decides transparency, so the marker replaces the colour given in the
    // spec.
    parts->transparent = BRUSH_MASK_COLOR;
  }
  if (spec.alpha && !spec.hardware) {
    parts->image.alpha = bmp_alloc_alpha(spec.width, spec.height, 1, nullptr, 0);
    if (parts->image.alpha == nullptr) return ERR_ALLOCALPHA;
    if (!spec.clear) bmp_fill_plane_rect(parts->image.alpha, 0, 0, spec.width, spec.height, 255);
  }
  return 0;
}

}  // namespace

// For parts that never reached a record. The vector source is left alone on purpose: brush_copy
// only borrows it until its insert has succeeded, so releasing it here would take the original
// brush's share.
void brush_free_parts(qvBrushParts *parts) {
  // A brush's palette is always its own, however the parts got it.
  parts->image.owns_palette = parts->image.palette != nullptr;
  img_free(&parts->image);
  std::free(parts->cycle);
  parts->cycle = nullptr;
}

// The view shares the brush's planes and must not outlive it. It gives up palette ownership so
// that freeing the view leaves the palette alone. A pen is reported only for palette brushes with
// a value up to 255: 3 gives pen 3, while 0x100 gives none.
qvImage brush_image_view(const qvBrush &b) {
  qvImage view = b.image;
  view.owns_palette = false;
  view.has_transparent_pen = b.image.pixels != nullptr && b.transparent <= 0xFFu;
  view.transparent_pen = view.has_transparent_pen ? static_cast<uint8_t>(b.transparent) : 0;
  return view;
}

int32_t brush_copy_cycle(const uint8_t *cycle, int32_t count, uint8_t **out) {
  *out = nullptr;
  // Nothing to copy counts as success with a null result, so callers set their own count to 0 when
  // they get null.
  if (cycle == nullptr || count <= 0) return 0;
  *out = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(count) * 6));
  if (*out == nullptr) return ERR_MEM;
  // An entry takes 6 bytes, so 4 entries copy 24.
  std::memcpy(*out, cycle, static_cast<size_t>(count) * 6);
  return 0;
}

qvBrush **brush_list_head(void) { return state.list.head(); }
qvBrush *brush_first(void) { return state.list.first(); }

namespace {

// What a lookup does with a brush its reference names: 0 to take it,
// kPassOver for a detached brush the flags do not reach, or the error.
constexpr int32_t kPassOver = -1;
// The refusals come before the layer copy, so a lookup that fails changes nothing. The hardware
// test precedes the detached one: a detached hardware brush gives ERR_HWBRUSH unless the flags
// allow hardware.
int32_t admit(qvBrush &b, int32_t flags) {
  if ((flags & OBJGET_NO_VECTOR) != 0 && b.image_type == IMAGETYPE_VECTOR) return ERR_BRUSHTYPE;
  if ((flags & OBJGET_NO_PALETTE) != 0 && b.image.pixels != nullptr) return ERR_NOPALETTEIMAGE;
  if ((flags & OBJGET_HARDWARE) == 0 && b.hardware != 0) return ERR_HWBRUSH;
  if ((flags & OBJGET_DETACHED) == 0 && b.detached != 0) return kPassOver;
  if ((flags & OBJGET_MODIFY) != 0) {
    if (b.header.lock_count != 0) return ERR_LOCKEDOBJ;
    // OBJGET_NO_COPY is for callers that do not touch the pixels, such as brush_free_by_id.
    if ((flags & OBJGET_NO_COPY) == 0)
      if (int32_t rc = copy_for_layers_on_write(nullptr, &b)) return rc;
  }
  return 0;
}

}  // namespace

int32_t brush_get(qvObjectRef ref, int32_t flags, qvBrush **out) {
  *out = nullptr;
  int32_t rc = 0;
  // The test stores its verdict in rc and stops at the first matching brush that is not passed
  // over. When a brush is found, rc therefore belongs to that brush and may still be a refusal.
  qvBrush *found = state.list.find_if(ref, [&](qvBrush &b) {
    rc = admit(b, flags);
    return rc != kPassOver;
  });
  if (found != nullptr) {
    if (rc != 0) return rc;
    *out = found;
    return 0;
  }
  if (ref.handle != nullptr) return ERR_FINDARRAY;
  // The id is set for the error message. References by handle have no number to show and get a
  // different code above.
  rt_set_error_arg(ref.id);
  return ERR_FINDBRUSH;
}

// Tries a record the caller already holds and so saves the search. Only if that record is passed
// over does the normal lookup run with its id and handle. The record must not be null.
int32_t brush_get_from(qvBrush *first, int32_t flags, qvBrush **out) {
  *out = nullptr;
  const int32_t rc = admit(*first, flags);
  if (rc == kPassOver) return brush_get(qvObjectRef{first->header.id, first->header.handle}, flags, out);
  if (rc != 0) return rc;
  *out = first;
  return 0;
}

// A non-null handle in the reference asks for a brush without a number; its value is not used and
// is replaced by the new record. On success the planes, cycle and source pointer belong to the
// record. On ERR_MEM nothing has been taken and the caller still owns the parts.
int32_t brush_insert(qvObjectRef *ref, const qvBrushParts &parts, qvBrush **out) {
  auto *b = static_cast<qvBrush *>(std::calloc(1, sizeof(qvBrush)));
  if (b == nullptr) return ERR_MEM;
  b->header.type = BRUSH_TYPE;
  if (ref->handle != nullptr) {
    b->header.handle = b;
    ref->handle = b;
    ref->id = 0;
  } else {
    b->header.id = ref->id;
  }
  b->image_type = parts.image_type;
  b->source_pitch = parts.source_pitch;
  b->scaled_vector = parts.scaled_vector;
  b->source = parts.source;
  b->image = parts.image;
  b->image.owns_palette = b->image.palette != nullptr;
  b->transparent = parts.transparent;
  b->display_ref = parts.display_ref;
  b->cycle = parts.cycle;
  b->cycle_count = parts.cycle_count;
  state.list.append(b);
  if (out != nullptr) *out = b;
  return 0;
}

int32_t brush_create(qvObjectRef *ref, const qvBrushSpec &given) {
  qvBrushSpec spec = given;
  // Depth 0 lets the brush choose: 32 with a mask or alpha plane, 24 without. The palette test
  // below relies on this having been settled.
  if (spec.depth == 0) spec.depth = spec.mask || spec.alpha ? 32 : 24;
  const bool palette = spec.depth >= 1 && spec.depth <= 8;
  qvBrushParts parts{};
  parts.transparent = spec.transparent;
  parts.image.depth = spec.depth;
  if (spec.hardware && !palette && video_bitmaps_available()) {
    parts.image.rgb = video_bitmap(spec);
    // A missing video bitmap is an error only in this case. Otherwise the brush quietly becomes a
    // software brush in make_parts.
    if (parts.image.rgb == nullptr && gfx_adapter() != nullptr && (gfx_adapter_flags() & 0x4) == 0) return ERR_BITMAP;
  }
  // From here on the flag says what was obtained, not what was asked for. make_parts uses it to
  // choose the planes, and the request itself stays readable in the unchanged parameter.
  spec.hardware = parts.image.rgb != nullptr;
  int32_t rc = make_parts(spec, &parts);
  if (rc == 0) rc = brush_copy_cycle(spec.cycle, spec.cycle_count, &parts.cycle);
  parts.cycle_count = parts.cycle != nullptr ? spec.cycle_count : 0;
  parts.image.width = spec.width;
  parts.image.height = spec.height;
  parts.source_pitch = spec.width;
  if (spec.display != nullptr) parts.display_ref = qvObjectRef{spec.display->header.id, spec.display->header.handle};
  qvBrush *b = nullptr;
  // Each step runs only if those before it succeeded, so a single cleanup below covers them all.
  if (rc == 0) rc = brush_insert(ref, parts, &b);
  if (rc != 0) {
    brush_free_parts(&parts);
    return rc;
  }
  if (spec.hardware) {
    b->hardware = 1;
    b->display = spec.display;
    // Bit 1 stands for a mask and bit 2 for alpha, so a brush asked for with both holds 3.
    // brush_reload_display_video picks the planes to rebuild from these bits.
    b->video_transparency = (given.mask ? 1u : 0u) | (given.alpha ? 2u : 0u);
    b->video_smooth = spec.smooth ? 1 : 0;
  }
  return 0;
}

bool brush_is_selected(qvObjectRef ref) { return gfx_object_is_selected(BRUSH_TYPE, ref, -1); }

int32_t brush_free_by_id(qvVmState *L, qvObjectRef ref, bool report) {
  // Freeing the current drawing target is refused before anything else is tried.
  if (brush_is_selected(ref)) return ERR_MODIFYABR;
  qvBrush *b = nullptr;
  // The brush is checked for locks but not copied for its layers, since its pixels do not change.
  // With report off a missing brush counts as freed, yet a locked one is still an error, because
  // the id remains in use.
  if (int32_t rc = brush_get(ref, OBJGET_MODIFY | OBJGET_NO_COPY | OBJGET_HARDWARE, &b))
    return report || rc == ERR_LOCKEDOBJ ? rc : 0;
  if (shown_by_layers(b)) {
    // Layers keep showing it; the script can no longer reach it.
    state.list.rename(b, qvObjectRef{0, b});
    // The mark makes lookups without OBJGET_DETACHED pass the record over, and lets
    // brush_collect_detached free it once no layer shows it.
    b->detached = 1;
    return 0;
  }
  brush_free(L, b);
  return 0;
}

void brush_free(qvVmState *L, qvBrush *brush) { state.list.free(L, brush); }

// Empties the record but leaves it allocated and in the list. Pointers freed one by one are set to
// null, so they cannot be released twice.
void brush_free_data(qvVmState *L, qvBrush *b) {
  img_free(&b->image);
  // Gives up this brush's share only; copies made by brush_copy hold their own.
  if (b->source != nullptr) plugin_image_release(b->source);
  b->source = nullptr;
  os_free(b->saved_pixels);
  b->saved_pixels = nullptr;
  img_free(&b->palette_view);
  std::free(b->cycle);
  b->cycle = nullptr;
  if (L != nullptr) rt_free_object_data(L, &b->header.data);
}

void brush_collect_detached(qvVmState *L) {
  for (qvBrush *b = brush_first(); b != nullptr;) {
    // The successor is read first, because the record may be gone after the free.
    qvBrush *next = decltype(state.list)::next(b);
    // Layers are asked only about detached brushes, since the question also retargets them.
    if (b->detached != 0 && !shown_by_layers(b)) brush_free(L, b);
    b = next;
  }
}

void brush_free_list(qvVmState *L) { state.list.free_all(L); }

int32_t brush_copy(qvVmState *L, const qvBrush *from, qvObjectRef *ref, bool hardware, bool smooth,
                   qvDisplay *display) {
  // A hardware copy is made only when video bitmaps are available and the display side is not
  // recording; otherwise the copy is a software brush.
  const bool video = hardware && video_bitmaps_available() && disp_globals().recording == 0;
  qvBrushParts parts{};
  // Only a palette image brings its palette along.
  qvImage source = from->image;
  if (source.pixels == nullptr) source.palette = nullptr;
  int rc =
      gfx_copy_image(source, 0, 0, source.width, source.height, video, smooth, from->display, display, &parts.image);
  if (rc == 0) rc = brush_copy_cycle(from->cycle, from->cycle_count, &parts.cycle);
  qvObjectData *data = nullptr;
  // Without a state the copy simply carries no script data.
  if (rc == 0 && L != nullptr) rc = rt_copy_object_data(L, from->header.data, &data);
  if (rc != 0) {
    brush_free_parts(&parts);
    return rc;
  }
  parts.image_type = from->image_type;
  parts.image.width = from->image.width;
  parts.image.height = from->image.height;
  parts.source_pitch = from->image.width;
  parts.scaled_vector = from->scaled_vector;
  // Borrowed until the insert has succeeded; the record takes its own share further down.
  parts.source = from->source;
  parts.transparent = from->transparent;
  parts.image.depth = from->image.depth;
  parts.cycle_count = parts.cycle != nullptr ? from->cycle_count : 0;
  if (display != nullptr) parts.display_ref = qvObjectRef{display->header.id, display->header.handle};
  qvBrush *b = nullptr;
  // The script data is not among the parts, so it needs its own release when the insert fails.
  if (int32_t err = brush_insert(ref, parts, &b)) {
    brush_free_parts(&parts);
    if (L != nullptr) rt_free_object_data(L, &data);
    return err;
  }
  b->header.data = data;
  b->loader = from->loader;
  // Original and copy now point at the same source and each will release it once, so the copy
  // needs a share of its own.
  if (b->source != nullptr) plugin_image_retain(b->source);
  // The bitmap that came back decides whether the copy is a hardware brush, not what the caller
  // asked for.
  if (b->image.rgb != nullptr && b->image.rgb->video != 0) {
    b->hardware = 1;
    b->display = display;
    if (from->hardware != 0) {
      b->video_transparency = from->video_transparency;
    } else {
      // A software original has no video bits, so they are worked out from its planes: mask only
      // gives 1, alpha only gives 2.
      b->video_transparency = (from->image.mask != nullptr ? 1u : 0u) | (from->image.alpha != nullptr ? 2u : 0u);
      // In video memory the brush is plain pixels, so it stops being a vector brush and gives up
      // the share taken just above.
      if (b->image_type == IMAGETYPE_VECTOR && b->source != nullptr) {
        plugin_image_release(b->source);
        b->source = nullptr;
        b->image_type = IMAGETYPE_RASTER;
      }
    }
  }
  return 0;
}

// Has to run while the display's bitmaps still exist. It reads the pixels of the display's
// hardware brushes into memory, from which brush_reload_display_video builds new bitmaps.
int32_t brush_save_display_video(qvDisplay *display) {
  for (qvBrush &b : state.list) {
    if (b.hardware == 0 || b.display != display || b.image.rgb == nullptr) continue;
    uint32_t *pixels = nullptr;
    // The bitmap is freed only after this read has worked, so on an error the brush at hand keeps
    // its picture.
    if (int rc = bmp_read_argb_pixels(b.image.rgb, 0, 0, b.image.width, b.image.height, nullptr, &pixels)) return rc;
    os_free(b.saved_pixels);
    b.saved_pixels = pixels;
    bmp_free_rgb(b.image.rgb);
    b.image.rgb = nullptr;
    // Cuts the tie to the display, so brush_free_display_video no longer matches this brush and it
    // survives.
    b.display = nullptr;
  }
  return 0;
}

// Frees the hardware brushes still tied to the display. Those saved beforehand have no display any
// more and stay in the list.
void brush_free_display_video(qvDisplay *display) {
  for (qvBrush *b = brush_first(); b != nullptr;) {
    qvBrush *next = decltype(state.list)::next(b);
    if (b->hardware != 0 && b->display == display) brush_free(nullptr, b);
    b = next;
  }
}

// Goes by the saved pixels alone, so brushes saved from another display are also rebuilt on this
// one.
int32_t brush_reload_display_video(qvDisplay *display) {
  for (qvBrush &b : state.list) {
    if (b.saved_pixels == nullptr) continue;
    const int flags = BMP_ALLOC_VIDEO | (b.video_smooth != 0 ? 0x10 : 0);
    // The mask bit wins over the alpha bit: 1 and 3 rebuild a mask from the transparent colour,
    // only 2 rebuilds an alpha plane, and 0 neither.
    const int32_t key = (b.video_transparency & 1u) != 0 ? static_cast<int32_t>(b.transparent) : -1;
    qvBitmap *rgb = nullptr, *mask = nullptr, *alpha = nullptr;
    const bool with_alpha = (b.video_transparency & 3u) == 2u;
    int rc = bmp_from_argb(b.saved_pixels, key, b.image.width, b.image.height, b.image.width, true, flags, display,
                           &rgb, key != -1 ? &mask : nullptr, with_alpha ? &alpha : nullptr);
    // The saved copy is given up whether the conversion worked or not, so a later reload skips
    // this brush.
    os_free(b.saved_pixels);
    b.saved_pixels = nullptr;
    if (rc != 0) return rc;
    b.image.rgb = rgb;
    if (mask != nullptr) b.image.mask = mask;
    if (alpha != nullptr) b.image.alpha = alpha;
    if (rgb->video != 0) {
      b.display = display;
    } else {
      // No video memory was given, so the brush goes on as a software brush and forgets its
      // display.
      b.hardware = 0;
      b.video_transparency = 0;
      b.display_ref = qvObjectRef{};
      b.display = nullptr;
    }
  }
  return 0;
}

// Builds the bitmaps of brushes that have a source image but no pixels yet. Others are skipped, so
// running it again does no harm to finished brushes.
int32_t brush_restore_all(qvVmState *, bool software_only, int32_t skip_deferred) {
  for (qvBrush &b : state.list) {
    if (b.image.rgb != nullptr || b.image.pixels != nullptr || b.source == nullptr) continue;
    // Hardware brushes turn into software ones when only those are wanted or no video bitmaps are
    // available. The tests below then treat them as such.
    if (b.hardware != 0 && (software_only || !video_bitmaps_available())) b.hardware = 0;
    if (b.hardware != 0 && skip_deferred != 0 && (gfx_adapter_bitmap_features() & 0x20) != 0) continue;
    qvDisplay *display = nullptr;
    if (b.hardware != 0) {
      b.video_transparency = (b.transparent != BRUSH_NO_TRANSPARENT ? 1u : 0u);
      // A video bitmap needs an open display, so a closed or unknown one stops the whole run with
      // an error.
      if (disp_find(b.display_ref, &display) != 0 || display->state == DISPSTATE_CLOSED) return ERR_HWBMCLOSEDISP;
    }
    const uint32_t *pixels = plugin_image_pixels(b.source);
    const int32_t pitch = b.source_pitch > 0 ? b.source_pitch : b.image.width;
    // A part width above 0 means the brush is only a rectangle of its source. With part x 10, part
    // y 5 and a pitch of 320, reading starts at pixel 5 * 320 + 10 = 1610.
    const int32_t px = b.part_width > 0 ? b.part_x : 0, py = b.part_width > 0 ? b.part_y : 0;
    const int32_t pw = b.part_width > 0 ? b.part_width : b.image.width;
    const int32_t ph = b.part_height > 0 ? b.part_height : b.image.height;
    const int flags = (b.hardware != 0 ? BMP_ALLOC_VIDEO : 0) | (b.video_smooth != 0 ? 0x10 : 0);
    const int32_t key = b.transparent != BRUSH_NO_TRANSPARENT ? static_cast<int32_t>(b.transparent) : -1;
    qvBitmap *rgb = nullptr, *mask = nullptr, *alpha = nullptr;
    if (int rc = bmp_from_argb(pixels + static_cast<size_t>(py) * pitch + px, key, pw, ph, pitch, b.hardware != 0,
                               flags, display, &rgb, key != -1 ? &mask : nullptr, &alpha))
      return rc;
    b.image.rgb = rgb, b.image.mask = mask, b.image.alpha = alpha;
    // The brush now has the size of the part, not of the whole source image.
    b.image.width = pw, b.image.height = ph;
    if (b.hardware != 0 && rgb->video == 0) b.hardware = 0;
    if (b.hardware != 0 && b.image_type == IMAGETYPE_VECTOR) b.image_type = IMAGETYPE_RASTER;
    // Only a software vector brush still needs its source. For the others the bitmap holds
    // everything, so the share is released and the pitch follows the new width.
    if (b.image_type != IMAGETYPE_VECTOR || b.hardware != 0) {
      plugin_image_release(b.source);
      b.source = nullptr;
      b.source_pitch = pw;
    }
    b.image.depth = mask != nullptr || alpha != nullptr ? 32 : 24;
  }
  return 0;
}

void brush_reset(void) { state = qvBrushState{}; }

int32_t brush_copy_for_layers(qvVmState *L, void *object, qvObjectRef ref, int32_t, void **out) {
  // A handle reference comes back holding the copy's record.
  if (int32_t rc = brush_copy(L, static_cast<const qvBrush *>(object), &ref, false, false, nullptr)) return rc;
  // This relies on a handle reference coming in: for a numbered one brush_insert leaves the handle
  // null.
  auto *copy = static_cast<qvBrush *>(ref.handle);
  // The script must not reach the layers' copy. The mark hides it from ordinary lookups and has it
  // collected when the layers let go.
  copy->detached = 1;
  *out = copy;
  return 0;
}
