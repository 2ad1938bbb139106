// The palette object commands: creation, copying, extraction, freeing,
// standard palettes, pens, and the palette files.
#include "libs/palette/palette_commands.h"

#include <cstdlib>
#include <cstring>

#include "anim/anim.h"
#include "display/pictures/bgpic.h"
#include "libs/brush/brush_api.h"
#include "libs/palette/palette_effects.h"
#include "libs/palette/palette_file.h"
#include "libs/palette/palette_frames.h"
#include "palette/palette.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/console.h"

namespace {

// Must equal PALETTE_DEFAULT in the constant table, since it stands in for that constant when the
// script names no palette.
constexpr int32_t PALETTE_DEFAULT_ID = -1000;

// The numbers a script passes as the type argument of ExtractPalette. The anim and sprite values
// go on to pal_find_frame, which compares against its own PALETTE_TYPE_SPRITE, so the two sets
// must agree.
enum : int32_t { TYPE_BGPIC = 1, TYPE_BRUSH = 3, TYPE_ANIM = 4, TYPE_SPRITE = 32, TYPE_FONT = 43 };

// With a nil id the script has no other way to name the new object, so its handle is pushed and 1
// returned. With an explicit id nothing is pushed and the result is 0.
int32_t push_created(qvVmState *L, const qvNewObjectId &id, const qvObjectRef &ref) {
  if (id.nil == 0) return 0;
  vm_push_pointer(L, ref.handle);
  return 1;
}

// Frees an older palette with the id. Later errors of the command cannot
// bring it back: the older palette is gone before the new one is checked.
void free_older(qvVmState *L, const qvNewObjectId &id) {
  if (id.nil == 0) pal_free_id(L, id.id);
}

// The defaults describe a call without options: 8 bits, no transparent pen, no cycles. The
// destructor frees the cycle array on every return path, error returns included. Pass it by
// reference or pointer, because a copy would free the same array twice.
struct CreateOptions {
  int32_t depth = 8;
  int32_t pen = -1;
  qvPaletteCycle *cycles = nullptr;
  int32_t cyclecount = 0;
  ~CreateOptions() { std::free(cycles); }
};

// Pens must lie below 2^depth, and -1 stands for no transparent pen. At depth 4 the limit is 16,
// so pen 15 passes and pen 16 gives ERR_PENRANGE.
int32_t check_pens(const CreateOptions &o, int32_t depth) {
  const int64_t n = int64_t{1} << depth;
  if (o.pen != -1 && (o.pen < 0 || o.pen >= n)) return ERR_PENRANGE;
  for (int32_t i = 0; i < o.cyclecount; ++i)
    if (o.cycles[i].low >= n || o.cycles[i].high >= n) return ERR_PENRANGE;
  return 0;
}

// A nil argument leaves the defaults in *o. Any other type but a table is refused with the
// argument's number recorded.
int32_t read_create_options(qvVmState *L, int idx, CreateOptions *o) {
  if (vm_type_of(L, idx) == VM_TNIL) return 0;
  if (vm_type_of(L, idx) != VM_TTABLE) {
    rt_set_error_arg(idx);
    return ERR_TABEXPECTED;
  }
  int32_t depth = 8;
  // The range is tested only when the option is present; otherwise depth keeps its 8.
  if (rt_get_option_int(L, idx, "depth", &depth) != 0 && (depth < 1 || depth > 8)) return ERR_DEPTHRANGE;
  o->depth = depth;
  // The start value becomes -1 in the cast below, so a missing option and an explicit NOPEN both
  // mean no transparent pen.
  uint32_t pen = 0xFFFFFFFFu;
  rt_get_option_uint(L, idx, "transparentpen", &pen);
  o->pen = static_cast<int32_t>(pen);
  // No cycles have been read yet, so this tests the pen alone. The cycles are tested by the second
  // check in palette_cmd_create_palette.
  if (int32_t error = check_pens(*o, o->depth)) return error;
  vm_push_string(L, "cycle");
  // Replaces the pushed key with the table's value, which is why the next line looks at the top of
  // the stack. idx must be a positive index, as pushing would shift one counted from the top.
  vm_get_table(L, idx);
  const int type = vm_type_of(L, -1);
  int32_t rc = 0;
  if (type == VM_TTABLE) {
    rc = pal_read_cycle_table(L, -1, 1 << o->depth, &o->cycles, &o->cyclecount);
  } else if (type != VM_TNIL) {
    rt_set_error_name("cycle");
    rc = ERR_TABEXPECTED2;
  }
  // Reached for a good, missing or wrong value alike, so the stack is level again whatever rc
  // holds.
  vm_pop(L, 1);
  return rc;
}

// Reads entries 0 to 2^depth - 1, counting from 0. A nil entry leaves the colour already in the
// buffer, so the caller must fill it beforehand; any other entry that is no number stops with
// ERR_NUMCALLBACK.
int32_t read_colour_table(qvVmState *L, int idx, int32_t depth, uint32_t *colors) {
  for (int32_t i = 0; i < (1 << depth); ++i) {
    vm_raw_get_index(L, idx, i);
    const int type = vm_type_of(L, -1);
    // A string that reads as a number is accepted too. The conversion has to come before the pop,
    // which removes the value.
    const bool number = type == VM_TNUMBER || (type == VM_TSTRING && vm_is_number(L, -1));
    const double value = number ? vm_to_number(L, -1) : 0;
    vm_pop(L, 1);
    if (type == VM_TNIL) continue;
    if (!number) return ERR_NUMCALLBACK;
    // Going through int64_t keeps negative numbers defined, where a direct cast from double to
    // uint32_t would not be. For example -1 becomes 0xFFFFFFFF and is masked to 0xFFFFFF.
    colors[i] = static_cast<uint32_t>(static_cast<int64_t>(value)) & 0xFFFFFF;
  }
  return 0;
}

// The ref starts with the requested id and no handle; on success its handle is what push_created
// gives to the script.
int32_t create_from(qvVmState *L, const qvNewObjectId &id, const qvPaletteInit &init) {
  qvObjectRef ref{id.id, nullptr};
  if (int32_t error = pal_create(&ref, id.nil != 0, init, nullptr)) return error;
  return push_created(L, id, ref);
}

// Fills the caller's colour buffer, to which init->colors already points, and sets the remaining
// fields to match the brush.
int32_t extract_brush(qvObjectRef ref, uint32_t *colors, qvPaletteInit *init) {
  qvBrush *brush;
  if (int32_t error = brush_get(ref, 0, &brush)) return error;
  if (brush->image.palette == nullptr || brush->image.depth < 1 || brush->image.depth > 8) return ERR_NEEDPALETTEIMAGE;
  std::memcpy(colors, brush->image.palette, sizeof(uint32_t) * PALETTE_COLOURS);
  init->depth = brush->image.depth;
  // The brush has its own marker for no transparency, which must be turned into the palette's -1.
  init->transparentpen = brush->transparent == BRUSH_NO_TRANSPARENT ? -1 : static_cast<int32_t>(brush->transparent);
  // The cycles are borrowed from the brush, not copied, so init may be used only while the brush
  // lives. The cast relies on both cycle types having the same layout.
  init->cycles = reinterpret_cast<const qvPaletteCycle *>(brush->cycle);
  init->cyclecount = brush->cycle != nullptr ? brush->cycle_count : 0;
  return 0;
}

// Sets no cycles, so a palette taken from a background picture keeps the empty cycle list of the
// caller's init.
int32_t extract_bgpic(qvObjectRef ref, uint32_t *colors, qvPaletteInit *init) {
  qvBGPic *pic;
  if (int32_t error = bgpic_get(ref, 0, &pic)) return error;
  if (pic->palette == nullptr || pic->depth < 1 || pic->depth > 8) return ERR_NEEDPALETTEIMAGE;
  std::memcpy(colors, pic->palette, sizeof(uint32_t) * PALETTE_COLOURS);
  init->depth = pic->depth;
  init->transparentpen = pic->transparent_pen;
  return 0;
}

// Frame `frame` (from 1) of an anim or sprite: its colours, depth and pen.
// A disk-based anim's own frame record holds no palette.
int32_t extract_frame(qvVmState *L, int32_t type, qvObjectRef ref, int32_t frame, uint32_t *colors,
                      qvPaletteInit *init) {
  qvAnimFrame *f = nullptr;
  qvSprite *sprite = nullptr;
  // Asking without modify lets a disk-based anim through the lookup; if its record has no palette,
  // the next check answers ERR_NEEDPALETTEIMAGE.
  if (int32_t error = pal_find_frame(L, type, ref, frame, false, &f, &sprite)) return error;
  if (f->image.palette == nullptr || f->depth < 1 || f->depth > 8) return ERR_NEEDPALETTEIMAGE;
  std::memcpy(colors, f->image.palette, sizeof(uint32_t) * PALETTE_COLOURS);
  init->depth = f->depth;
  init->transparentpen = f->transparent;
  return 0;
}

}  // namespace

