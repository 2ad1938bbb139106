// pal_object_palette_op: finds the palette view of an object, refuses the
// current output, runs the operation and remaps pixels where it must.
#include "libs/palette/palette_op.h"

#include <cstdlib>
#include <cstring>

#include "anim/sprite.h"
#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_content.h"
#include "display/layers/layer_palette.h"
#include "display/pictures/bgpic.h"
#include "display/pictures/screen_sprite.h"
#include "display/window/bgpic_select.h"
#include "display/window/display.h"
#include "display/window/display_object.h"
#include "display/window/display_refresh.h"
#include "gfx/filters/quantize.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/bitmap.h"
#include "libs/brush/brush_api.h"
#include "libs/palette/palette_frames.h"
#include "palette/palette.h"
#include "palette/palette_settings.h"
#include "quorvanta/error_codes.h"

namespace {

// find_view switches on these type numbers. TYPE_ANIM and TYPE_SPRITE must stay equal to
// PALETTE_TYPE_ANIM and PALETTE_TYPE_SPRITE, because frame_view hands a.type to pal_find_frame
// unchanged.
constexpr int32_t TYPE_BGPIC = 1, TYPE_BRUSH = 3, TYPE_ANIM = 4, TYPE_DISPLAY = 21, TYPE_SPRITE = 32;

// The palette of an object as the operations see it: the object's palette
// pixels with their size and colours, lent (no pixels for a palette
// object). The depth, transparent pen and cycle table are the record's
// fields, written in place; `brush` or `palette` says which record's they
// are.
struct PaletteView {
  qvBrush *brush = nullptr;
  qvPalette *palette = nullptr;
  qvBGPic *bgpic = nullptr;
  qvLayer *layer = nullptr;      // its private colour table; pixels copied into its plane
  qvAnimFrame *frame = nullptr;  // an anim's or sprite's frame
  qvSprite *sprite = nullptr;    // the frame's sprite
  // Set for brushes and frames only. install_remap falls back to it when the view has neither a
  // layer nor a picture, so a new kind of view with pixels must set one of the three.
  qvImage *own = nullptr;        // the brush's or frame's image, whose pixels a remap replaces
  // A copy of the image fields, but its pixels and colours still belong to the object. Writing
  // through image.palette therefore changes the object, while assigning image.pixels would change
  // only this copy; install_remap has to reach the real owner for that.
  qvImage image{};
  // Points into the record itself, so the range checks read the object's current depth and a
  // successful operation updates it through the same pointer.
  int32_t *depth = nullptr;
  int32_t *transparent_pen = nullptr;  // NULL: the type has none
};

// Builds an image that borrows its pixels and colours and allocates nothing. Both may be NULL: a
// palette object passes no pixels, and pal_remap_pixels passes no colours.
qvImage view_of(qvBitmap *pixels, int32_t width, int32_t height, uint32_t *colors) {
  qvImage image = img_of_planes(nullptr, pixels, nullptr, nullptr);
  image.width = width;
  image.height = height;
  image.palette = colors;
  return image;
}

// Only palette objects and brushes carry a cycle table. set_cycles relies on this having been
// checked, since without a palette it goes straight to the brush.
bool has_cycles(const PaletteView &v) { return v.palette != nullptr || v.brush != nullptr; }

// Takes ownership of `cycles` and frees the table it replaces, so the caller must pass a malloc'd
// block that nobody else frees. NULL with a count of 0 leaves the object without a table.
void set_cycles(PaletteView &v, qvPaletteCycle *cycles, int32_t count) {
  if (v.palette != nullptr) {
    std::free(v.palette->cycles);
    v.palette->cycles = cycles;
    v.palette->cyclecount = count;
  } else {
    std::free(v.brush->cycle);
    v.brush->cycle = reinterpret_cast<uint8_t *>(cycles);
    v.brush->cycle_count = count;
  }
}

// The result is still owned by the object and lasts until the next set_cycles. Types without a
// table give NULL and a count of 0, so a loop over the count needs no check of its own.
const qvPaletteCycle *cycles_of(const PaletteView &v, int32_t *count) {
  *count = 0;
  if (v.brush == nullptr && v.palette == nullptr) return nullptr;
  if (v.palette != nullptr) {
    *count = v.palette->cyclecount;
    return v.palette->cycles;
  }
  *count = v.brush->cycle_count;
  return reinterpret_cast<const qvPaletteCycle *>(v.brush->cycle);
}

// Tells the view functions whether the operation will write pens, which some objects refuse
// although their colours may change. Setting a palette counts only with remap; without it the
// pixels keep their pens and merely look different.
bool changes_pixels(int32_t op, bool remap) {
  return op == PALOP_WRITE_PIXEL || op == PALOP_SET_DEPTH || (op == PALOP_SET_PALETTE && remap);
}

struct Options {
  int32_t frame = 1;
  bool dither = true, remap = false, copy_cycles = false;
};

// Reads the optional table into `o`, and lets its "type" and "id" replace the target in `a`, so
// this has to run before find_view. An absent or nil argument keeps the defaults: frame 1,
// dithering on, no remap, no cycle copy. Options that belong to another operation are not read.
int32_t read_options(qvVmState *L, qvPaletteOpArgs &a, Options *o) {
  const int idx = a.options_idx;
  if (idx <= 0 || vm_type_of(L, idx) == VM_TNONE || vm_type_of(L, idx) == VM_TNIL) return 0;
  if (vm_type_of(L, idx) != VM_TTABLE) {
    rt_set_error_arg(idx);
    return ERR_TABEXPECTED;
  }
  rt_get_option_int(L, idx, "type", &a.type);
  rt_get_option_object(L, idx, "id", &a.ref);
  rt_get_option_int(L, idx, "frame", &o->frame);
  if (a.op == PALOP_SET_PALETTE) {
    int32_t v = 0;
    // The value counts only when the key was found; otherwise a missing "dither" would read as the
    // 0 in `v` and switch off the default.
    if (rt_get_option_int(L, idx, "dither", &v) != 0) o->dither = v != 0;
    if (rt_get_option_int(L, idx, "remap", &v) != 0) o->remap = v != 0;
    if (rt_get_option_int(L, idx, "copycycletable", &v) != 0) o->copy_cycles = v != 0;
  } else if (a.op == PALOP_SET_DEPTH) {
    int32_t v = 0;
    if (rt_get_option_int(L, idx, "dither", &v) != 0) o->dither = v != 0;
  }
  return 0;
}

// A picture's palette view: its unscaled base set holds the pixels.
int32_t picture_view(qvBGPic *pic, qvObjectRef ref, int32_t op, bool remap, PaletteView *v) {
  // A picture selected for output is refused for every operation, reads included. One that is
  // merely shown is refused only when its pixels would change, so its colours can be altered and
  // then redrawn by refresh_picture.
  if (gfx_object_is_selected(TYPE_BGPIC, ref, -1)) return ERR_MODIFYABGPIC;
  if (changes_pixels(op, remap) && bgpic_is_shown(pic)) return ERR_SELECTBGPIC2;
  if (pic->palette == nullptr) return ERR_NEEDPALETTEIMAGE;
  v->bgpic = pic;
  v->image = view_of(pic->base->pixels, pic->base->width, pic->base->height, pic->palette);
  v->depth = &pic->depth;
  v->transparent_pen = &pic->transparent_pen;
  return 0;
}

// The current display without an object: its current picture, unless the
// display draws elsewhere.
int32_t current_picture_view(const qvPaletteOpArgs &a, bool remap, PaletteView *v) {
  qvDisplay *display = disp_globals().current;
  if (display == nullptr) return ERR_WRONGUSAGE;
  // A display in palette mode draws into pen buffers of its own, shown
  // through its picture's colours. They have no transparent pen and no
  // cycle table, and their changes refresh nothing here.
  if (display->pic.pixels != nullptr) {
    qvBGPic *pic = display->bgpic;
    if (pic == nullptr || pic->palette == nullptr) return ERR_BGPICPALETTE;
    // Sprite moves not yet recomposed are, before the pens change.
    if (int32_t rc = disp_settle_sprite_rects(nullptr, display)) return rc;
    // These need a transparent pen or a remap, and this view has none to offer: v->transparent_pen
    // stays NULL, and remap_view would read through it.
    if (a.op == PALOP_SET_TRANSPARENT_PEN || a.op == PALOP_SET_DEPTH || (a.op == PALOP_SET_PALETTE && remap))
      return ERR_WRONGUSAGE;
    // v->bgpic stays NULL on purpose: a pen written here goes to the display's own buffer, so
    // pixel_op must not commit the picture's base set. Colours and depth are nevertheless the
    // picture's, shared with it.
    v->image = view_of(display->pic.pixels, display->pic.pixels->width, display->pic.pixels->height, pic->palette);
    v->depth = &pic->depth;
    return 0;
  }
  const qvBGPic *out = disp_globals().output;
  // Output is going to some other object, so the picture is not the current palette target. The
  // wrap type of the output picks the error that names what is selected; kinds other than brush
  // and anim give ERR_SELECTBG.
  if (display->target_type != TARGET_DISPLAY && out != nullptr) {
    switch (out->wrap_type) {
      case TYPE_BRUSH:
        return ERR_SELECTBRUSH;
      case TYPE_ANIM:
        return ERR_SELECTANIM;
      default:
        return ERR_SELECTBG;
    }
  }
  qvBGPic *pic = display->bgpic;
  if (pic == nullptr || pic->palette == nullptr) return ERR_BGPICPALETTE;
  // The picture was reached through the display and not by a script reference, so one is built
  // from its header for the selection check.
  return picture_view(pic, qvObjectRef{pic->header.id, pic->header.handle}, a.op, remap, v);
}

// A layer's palette view: the pixels its content is rendered to, and a
// colour table of its own (a copy of the content's on first use) that the
// compositor reads in place of the content's.
int32_t layer_view(qvVmState *L, const qvPaletteOpArgs &a, bool remap, PaletteView *v) {
  const qvDisplay *display = disp_globals().current;
  if (display == nullptr || display->layers_on == 0) return ERR_NOLAYERS;
  // a.ref.id is a layer position here, not an object id. It is resolved on each call against the
  // current output, so it follows whatever layer holds that position now.
  qvLayer *layer = layer_get_nth(disp_globals().output, a.ref.id);
  if (layer == nullptr) return ERR_LAYERRANGE;
  qvBitmap *pixels = nullptr;
  int32_t width = 0, height = 0, depth = 0, transparent = -1;
  const uint32_t *colors = nullptr;
  // Reading a pixel takes the same route as writing one, so both work on the same plane of the
  // layer.
  if (changes_pixels(a.op, remap) || a.op == PALOP_READ_PIXEL) {
    // The layer's own copy of what it shows: the script's object stays.
    qvLayerDrawImage d{};
    if (int32_t rc = layer_open_for_drawing(L, layer, -1, &d)) return rc;
    pixels = d.image.pixels, width = d.image.width, height = d.image.height, depth = d.image.depth;
    colors = d.image.palette;
    transparent = layer->palette != nullptr ? layer->transparentpen : -1;
  } else {
    qvLayerImageSet img{};
    if (int32_t rc = layer_get_images(L, layer, layer->base, -1, 0, &img)) return rc;
    pixels = img.image.pixels, width = img.image.width, height = img.image.height, depth = img.image.depth;
    colors = img.image.palette;
    transparent = layer_image_pen(img.image);
  }
  // Runs once per layer, for reads as well; afterwards the layer's own table, depth and pen are
  // used and the content's colours are no longer consulted. The layer owns the allocation.
  if (layer->palette == nullptr) {
    if (colors == nullptr || pixels == nullptr) return ERR_NEEDPALETTEIMAGE;
    layer->palette = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * PALETTE_COLOURS));
    if (layer->palette == nullptr) return ERR_MEM;
    std::memcpy(layer->palette, colors, sizeof(uint32_t) * PALETTE_COLOURS);
    // Only 1 to 8 bits make sense for a table of 256 pens, so anything else becomes 8: a depth of
    // 4 stays 4, while 0 or 24 gives 8.
    layer->palettedepth = depth > 0 && depth <= 8 ? depth : 8;
    layer->transparentpen = transparent;
  }
  v->layer = layer;
  v->image = view_of(pixels, width, height, layer->palette);
  v->depth = &layer->palettedepth;
  v->transparent_pen = &layer->transparentpen;
  return 0;
}

