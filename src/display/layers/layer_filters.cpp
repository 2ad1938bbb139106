/*
 * Reads a script table's list of image filters into a fixed set of slots and runs the enabled ones
 * on an image's planes. Parsing finds each entry's slot by name in a constant table, which also
 * supplies the argument letters, the defaults and the kinds of content a filter runs on, and the
 * same table steers the running. Filters change planes in place, so a layer's content is cropped
 * into a copy first and the result is kept in the placement. A kept copy is reused as it is, so
 * code that changes its inputs has to drop it.
 */
#include "display/layers/layer_filters.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "display/layers/layer_compose.h"
#include "display/window/display.h"
#include "display/window/display_object.h"
#include "gfx/filters/colour_filters.h"
#include "gfx/filters/convolve_filters.h"
#include "gfx/filters/displace.h"
#include "gfx/filters/quantize.h"
#include "gfx/image/image_scale.h"
#include "gfx/image/image_transform.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/readers.h"
#include "runtime/text/charset.h"
#include "vm/vm.h"
#include "vm/vm_number.h"

namespace {

// name, argument kinds, defaults, palette colours, palette pixels, geometry
constexpr qvLayerFilterInfo kFilters[GFX_FILTER_SLOTS] = {
    {"blur", "F", {5.0}, false, false, false},
    {"charcoal", "F", {2.0}, false, false, false},
    {"contrast", "II", {1, 1}, true, false, false},
    {"edge", "F", {5.0}, false, false, false},
    {"emboss", "F", {5.0}, false, false, false},
    {"gamma", "FFF", {1.0, 1.0, 1.0}, true, false, false},
    {"grayscale", "", {}, true, false, false},
    {"invert", "", {}, true, false, false},
    {"modulate", "FFF", {100, 100, 100}, true, false, false},
    {"monochrome", "I", {1}, false, false, false},
    {"oilpaint", "F", {2.0}, false, false, false},
    {"pixelate", "I", {10}, false, true, true},
    {"sepiatone", "P", {204}, false, false, false},
    {"sharpen", "F", {5.0}, false, false, false},
    {"solarize", "P", {128}, true, false, false},
    {"swirl", "I", {180}, false, true, true},
    {"tint", "IP", {GFX_TINT_DEFAULT_COLOR, GFX_TINT_DEFAULT_LEVEL}, true, false, false},
    {"waterripple", "IIIFF", {32, 1, 0, 0.5, 0.5}, false, true, true},
    {"xflip", "", {}, false, true, true},
    {"yflip", "", {}, false, true, true},
    {"quantize", "II", {256, 1}, false, false, false},
};

// The sigma of the sharpening, edge and emboss kernels (the blur's is a
// third of its radius).
constexpr double kKernelSigma = 1.0;

// Negative indices count from the top and shift with each push, so they are fixed first: with 5
// values on the stack, -1 becomes 5. Indices at or below VM_REGISTRY_INDEX are not stack positions
// and pass unchanged.
int absolute(qvVmState *L, int idx) { return idx < 0 && idx > VM_REGISTRY_INDEX ? vm_get_top(L) + idx + 1 : idx; }

// Pushes table[key].
void push_index(qvVmState *L, int table, int key) {
  // The key pushed here is replaced by the value, so one value is left for the caller to pop. The
  // table index must be absolute, as this push would shift a relative one.
  vm_push_number(L, key);
  vm_get_table(L, table);
}

// An integer-kind value: colours and other 32-bit patterns as they are,
// negative numbers saturated.
int32_t to_int(double n) { return static_cast<int32_t>(vm_double_to_bits32(n)); }

// Stores argument k of the filter: an integer-kind one in the next integer
// word, a float in the next float word.
void store_arg(qvLayerFilter &slot, char kind, double value, int *ints, int *floats) {
  // Each kind has its own counter, so words are numbered within their kind. For waterripple's
  // "IIIFF" the defaults 32, 1, 0 go to iargs[0] to iargs[2] and 0.5, 0.5 to fargs[0] and
  // fargs[1], which is where run_filter reads them.
  if (kind == LAYER_ARG_FLOAT) {
    slot.fargs[(*floats)++] = value;
  } else {
    slot.iargs[(*ints)++] = to_int(value);
  }
}

// Reads the element's "args" into the slot; every argument from the first
// nil on takes its default. 0 or ERR_TABEXPECTED2.
int32_t read_args(qvVmState *L, int element, const qvLayerFilterInfo &info, qvLayerFilter &slot) {
  vm_push_string(L, "args");
  vm_get_table(L, element);
  const int args = vm_get_top(L);
  const bool present = vm_type_of(L, args) > VM_TNIL;
  if (present && vm_type_of(L, args) != VM_TTABLE) {
    vm_pop(L, 1);
    rt_set_error_name("args");
    return ERR_TABEXPECTED2;
  }
  int ints = 0, floats = 0;
  // Once set, this stays set, so values behind a gap are ignored. Waterripple with 8 at key 0,
  // nothing at key 1 and 3 at key 2 gets 8, 1, 0, 0.5, 0.5.
  bool ended = !present;
  for (int k = 0; info.kinds[k] != '\0'; ++k) {
    const char kind = info.kinds[k];
    // Defaults skip the percent conversion and are already on the 0 to 255 scale: sepiatone's 204
    // is 80 percent of 255.
    double value = info.defaults[k];
    if (!ended) {
      push_index(L, args, k);
      if (vm_type_of(L, -1) <= VM_TNIL) {
        ended = true;
      } else if (kind == LAYER_ARG_PERCENT) {
        value = rt_arg_number_or_percent(L, vm_get_top(L), 255, 0, nullptr);
      } else {
        value = vm_check_number_field(L, -1, "args");
        // Cuts toward zero before the conversion to 32 bits: 2.9 becomes 2 and -2.9 becomes -2.
        if (kind == LAYER_ARG_INT) value = std::trunc(value);
      }
      vm_pop(L, 1);
    }
    store_arg(slot, kind, value, &ints, &floats);
  }
  vm_pop(L, 1);
  return 0;
}

// Parses the element at the top of the stack (index `index` in the list).
int32_t parse_element(qvVmState *L, int index, qvLayerFilter *set) {
  const int element = vm_get_top(L);
  if (vm_type_of(L, element) != VM_TTABLE) {
    rt_set_error_name("filters");
    return ERR_TABEXPECTED2;
  }
  vm_push_string(L, "name");
  vm_get_table(L, element);
  if (vm_type_of(L, -1) <= VM_TNIL) {
    vm_pop(L, 1);
    rt_set_error_name(std::to_string(index).c_str());
    return ERR_NOFILTERNAME;
  }
  if (vm_type_of(L, -1) != VM_TSTRING) vm_check_string_field(L, -1, nullptr, "name");
  // Copied into a string of its own because the name is used after the pop, when the VM no longer
  // has to keep its text alive.
  const std::string name = vm_to_string(L, -1);
  vm_pop(L, 1);
  int slot = -1;
  for (int i = 0; i < GFX_FILTER_SLOTS && slot < 0; ++i)
    if (rt_stricmp(name.c_str(), kFilters[i].name) == 0) slot = i;
  if (slot < 0) {
    rt_set_error_name(name.c_str());
    return ERR_UNKNOWNFILTER;
  }
  // An entry writes straight into the slot of its filter, so when a name appears twice in the list
  // the later entry wins.
  qvLayerFilter &f = set[slot];
  double disable = 0;
  if (rt_get_option_number(L, element, "disable", &disable) != 0 && disable != 0) {
    // Switching off returns before the priority and arguments are read, so the slot keeps its old
    // ones.
    f.enabled = 0;
    return 0;
  }
  f.enabled = 1;
  double priority = 0;
  rt_get_option_number(L, element, "priority", &priority);
  // Only the low byte is kept, which matches the levels 255 to 0 that layer_apply_filters walks:
  // 300 becomes 44 and -1 becomes 255.
  f.priority = static_cast<uint8_t>(vm_double_to_int32(priority) & 0xFF);
  return read_args(L, element, kFilters[slot], f);
}

// Copies the palette into a 256 x 1 RGB image and back, so that the colour
// filters, which work on bitmaps, change the palette's colours.
struct qvPaletteImage {
  qvImage image{};  // the colours as RGB pixels; the palette is the caller's
  // If the bitmap can't be allocated, rgb stays null; the caller has to test it before running a
  // filter.
  explicit qvPaletteImage(uint32_t *colours) {
    image.palette = colours;
    image.width = 256;
    image.height = 1;
    image.rgb = bmp_alloc_rgb(256, 1, 0, nullptr);
    if (image.rgb == nullptr) return;
    for (int i = 0; i < 256; ++i) bmp_write_pixel(image.rgb, i, 0, colours[i] & 0xFFFFFF, false);
  }
  // The filtered colours reach the caller's palette only here, when the object goes out of scope.
  ~qvPaletteImage() {
    if (image.rgb == nullptr) return;
    uint32_t *colours = image.palette;
    // Each entry keeps its top byte and takes the new colour below it: 0x80112233 filtered to
    // 0x445566 becomes 0x80445566.
    for (int i = 0; i < 256; ++i)
      colours[i] = (colours[i] & 0xFF000000u) | (bmp_read_pixel(image.rgb, i, 0, false) & 0xFFFFFF);
    // The palette belongs to the caller, so it is detached before img_free releases the image.
    image.palette = nullptr;
    img_free(&image);
  }
  // A copy would write the palette back twice and free the same bitmap twice.
  qvPaletteImage(const qvPaletteImage &) = delete;
  qvPaletteImage &operator=(const qvPaletteImage &) = delete;
};

// One filter on an image: its RGB pixels and mask, and the byte plane
// beside them (the alpha channel, or the palette pixels).
int32_t run_filter(int slot, const qvLayerFilter &f, const qvImage &t) {
  qvBitmap *rgb = t.rgb;
  // An alpha channel takes precedence over palette pixels. If the image has neither, the plane is
  // null.
  qvBitmap *plane = t.alpha != nullptr ? t.alpha : t.pixels;
  const int w = t.width, h = t.height;
  switch (slot) {
    case LAYER_FILTER_BLUR:
      return gfx_convolve(CONVOLVE_BLUR, rgb, plane, w, f.fargs[0], f.fargs[0] / 3.0, h, nullptr);
    case LAYER_FILTER_CHARCOAL:
      return gfx_charcoal(rgb, plane, w, h, f.fargs[0], 1.0);
    case LAYER_FILTER_CONTRAST:
      return gfx_contrast(rgb, w, h, f.iargs[0] != 0, f.iargs[1], nullptr);
    case LAYER_FILTER_EDGE:
      // Edge, emboss and sharpen pass no plane, so they change the colours and leave the alpha
      // channel as it is; blur and charcoal pass theirs.
      return gfx_convolve(CONVOLVE_EDGE, rgb, nullptr, w, f.fargs[0], kKernelSigma, h, nullptr);
    case LAYER_FILTER_EMBOSS:
      return gfx_convolve(CONVOLVE_EMBOSS, rgb, nullptr, w, f.fargs[0], kKernelSigma, h, nullptr);
    case LAYER_FILTER_GAMMA:
      return gfx_gamma(rgb, w, h, f.fargs[0], f.fargs[1], f.fargs[2]);
    case LAYER_FILTER_GRAYSCALE:
      return gfx_to_gray(rgb, w, h, false, nullptr);
    case LAYER_FILTER_INVERT:
      return gfx_invert_colors(rgb, w, h, nullptr);
    case LAYER_FILTER_MODULATE:
      return gfx_modulate(rgb, w, h, f.fargs[0], f.fargs[1], f.fargs[2]);
    case LAYER_FILTER_MONOCHROME:
      return gfx_to_monochrome(rgb, w, h, f.iargs[0]);
    case LAYER_FILTER_OILPAINT:
      return gfx_oil_paint(rgb, w, h, f.fargs[0]);
    case LAYER_FILTER_PIXELATE:
      return gfx_pixelate(rgb, t.mask, plane, w, h, f.iargs[0]);
    case LAYER_FILTER_SEPIATONE:
      return gfx_sepia_tone(rgb, w, h, f.iargs[0]);
    case LAYER_FILTER_SHARPEN:
      return gfx_convolve(CONVOLVE_SHARPEN, rgb, nullptr, w, f.fargs[0], kKernelSigma, h, nullptr);
    case LAYER_FILTER_SOLARIZE:
      return gfx_solarize(rgb, w, h, f.iargs[0]);
    case LAYER_FILTER_SWIRL:
      return gfx_swirl(rgb, t.mask, plane, w, h, f.iargs[0]);
    case LAYER_FILTER_TINT:
      return gfx_fill_rect(rgb, 0, 0, w, h, static_cast<uint32_t>(f.iargs[0]) & 0xFFFFFF, f.iargs[1]);
    case LAYER_FILTER_WATERRIPPLE:
      return gfx_water_ripple(rgb, t.mask, plane, w, f.fargs[0], f.fargs[1], h, f.iargs[0], f.iargs[1], f.iargs[2]);
    case LAYER_FILTER_XFLIP:
    case LAYER_FILTER_YFLIP:
      return gfx_flip_image(rgb, t.mask, plane, w, h, slot == LAYER_FILTER_XFLIP);
    case LAYER_FILTER_QUANTIZE: {
      // The quantizer takes the colour count by pointer, so it gets a local variable and the
      // constant filter set stays untouched.
      int colours = f.iargs[0];
      return gfx_quantize_image(rgb, nullptr, nullptr, -1, nullptr, 0, w, h, &colours, f.iargs[1] != 0, 0, nullptr, -1,
                                t.mask, plane, false, false, nullptr, nullptr, nullptr, 256);
    }
    default:
      return 0;
  }
}

// Whether the slot runs on this content at all.
bool runs_on(int slot, bool palette_content, bool geometry_only) {
  const qvLayerFilterInfo &info = kFilters[slot];
  if (geometry_only && !info.geometry) return false;
  // On palette content a filter needs a way to work, through the colours or through the pens. Blur
  // has neither flag and is left out, while invert and swirl run.
  return !palette_content || info.on_palette_colors || info.on_palette_pixels;
}

}  // namespace