int32_t palette_cmd_create_palette(qvVmState *L) {
  rt_check_args(L, 1, 3, 9, 0);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  CreateOptions o;
  // The options are read before the older palette is freed, so a bad option leaves that palette in
  // place. A bad colour table or standard id is found only afterwards.
  if (vm_get_top(L) >= 3)
    if (int32_t error = read_create_options(L, 3, &o)) return error;
  free_older(L, id);
  // Zeroed, so entries that the script's table leaves out become black.
  uint32_t colors[PALETTE_COLOURS] = {};
  int32_t depth = o.depth;
  if (vm_type_of(L, 2) == VM_TTABLE) {
    if (int32_t error = read_colour_table(L, 2, depth, colors)) return error;
  } else {
    // A missing argument and an explicit nil both select the default palette.
    const int32_t standard = vm_type_of(L, 2) <= VM_TNIL ? PALETTE_DEFAULT_ID : rt_arg_int(L, 2);
    // The standard palette's own depth wins over the "depth" option.
    if (int32_t error = pal_standard_colors(standard, colors, &depth)) return error;
  }
  // The pens were checked against the option's depth; a standard palette
  // may have brought a smaller one.
  if (int32_t error = check_pens(o, depth)) return error;
  return create_from(L, id, {colors, depth, o.pen, o.cycles, o.cyclecount, nullptr});
}