// An anim's or sprite's frame: its palette pixels, depth and transparent
// pen. A sprite's pixels stay as they are.
int32_t frame_view(qvVmState *L, const qvPaletteOpArgs &a, const Options &o, PaletteView *v) {
  qvAnimFrame *f = nullptr;
  // The frame is looked up for modification whatever the operation is, so even reading a pen meets
  // the errors that lookup gives for changes.
  if (int32_t rc = pal_find_frame(L, a.type, a.ref, o.frame, true, &f, &v->sprite)) return rc;
  if (v->sprite != nullptr && changes_pixels(a.op, o.remap)) return ERR_WRONGUSAGE;
  if (f->image.pixels == nullptr) return ERR_NEEDPALETTEIMAGE;
  v->frame = f;
  v->own = &f->image;
  v->image = view_of(f->image.pixels, f->image.width, f->image.height, f->image.palette);
  v->depth = &f->depth;
  v->transparent_pen = &f->transparent;
  return 0;
}

// Turns the target into a PaletteView and makes the refusals that depend on the object's type,
// before anything is changed. The operations after it can then work on the view alone, without
// knowing the type.
int32_t find_view(qvVmState *L, const qvPaletteOpArgs &a, const Options &o, PaletteView *v) {
  const bool remap = o.remap;
  switch (a.type) {
    case TYPE_BGPIC: {
      qvBGPic *pic = nullptr;
      if (int32_t rc = bgpic_get(a.ref, BGPIC_GET_MODIFY, &pic)) return rc;
      return picture_view(pic, a.ref, a.op, remap, v);
    }
    case TYPE_DISPLAY: {
      // An empty reference means the current display, which may be drawing elsewhere or into pen
      // buffers. A named display goes directly to its picture.
      if (a.ref.id == 0 && a.ref.handle == nullptr) return current_picture_view(a, remap, v);
      qvDisplay *display = nullptr;
      if (int32_t rc = disp_find(a.ref, &display)) return rc;
      qvBGPic *pic = display->bgpic;
      if (pic == nullptr) return ERR_NEEDPALETTEIMAGE;
      return picture_view(pic, qvObjectRef{pic->header.id, pic->header.handle}, a.op, remap, v);
    }
    case TYPE_BRUSH: {
      if (brush_is_selected(a.ref)) return ERR_MODIFYABR;
      qvBrush *b = nullptr;
      if (int32_t rc = brush_get(a.ref, OBJGET_MODIFY, &b)) return rc;
      if (b->image.pixels == nullptr || b->image.palette == nullptr) return ERR_NEEDPALETTEIMAGE;
      v->brush = b;
      v->own = &b->image;
      v->image = view_of(b->image.pixels, b->image.width, b->image.height, b->image.palette);
      v->depth = &b->image.depth;
      // The brush keeps "no transparent pen" as all ones, which is -1.
      v->transparent_pen = reinterpret_cast<int32_t *>(&b->transparent);
      return 0;
    }
    case TYPE_ANIM:
    case TYPE_SPRITE:
      return frame_view(L, a, o, v);
    case PALETTE_TARGET_LAYER:
      return layer_view(L, a, remap, v);
    case PALETTE_TYPE: {
      // A palette object has no pixels, so pixel access and remapping have nothing to work on.
      // Setting the depth stays allowed, and set_depth has a separate path for it.
      if (a.op == PALOP_READ_PIXEL || a.op == PALOP_WRITE_PIXEL || (a.op == PALOP_SET_PALETTE && remap))
        return ERR_WRONGUSAGE;
      qvPalette *p = nullptr;
      if (int32_t rc = pal_get(a.ref, &p)) return rc;
      // A palette cannot be set from itself: source and destination colours would be the same
      // memory, which memcpy does not permit.
      if (a.op == PALOP_SET_PALETTE && a.source == p) return ERR_WRONGUSAGE;
      v->palette = p;
      v->image = view_of(nullptr, 0, 0, p->colors);
      v->depth = &p->depth;
      v->transparent_pen = &p->transparentpen;
      return 0;
    }
    default:
      return ERR_WRONGUSAGE;
  }
}