const qvLayerFilterInfo &layer_filter_info(int slot) { return kFilters[slot]; }

int32_t layer_parse_filters(qvVmState *L, int idx, qvLayerFilter *set, int *given, int32_t *error) {
  *error = 0;
  // Made absolute before the first push, which would shift a relative index.
  idx = absolute(L, idx);
  vm_push_string(L, "filters");
  vm_get_table(L, idx);
  const int list = vm_get_top(L);
  if (vm_type_of(L, list) <= VM_TNIL) {
    vm_pop(L, 1);
    return 0;
  }
  if (vm_type_of(L, list) != VM_TTABLE) {
    vm_pop(L, 1);
    rt_set_error_name("filters");
    *error = ERR_TABEXPECTED2;
    return 0;
  }
  // The list is read from key 0 up to the first nil, so entries behind a gap are not seen.
  for (int index = 0;; ++index) {
    push_index(L, list, index);
    if (vm_type_of(L, -1) <= VM_TNIL) {
      vm_pop(L, 1);
      break;
    }
    const int32_t rc = parse_element(L, index, set);
    vm_pop(L, 1);
    if (rc != 0) {
      // The element is already popped; this removes the list as well, so the stack is as deep on
      // failure as on success.
      vm_pop(L, 1);
      *error = rc;
      return 0;
    }
  }
  vm_pop(L, 1);
  if (given != nullptr) *given = 1;
  return 1;
}