int32_t palette_cmd_free_palette(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return pal_free_by_ref(L, rt_arg_object_ref(L, 1));
}

int32_t palette_cmd_copy_palette(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const qvObjectRef from = rt_arg_object_ref(L, 1);
  const qvNewObjectId id = rt_arg_new_object_id(L, 2);
  // A null handle means the source was named by id, so only then can the two ids be compared.
  if (id.nil == 0 && from.handle == nullptr && from.id == id.id) return ERR_WRONGUSAGE;
  qvPalette *source;
  if (int32_t error = pal_get(from, &source)) return error;
  free_older(L, id);
  // The source may have been the palette just freed only when the ids
  // matched, which was refused above.
  return create_from(
      L, id,
      {source->colors, source->depth, source->transparentpen, source->cycles, source->cyclecount, source->source});
}

int32_t palette_cmd_extract_palette(qvVmState *L) {
  rt_check_args(L, 3, 4, 9, 0);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  const int32_t type = rt_arg_int(L, 2);
  const qvObjectRef object = rt_arg_object_ref(L, 3);
  free_older(L, id);
  uint32_t colors[PALETTE_COLOURS] = {};
  // init points at the buffer above, so filling colors fills init as well. No extractor sets the
  // source field, so the new palette gets none.
  qvPaletteInit init{colors, 8, -1, nullptr, 0, nullptr};
  int32_t rc = 0;
  switch (type) {
    case TYPE_BGPIC:
      rc = extract_bgpic(object, colors, &init);
      break;
    case TYPE_BRUSH:
      rc = extract_brush(object, colors, &init);
      break;
    case TYPE_ANIM:
    case TYPE_SPRITE:
      // A missing or nil frame argument means frame 1.
      rc = extract_frame(L, type, object, vm_get_top(L) >= 4 && vm_type_of(L, 4) != VM_TNIL ? rt_arg_int(L, 4) : 1,
                         colors, &init);
      break;
    case TYPE_FONT:
      rc = pal_owner_not_found(object, ERR_FINDFONT);
      break;
    default:
      rc = ERR_WRONGUSAGE;
  }
  if (rc != 0) return rc;
  return create_from(L, id, init);
}