// A depth of n bits has pens 0 to 2^n - 1: with depth 4, pen 15 passes and pen 16 does not.
bool pen_in_range(int32_t pen, int32_t depth) { return pen >= 0 && pen < (1 << depth); }

// Installs remapped pixels in place of the view's (the old plane is freed).
int32_t install_remap(PaletteView &v, qvRemapResult &r, int32_t depth) {
  // On success the view's owner has the new pixels, colours, depth and transparent pen together.
  // They must change as one, since the new pens mean nothing under the old colours.
  if (v.layer != nullptr) {
    // The layer's plane stays the same object: the new pens are copied in.
    qvScopedPlane from(r.image.pixels, false), to(v.image.pixels, true);
    if (from.handle == 0 || to.handle == 0) {
      img_free(&r.image);
      return ERR_LOCKBMAP;
    }
    // Rows are copied one by one because the two planes may differ in row_bytes; only the `width`
    // bytes that hold pens are moved.
    for (int32_t y = 0; y < v.image.height; ++y)
      std::memcpy(to.data + static_cast<size_t>(y) * to.row_bytes, from.data + static_cast<size_t>(y) * from.row_bytes,
                  static_cast<size_t>(v.image.width));
  } else if (v.bgpic != nullptr) {
    // The base set's plane is replaced; scaled sets are rebuilt from it.
    qvImage *base = v.bgpic->base;
    // The sized and shown sets may point at this same plane. They are redirected before it is
    // freed, or they would keep a dangling pointer.
    qvBitmap *old = base->pixels;
    base->pixels = r.image.pixels;
    if (v.bgpic->sized != nullptr && v.bgpic->sized != base && v.bgpic->sized->pixels == old)
      v.bgpic->sized->pixels = r.image.pixels;
    if (v.bgpic->shown != nullptr && v.bgpic->shown != base && v.bgpic->shown->pixels == old)
      v.bgpic->shown->pixels = r.image.pixels;
    bmp_free_palette(old);
  } else {
    bmp_free_palette(v.own->pixels);
    v.own->pixels = r.image.pixels;
  }
  // The layer only copied the pens, so the new plane is surplus. It is freed here, after the block
  // above has ended and released its locks on it.
  if (v.layer != nullptr) bmp_free_palette(r.image.pixels);
  r.image.pixels = nullptr;
  // Copied through the view into the owner's existing table, so pointers to that table stay valid.
  std::memcpy(v.image.palette, r.colors, sizeof r.colors);
  *v.depth = depth;
  *v.transparent_pen = img_pen(r.image);
  return v.bgpic != nullptr ? bgpic_commit_base(v.bgpic) : 0;
}