// Passes no "given" flag, so an absent list and a list that was read both come back as 0.
int32_t layer_parse_style_filters(qvVmState *L, int idx, qvFilterSet *set) {
  int32_t error = 0;
  layer_parse_filters(L, idx, set->slots, nullptr, &error);
  return error;
}

bool layer_has_filters(const qvLayerFilter *set) {
  for (int i = 0; i < GFX_FILTER_SLOTS; ++i)
    if (set[i].enabled != 0) return true;
  return false;
}

bool layer_has_color_filter(const qvLayerFilter *set) {
  // Any enabled filter that is not a geometry filter counts as a colour filter here, blur and
  // pixel effects such as oilpaint included.
  for (int i = 0; i < GFX_FILTER_SLOTS; ++i)
    if (set[i].enabled != 0 && !kFilters[i].geometry) return true;
  return false;
}

bool layer_has_geometry_filter(const qvLayer *layer) {
  for (int i = 0; i < GFX_FILTER_SLOTS; ++i)
    if (layer->filters[i].enabled != 0 && kFilters[i].geometry) return true;
  return false;
}

int32_t layer_apply_filters(const qvLayerFilter *set, const qvImage &image, int32_t width, int32_t height,
                            bool geometry_only) {
  const bool palette_content = image.pixels != nullptr;
  // A filter's priority also reaches every level below its own, so without this record it would
  // run again at each of them.
  bool applied[GFX_FILTER_SLOTS] = {};
  // A filter runs at the level equal to its priority. With swirl at 10 and blur and tint at 0,
  // swirl runs at level 10, then blur and tint at level 0 in slot order.
  for (int level = 255; level >= 0; --level) {
    for (int slot = 0; slot < GFX_FILTER_SLOTS; ++slot) {
      const qvLayerFilter &f = set[slot];
      if (f.enabled == 0 || applied[slot] || f.priority < level) continue;
      // Marked before the content test, so a filter that doesn't run here is not tested again at
      // the lower levels.
      applied[slot] = true;
      if (!runs_on(slot, palette_content, geometry_only)) continue;
      int32_t rc = 0;
      if (palette_content && kFilters[slot].on_palette_colors) {
        if (image.palette == nullptr) continue;
        // Lives for this block only: its destructor writes the colours back before the next filter
        // starts, so later filters build on the result. That also happens when the filter returns
        // an error.
        qvPaletteImage wrapped(image.palette);
        if (wrapped.image.rgb == nullptr) return ERR_MEM;
        rc = run_filter(slot, f, wrapped.image);
      } else {
        // Pens take the geometry filters; an alpha channel beside them
        // stays as it is.
        qvImage target = img_of_planes(palette_content ? nullptr : image.rgb, image.pixels, image.mask,
                                       palette_content ? nullptr : image.alpha);
        // run_filter takes the size from the image and not from the caller, so it has to be set on
        // this temporary one.
        target.width = width;
        target.height = height;
        rc = run_filter(slot, f, target);
      }
      if (rc != 0) return rc;
    }
  }
  return 0;
}