int32_t palette_cmd_set_standard_palette(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const int32_t standard = rt_arg_int(L, 2);
  qvPalette *palette;
  if (int32_t error = pal_get(ref, &palette)) return error;
  // Writes into the existing palette, both colours and depth, where CreatePalette uses buffers of
  // its own.
  return pal_standard_colors(standard, palette->colors, &palette->depth);
}

int32_t palette_cmd_get_best_pen(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  // Only the 24 colour bits take part in the search.
  const auto colour = static_cast<uint32_t>(rt_arg_int64(L, 2)) & 0xFFFFFF;
  qvPalette *palette;
  if (int32_t error = pal_get(ref, &palette)) return error;
  vm_push_number(L, pal_nearest_pen(colour, palette->colors, palette->depth));
  return 1;
}

int32_t palette_cmd_copy_pens(qvVmState *L) {
  rt_check_args(L, 4, 5);
  const qvObjectRef from = rt_arg_object_ref(L, 1);
  const qvObjectRef to = rt_arg_object_ref(L, 2);
  const int64_t first = rt_arg_int(L, 3);
  const int64_t count = rt_arg_int(L, 4);
  // Without a fifth argument the colours land on the same pen numbers. The values are widened to
  // 64 bits so that first + count cannot overflow in pal_copy_pens, even for two of the largest
  // 32-bit values.
  const int64_t dpen = rt_opt_int(L, 5, static_cast<int32_t>(first));
  qvPalette *source, *destination;
  if (int32_t error = pal_get(from, &source)) return error;
  if (int32_t error = pal_get(to, &destination)) return error;
  return pal_copy_pens(source, destination, first, count, dpen);
}

int32_t palette_cmd_load_palette(qvVmState *L) {
  rt_check_args(L, 2, 3, 9, 0);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  const char *file = vm_check_string(L, 2, nullptr);
  char loader[256] = {}, adapter[256] = {};
  // These flags tell an option that was given from one left out, which an empty buffer alone could
  // not. An option left out is passed on as null and selects the default order.
  int loader_given = 0, adapter_given = 0;
  if (vm_get_top(L) >= 3) {
    if (vm_type_of(L, 3) != VM_TTABLE) {
      rt_set_error_arg(3);
      return ERR_TABEXPECTED;
    }
    rt_get_option_string(L, 3, "loader", loader, sizeof loader, &loader_given);
    rt_get_option_string(L, 3, "adapter", adapter, sizeof adapter, &adapter_given);
  }
  // Comes after the option checks, so a wrong third argument costs nothing, but a file that fails
  // to load does lose the older palette.
  free_older(L, id);
  rt_print_progress("Loading palette %s", file, 1);
  qvObjectRef ref{id.id, nullptr};
  const qvPaletteLoad load{file, loader_given != 0 ? loader : nullptr, adapter_given != 0 ? adapter : nullptr};
  // Both outcomes finish the progress message begun above, one with the failed note and one with
  // the done note.
  if (int32_t error = pal_load(load, &ref, id.nil != 0, nullptr)) {
    rt_print_failed();
    return error;
  }
  rt_print_done();
  return push_created(L, id, ref);
}

int32_t palette_cmd_save_palette(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const char *file = vm_check_string(L, 2, nullptr);
  qvPalette *palette;
  if (int32_t error = pal_get(ref, &palette)) return error;
  return pal_save(*palette, file);
}