// The view's image with the record's transparent pen, for the reduction.
qvImage with_pen(const qvImage &image, int32_t transparent_pen) {
  // A shallow copy: the pen is set on a local image while pixels and colours are still the
  // object's.
  qvImage out = image;
  img_set_pen(&out, transparent_pen);
  return out;
}

// Builds the reduced pixels completely before installing them, so a failed reduction leaves the
// object as it was. It needs a view with pixels and a transparent pen; find_view and set_depth
// keep the others away. Without `target` the reduction picks its own colours.
int32_t remap_view(PaletteView &v, const uint32_t *target, int32_t depth, bool dither) {
  qvRemapResult r{};
  if (int32_t rc = pal_remap_pixels(with_pen(v.image, *v.transparent_pen), target, depth, dither, &r)) return rc;
  return install_remap(v, r, depth);
}

int32_t pixel_op(PaletteView &v, const qvPaletteOpArgs &a, int32_t *out) {
  // Both coordinates are checked on both sides, so no caller reaches
  // memory before the plane.
  const bool inside = a.x >= 0 && a.y >= 0 && a.x < v.image.width && a.y < v.image.height;
  if (a.op == PALOP_READ_PIXEL) {
    *out = -1;
    // Outside the image a read gives -1 and a write does nothing, both without an error. The pen
    // is checked only for a position inside, so a bad pen at x = -1 also passes quietly.
    if (!inside) return 0;
  } else {
    if (!inside) return 0;
    if (!pen_in_range(a.pen, *v.depth)) return ERR_PENRANGE;
  }
  {
    // The inner block ends the lock before bgpic_commit_base runs on the same picture.
    qvScopedPlane plane(v.image.pixels, a.op == PALOP_WRITE_PIXEL);
    if (plane.handle == 0) return ERR_LOCKBMAP;
    // One byte per pen: x = 3, y = 2 with 320-byte rows is byte 2 * 320 + 3 = 643.
    uint8_t &pixel =
        plane.data[static_cast<size_t>(a.y) * static_cast<size_t>(plane.row_bytes) + static_cast<size_t>(a.x)];
    if (a.op == PALOP_READ_PIXEL) {
      *out = pixel;
      return 0;
    }
    pixel = static_cast<uint8_t>(a.pen);
  }
  // A picture's scaled sets follow its base set.
  return v.bgpic != nullptr ? bgpic_commit_base(v.bgpic) : 0;
}