int32_t layer_prepare_filtered(qvVmState *L, qvLayer *layer, qvLayerExtra *p, bool use_transformed) {
  if (!layer_has_filters(layer->filters) || layer->type == LAYER_NOOBJECT) return 0;
  // An existing copy is taken as current without comparing it to the content or the filters. The
  // alpha channel is tested beside the emptiness check, so a copy with only alpha counts too.
  if (!img_is_empty(p->flt) || p->flt.alpha != nullptr) return 0;
  qvLayerImageSet img{};
  const int32_t which = use_transformed ? LAYER_IMAGES_TRANSFORMED : 0;
  if (int32_t rc = layer_get_images(L, layer, p, -1, which, &img)) return rc;
  const bool part = layer_kind_has(layer->type, LAYER_TRAIT_PART_OFFSET);
  const bool transformed = use_transformed && !img_is_empty(p->xf);
  // The part offset applies to the untransformed content. A transformed copy is read from 0, 0; if
  // one was asked for but the placement has none, the offset is still needed.
  const int32_t x = part && !transformed ? p->partx : 0;
  const int32_t y = part && !transformed ? p->party : 0;
  // The copy keeps the depth and pen of what it was made from, and a
  // palette only beside palette pixels.
  qvImage from = img.image;
  if (from.pixels == nullptr) from.palette = nullptr;
  qvImage copy{};
  if (int32_t rc = img_crop(from, x, y, p->draw_width, p->draw_height, &copy)) return rc;
  if (int32_t rc = layer_apply_filters(layer->filters, copy, p->draw_width, p->draw_height, false)) {
    // The failed copy is freed and the placement's slot stays empty, so the next call tries again.
    img_free(&copy);
    return rc;
  }
  img_move(&p->flt, &copy);
  return 0;
}

int32_t gfx_apply_style_effects(const qvDisplayStyle *style, qvImage *image, int32_t width, int32_t height) {
  const qvDisplay *display = disp_globals().current;
  // With layers on, the layer applies the style's effects itself; doing it here as well would
  // apply them twice.
  if (style == nullptr || (display != nullptr && display->layers_on != 0)) return 0;
  if (gfx_filters_enabled(style->filters)) {
    const qvImage planes = img_of_planes(image->rgb, image->pixels, image->mask, image->alpha);
    if (int32_t rc = layer_apply_filters(style->filters.slots, planes, width, height, false)) return rc;
  }
  // Returning here spares a fully opaque image an alpha channel.
  if (style->transparency == 0) return 0;
  // Transparency is turned into opacity: 64 gives an alpha of 191, and 255 gives 0.
  return brush_ensure_alpha_channel(&image->alpha, &image->mask, width, height, 255 - style->transparency);
}