int32_t set_palette(PaletteView &v, const qvPaletteOpArgs &a, const Options &o) {
  // The cycle table is copied first because this allocation can fail, and at this point the object
  // is still unchanged. The copy is needed since the source keeps its own table.
  qvPaletteCycle *copy = nullptr;
  if (o.copy_cycles && a.cyclecount > 0) {
    copy = static_cast<qvPaletteCycle *>(std::malloc(sizeof(qvPaletteCycle) * static_cast<size_t>(a.cyclecount)));
    if (copy == nullptr) return ERR_MEM;
    std::memcpy(copy, a.cycles, sizeof(qvPaletteCycle) * static_cast<size_t>(a.cyclecount));
  }
  int32_t rc = 0;
  if (o.remap) {
    rc = remap_view(v, a.colors, a.depth, o.dither);
  } else if (a.depth < *v.depth) {
    // Without a remap the pixels keep their pens, and a shallower palette might not cover them: a
    // 4-bit palette has pens 0 to 15, but an 8-bit image may use pen 200. An equal or greater
    // depth is accepted.
    rc = ERR_DEPTHMISMATCH;
  } else {
    std::memcpy(v.image.palette, a.colors, sizeof(uint32_t) * PALETTE_COLOURS);
    *v.depth = a.depth;
    if (v.transparent_pen != nullptr) *v.transparent_pen = a.transparent_pen;
  }
  if (rc != 0) {
    std::free(copy);
    return rc;
  }
  // Asking for the copy when the source has no cycles clears the object's table. An object that
  // cannot hold cycles ignores the request and the copy is dropped.
  if (o.copy_cycles && has_cycles(v))
    set_cycles(v, copy, copy != nullptr ? a.cyclecount : 0);
  else
    std::free(copy);
  return 0;
}

int32_t set_depth(PaletteView &v, const qvPaletteOpArgs &a, const Options &o) {
  const int32_t depth = a.depth;
  if (depth < 1 || depth > 8) return ERR_DEPTHRANGE;
  const int32_t old = *v.depth;
  if (depth < old) {
    // With pixels present, fewer pens means reducing the image to a new palette. The remap also
    // stores the depth and the transparent pen, hence the early return.
    if (v.image.pixels != nullptr) return remap_view(v, nullptr, depth, o.dither);
    // A palette object has nothing to remap, so it shrinks only if nothing refers to a pen that
    // would vanish. From 8 to 4 bits n is 16: a transparent pen of 20, or a cycle reaching pen 16,
    // gives ERR_PENRANGE and leaves it unchanged.
    const int32_t n = 1 << depth;
    if (v.transparent_pen != nullptr && *v.transparent_pen != -1 && *v.transparent_pen >= n) return ERR_PENRANGE;
    int32_t count = 0;
    const qvPaletteCycle *cycles = cycles_of(v, &count);
    for (int32_t i = 0; i < count; ++i)
      if (cycles[i].low >= n || cycles[i].high >= n) return ERR_PENRANGE;
  } else {
    // Pens that become reachable start black, and no stale colours show. From 4 to 6 bits this
    // clears entries 16 to 63; with an unchanged depth the loop does not run.
    for (int32_t i = 1 << old; i < (1 << depth); ++i) v.image.palette[i] = 0;
  }
  *v.depth = depth;
  return 0;
}

// After a colour change: every display that shows the picture and is not
// minimised shows it again.
// SetPalette of a display adapter: the display's handle, the new colours, 0
// and the picture.
using qvSetPaletteFn = intptr_t (*)(void *, const uint32_t *, intptr_t, const void *);

// An adapter that offers it shows a palette-mode display's new colours
// itself; adapters of the foreign calling kind are never entered for it.
bool adapter_shows_palette(const qvDisplay *d) {
  return d->pic.pixels != nullptr && gfx_adapter_has(QV_ADAPTER_SET_PALETTE) && !plugin_is_foreign(gfx_adapter());
}

// A picture may be shown by several displays, so the whole list is walked. The first failing
// refresh ends the walk and its error is returned, although the colours are already changed.
int32_t refresh_picture(qvVmState *L, const qvBGPic *pic) {
  for (qvDisplay &d : disp_globals().list) {
    if (d.bgpic != pic || d.state == DISPSTATE_MINIMIZED) continue;
    if (adapter_shows_palette(&d)) {
      gfx_adapter_invoke<qvSetPaletteFn>(QVPW_SetPalette, d.x11.window, pic->palette, intptr_t{0},
                                         static_cast<const void *>(pic));
      continue;
    }
    if (int32_t rc = gfx_refresh_display(L, &d, 0)) return rc;
  }
  return 0;
}

// A sprite on screen shows its new colours.
int32_t refresh_sprite(qvVmState *L, qvObjectRef ref) {
  qvScreenSprite *entry = nullptr;
  // A sprite that is not on screen needs no redraw, which is success and not an error.
  if (sprite_find_on_screen(ref, &entry, nullptr) != 0) return 0;
  return layer_refresh_display_rect(L, entry->x, entry->y, entry->width, entry->height, 0);
}

int32_t run_op(PaletteView &v, const qvPaletteOpArgs &a, const Options &o, int32_t *out) {
  const int32_t depth = *v.depth;
  switch (a.op) {
    case PALOP_SET_PEN:
      if (!pen_in_range(a.pen, depth)) return ERR_PENRANGE;
      // Only the low 24 bits are kept: 0xFF112233 is stored as 0x112233.
      v.image.palette[a.pen] = a.colour & 0xFFFFFF;
      return 0;
    case PALOP_GET_PEN:
      if (!pen_in_range(a.pen, depth)) return ERR_PENRANGE;
      *out = static_cast<int32_t>(v.image.palette[a.pen]);
      return 0;
    case PALOP_SET_PALETTE:
      return set_palette(v, a, o);
    case PALOP_READ_PIXEL:
    case PALOP_WRITE_PIXEL:
      return pixel_op(v, a, out);
    case PALOP_SET_TRANSPARENT_PEN:
      if (v.transparent_pen == nullptr) return ERR_WRONGUSAGE;
      // -1 means no transparent pen and is let through before the range check, which would refuse
      // it.
      if (a.pen != -1 && !pen_in_range(a.pen, depth)) return ERR_PENRANGE;
      *v.transparent_pen = a.pen;
      return 0;
    case PALOP_SET_DEPTH:
      return set_depth(v, a, o);
    case PALOP_SET_CYCLE_TABLE: {
      // The whole table is checked before set_cycles takes it over. On an error the caller still
      // owns a.cycles and has to free it.
      if (!has_cycles(v)) return ERR_WRONGUSAGE;
      const int32_t n = 1 << depth;
      for (int32_t i = 0; i < a.cyclecount; ++i)
        if (a.cycles[i].low >= n || a.cycles[i].high >= n) return ERR_PENRANGE;
      set_cycles(v, a.cycles, a.cyclecount);
      return 0;
    }
    default:
      return ERR_WRONGUSAGE;
  }
}

}  // namespace

// Works on a new plane and gives it to the caller only on success; on failure it frees the plane,
// so the caller has no pixels to release.
int32_t pal_remap_pixels(const qvImage &from, const uint32_t *target, int32_t new_depth, bool dither,
                         qvRemapResult *out) {
  qvBitmap *plane = bmp_alloc_palette(from.width, from.height, 1);
  if (plane == nullptr) return ERR_ALLOCCHUNKY;
  int32_t rc = 0;
  int32_t pen = -1;
  {
    // Both locks end with this block, before the plane is freed or handed out below.
    qvScopedPlane source(from.pixels, false), to(plane, true);
    if (source.handle == 0 || to.handle == 0) {
      rc = ERR_LOCKBMAP;
    } else {
      qvQuantizeArgs q{};
      q.src = source.data;
      q.src_pitch = source.row_bytes;
      q.src_format = 14;
      q.src_bytes_per_pixel = 1;
      q.src_palette = from.palette;
      q.src_pen = img_pen(from);
      q.width = from.width;
      q.height = from.height;
      q.dst = to.data;
      q.dst_row_bytes = to.row_bytes;
      q.dst_palette = target;
      q.palette_out = out->colors;
      q.colours = 1 << new_depth;
      q.flags = (dither ? QUANT_DITHER : 0u) | (target != nullptr ? QUANT_REMAP : 0u);
      q.remap_out = &pen;
      std::memset(out->colors, 0, sizeof out->colors);
      // With a target the result carries the target's 256 colours. Otherwise the cleared table is
      // what the reduction fills in, and entries it does not write stay 0.
      if (target != nullptr) std::memcpy(out->colors, target, sizeof out->colors);
      rc = gfx_quantize_to_palette(q);
    }
  }
  if (rc != 0) {
    bmp_free_palette(plane);
    return rc;
  }
  out->image = view_of(plane, from.width, from.height, nullptr);
  out->image.depth = new_depth;
  // The transparent pen may have moved in the reduction, so the result gets the one reported
  // through remap_out, which stays -1 if none was reported.
  img_set_pen(&out->image, pen);
  return 0;
}

// The order matters: options may redirect the target, the view checks it, the operation changes
// it, and only then is the screen brought up to date. An error before the refresh returns without
// redrawing. The arguments are copied because the options overwrite type and ref.
int32_t pal_object_palette_op(qvVmState *L, const qvPaletteOpArgs &args, int32_t *out) {
  qvPaletteOpArgs a = args;
  Options o;
  if (int32_t rc = read_options(L, a, &o)) return rc;
  PaletteView v;
  if (int32_t rc = find_view(L, a, o, &v)) return rc;
  if (v.image.palette == nullptr) return ERR_NEEDPALETTEIMAGE;
  if (int32_t rc = run_op(v, a, o, out)) return rc;
  // A frame keeps its depth and pen beside its image; the image follows.
  if (v.frame != nullptr) {
    v.frame->image.depth = v.frame->depth;
    img_set_pen(&v.frame->image, v.frame->transparent);
  }
  // Remaps, depth changes and pixel writes are left out: for pictures, those that alter pixels
  // have already committed the base set.
  const bool colours_changed =
      a.op == PALOP_SET_PEN || a.op == PALOP_SET_TRANSPARENT_PEN || (a.op == PALOP_SET_PALETTE && !o.remap);
  if (colours_changed && v.sprite != nullptr) return refresh_sprite(L, a.ref);
  // A layer shows its new colours or pixels at once.
  if (v.layer != nullptr && a.op != PALOP_GET_PEN && a.op != PALOP_READ_PIXEL) {
    layer_drop_effect_caches(v.layer, 4);
    return layer_refresh(L, v.layer, false);
  }
  return colours_changed && v.bgpic != nullptr ? refresh_picture(L, v.bgpic) : 0;
}

int32_t pal_set_palette_source(qvObjectRef palette, uint32_t *colors, qvPaletteOpArgs *a) {
  qvPaletteFetch fetch{};
  if (int32_t rc = pal_fetch(palette, colors, -1, false, &fetch)) return rc;
  qvPalette *source = nullptr;
  // The object is wanted only so that find_view can recognise a palette being set from itself. A
  // reference with neither handle nor positive id has no such object, and `source` stays NULL.
  if (palette.handle != nullptr || palette.id > 0) pal_get(palette, &source);
  a->colors = colors;
  a->source = source;
  a->depth = fetch.depth;
  a->transparent_pen = fetch.transparentpen;
  // The table still belongs to the source. Dropping const is tolerable only because SetPalette
  // copies it; these arguments must not be used for the cycle table operation, which takes
  // ownership.
  a->cycles = const_cast<qvPaletteCycle *>(fetch.cycles);
  a->cyclecount = fetch.cyclecount;
  return 0;
}

// pal_brush_palette_op passes r.op on without translating it, so equal numbers are a requirement.
static_assert(BRUSH_PALOP_SET_PEN == PALOP_SET_PEN && BRUSH_PALOP_GET_PEN == PALOP_GET_PEN &&
                  BRUSH_PALOP_SET_PALETTE == PALOP_SET_PALETTE &&
                  BRUSH_PALOP_SET_TRANSPARENT_PEN == PALOP_SET_TRANSPARENT_PEN &&
                  BRUSH_PALOP_SET_DEPTH == PALOP_SET_DEPTH,
              "the brush library's operation codes are the palette library's");

int32_t pal_brush_palette_op(qvVmState *L, const qvBrushPaletteRequest &r, int32_t *out) {
  qvPaletteOpArgs a{};
  a.type = TYPE_BRUSH;
  a.ref = r.brush;
  a.options_idx = r.options_idx;
  a.op = r.op;
  a.pen = r.pen;
  a.colour = r.colour;
  a.depth = r.depth;
  // a.colors points into this local table, which outlives the call below; set_palette copies the
  // colours and keeps no pointer.
  uint32_t colors[PALETTE_COLOURS];
  if (r.op == BRUSH_PALOP_SET_PALETTE)
    if (int32_t rc = pal_set_palette_source(r.palette, colors, &a)) return rc;
  return pal_object_palette_op(L, a, out);
}

int32_t pal_layer_palette_op(qvVmState *L, const qvLayerPaletteRequest &r, int32_t *out) {
  qvPaletteOpArgs a{};
  a.type = PALETTE_TARGET_LAYER;
  a.ref = qvObjectRef{r.position, nullptr};
  // An index beyond the arguments actually passed becomes 0, which read_options takes as no
  // options.
  a.options_idx = r.options_idx <= vm_get_top(L) ? r.options_idx : 0;
  a.op = r.op;
  // The request has one `value` field that serves as the transparent pen or the depth, depending
  // on the operation.
  a.pen = r.op == PALOP_SET_TRANSPARENT_PEN ? r.value : r.pen;
  a.colour = r.colour;
  a.depth = r.value;
  if (r.op == PALOP_SET_PALETTE) {
    // Colours and cycles are lent straight from the palette object, without a local copy; the
    // operation copies what it keeps.
    qvPalette *p = nullptr;
    if (int32_t rc = pal_get(rt_arg_object_ref(L, r.palette_arg), &p)) return rc;
    a.colors = p->colors;
    a.source = p;
    a.depth = p->depth;
    a.transparent_pen = p->transparentpen;
    a.cycles = p->cycles;
    a.cyclecount = p->cyclecount;
  }
  return pal_object_palette_op(L, a, out);
}
