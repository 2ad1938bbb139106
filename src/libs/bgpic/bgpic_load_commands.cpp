// The bgpic library's commands that load, make, copy, convert, scale and
// free pictures.
#include <string>

#include "display/pictures/bgpic.h"
#include "display/pictures/bgpic_fill.h"
#include "display/pictures/fill_style.h"
#include "display/pictures/palette_fetch.h"
#include "display/window/bgpic_display.h"
#include "display/window/bgpic_select.h"
#include "gfx/store/bitmap.h"
#include "libs/bgpic/bgpic_commands.h"
#include "libs/bgpic/bgpic_load.h"
#include "libs/system/system_api.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/console.h"
#include "vm/vm.h"
#include "vm/vm_number.h"

namespace {

// A numbered picture is reached by its id, so only a nil id needs the record pushed as a handle.
int32_t push_made(qvVmState *L, const qvNewObjectId &id, qvBGPic *pic) {
  return id.nil != 0 ? rt_push_object_ref(L, qvObjectRef{0, pic}) : 0;
}

// LoadBGPic's table; the texture brush is copied into the fill here.
int32_t read_load_options(qvVmState *L, int idx, qvBGPicLoadRequest *r, char *loader, char *adapter, int *loader_given,
                          int *adapter_given) {
  // Options missing from the table leave the request's fields alone, so the caller must pass a
  // zeroed request. An error can leave the fill partly read, and the caller then frees it.
  rt_get_option_int_saturated(L, idx, "loadalpha", &r->load_alpha);
  rt_get_option_int_saturated(L, idx, "loadtransparency", &r->load_transparency);
  rt_get_option_int_saturated(L, idx, "loadpalette", &r->load_palette);
  int32_t style = FILLNONE;
  rt_get_option_int_saturated(L, idx, "fillstyle", &style);
  // The style is checked before it is stored, so the load never sees a fill type outside FILLNONE
  // to FILLTEXTURE.
  if (style < FILLNONE || style > FILLTEXTURE) return ERR_WRONGUSAGE;
  r->fill.fill_type = style;
  rt_get_option_uint(L, idx, "transparency", &r->transparent, &r->transparent_given);
  rt_get_option_int(L, idx, "transparentpen", &r->transparent_pen, &r->transparent_pen_given);
  rt_get_option_uint(L, idx, "fillcolor", &r->fill.color);
  rt_get_option_int(L, idx, "fillpen", &r->fill_pen, &r->fill_pen_given);
  if (int32_t rc = bgpic_read_gradient_options(L, idx, &r->fill.gradient, 0, 1)) return rc;
  rt_get_option_object(L, idx, "texturebrush", &r->fill.texture);
  rt_get_option_int_saturated(L, idx, "texturex", &r->fill.texture_x);
  rt_get_option_int_saturated(L, idx, "texturey", &r->fill.texture_y);
  // Percentages are kept as negative numbers in the request, so -50 asks for half the natural
  // size.
  rt_get_option_int_percent(L, idx, "scalewidth", 1, &r->scale_width);
  rt_get_option_int_percent(L, idx, "scaleheight", 1, &r->scale_height);
  rt_get_option_int_saturated(L, idx, "smoothscale", &r->smooth);
  rt_get_option_string(L, idx, "loader", loader, 256, loader_given);
  rt_get_option_string(L, idx, "adapter", adapter, 256, adapter_given);
  return 0;
}

// The four-argument form's palette: keys 0 to 255, ended early by -1. The
// picture loader reads no palette of the caller, so it is checked only.
int32_t check_palette_table(qvVmState *L, int idx) {
  // A missing key ends the table just as -1 does: with keys 0 to 15 filled, the loop stops at key
  // 16 without an error. A string is refused even if it reads as a number, because the value's
  // type is tested.
  for (int i = 0; i < 256; i++) {
    vm_raw_get_index(L, idx, i);
    const int type = vm_type_of(L, -1);
    // The value has to be read before the pop takes it off the stack.
    const double value = type == VM_TNUMBER ? vm_to_number(L, -1) : 0;
    vm_pop(L, 1);
    if (type == VM_TNIL) break;
    if (type != VM_TNUMBER) {
      rt_set_error_name("palette");
      return ERR_NUMTABLEARG;
    }
    if (value == -1) break;
  }
  return 0;
}

}  // namespace

int32_t bgpic_cmd_load_bgpic(qvVmState *L) {
  rt_check_args(L, 2, 4);
  const int top = vm_get_top(L);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  // The request keeps only a pointer to the name, so this copy has to live until bgpic_load
  // returns. The same goes for the loader and adapter buffers below.
  const std::string file = vm_check_string(L, 2, nullptr);
  // The old picture goes before the load starts, so a load that fails leaves the id empty.
  if (id.nil == 0)
    if (int32_t rc = bgpic_free_by_id(L, qvObjectRef{id.id, nullptr}, false)) return rc;
  rt_print_progress(rt_get_message(100), file.c_str(), 1);
  qvBGPicLoadRequest r{};
  r.file = file.c_str();
  char loader[256] = "", adapter[256] = "";
  int loader_given = 0, adapter_given = 0;
  if (top == 3 && vm_type_of(L, 3) == VM_TTABLE) {
    int32_t rc = read_load_options(L, 3, &r, loader, adapter, &loader_given, &adapter_given);
    if (rc == 0) rc = bgpic_check_load_request(r);
    if (rc != 0) {
      // Until bgpic_load is called the fill is this function's to free. From that call on
      // bgpic_load frees it or passes it to the picture.
      bgpic_fill_free(&r.fill);
      return rc;
    }
  } else if (top == 3) {
    r.transparent = static_cast<uint32_t>(rt_arg_int64(L, 3));
    // The all-ones value means no transparent colour, so a script that passes -1 gets a picture
    // without a key.
    r.transparent_given = r.transparent != 0xFFFFFFFFu;
  } else if (top == 4) {
    if (vm_type_of(L, 4) != VM_TTABLE) return ERR_WRONGUSAGE;
    if (int32_t rc = check_palette_table(L, 4)) return rc;
  }
  if (r.transparent_given != 0 && r.load_alpha != 0) {
    bgpic_fill_free(&r.fill);
    return ERR_MASKNALPHA;
  }
  // A null pointer selects the default list, so an option left out must not reach the loader as an
  // empty name.
  r.loader = loader_given != 0 ? loader : nullptr;
  r.adapter = adapter_given != 0 ? adapter : nullptr;
  qvBGPic *pic = nullptr;
  if (int32_t rc = bgpic_load(L, r, id.id, id.nil != 0, &pic)) return rc;
  rt_print_done();
  return push_made(L, id, pic);
}

int32_t bgpic_cmd_create_bgpic(qvVmState *L) {
  rt_check_args(L, 3, 5);
  const int top = vm_get_top(L);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  const int32_t width = rt_arg_int(L, 2), height = rt_arg_int(L, 3);
  if (width < 1 || height < 1) return ERR_WRONGUSAGE;
  const bool table4 = top >= 4 && vm_type_of(L, 4) == VM_TTABLE;
  const uint32_t colour = table4 ? 0u : static_cast<uint32_t>(rt_opt_int64(L, 4, 0));
  // The options table may be argument 4, in place of the colour, or argument 5 after it. It has to
  // be the last argument: a table at 4 followed by a fifth argument is refused below.
  const int options = table4 ? 4 : top == 5 && vm_type_of(L, 5) == VM_TTABLE ? 5 : 0;
  if (options != 0 && options != top) return ERR_WRONGUSAGE;
  int32_t pen = -1, fill_pen = 0;
  int palette_given = 0;
  qvObjectRef palette{};
  if (options != 0) {
    rt_get_option_int_saturated(L, options, "transparentpen", &pen);
    rt_get_option_int_saturated(L, options, "fillpen", &fill_pen);
    rt_get_option_object(L, options, "palette", &palette, &palette_given);
  }
  // A palette turns this into a picture of pens. The palette is fetched and the fill pen checked
  // before the old picture is freed, so an error in either leaves the old one in place.
  if (palette_given != 0) {
    uint32_t colors[256];
    qvPaletteFetch fetched{};
    fetched.transparentpen = pen;
    if (int32_t rc = disp_palette_fetch(palette, colors, fill_pen, pen != -1, &fetched)) return rc;
    if (fill_pen < 0) return ERR_PENRANGE;
    if (id.nil == 0)
      if (int32_t rc = bgpic_free_by_id(L, qvObjectRef{id.id, nullptr}, false)) return rc;
    qvBGPic *pic = nullptr;
    if (int32_t rc = bgpic_create_pens(L, id.id, id.nil != 0, width, height, fill_pen, colors, fetched.depth,
                                       fetched.transparentpen, &pic))
      return rc;
    return push_made(L, id, pic);
  }
  // A transparent pen has no meaning in an RGB picture, so it is refused when no palette came with
  // it.
  if (pen != -1) return ERR_WRONGUSAGE;
  if (id.nil == 0)
    if (int32_t rc = bgpic_free_by_id(L, qvObjectRef{id.id, nullptr}, false)) return rc;
  qvFillStyle fill{};
  fill.fill_type = FILLCOLOR;
  fill.color = colour;
  qvBGPic *pic = nullptr;
  if (int32_t rc = bgpic_create_filled(L, id.id, id.nil != 0, width, height, fill, &pic)) return rc;
  return push_made(L, id, pic);
}

int32_t bgpic_cmd_copy_bgpic(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const qvObjectRef source = rt_arg_object_ref(L, 1);
  const qvNewObjectId id = rt_arg_new_object_id(L, 2);
  qvBGPic *from = nullptr;
  // The source is looked up before anything is freed, so an unknown source leaves the target id
  // untouched.
  if (int32_t rc = bgpic_get(source, 0, &from)) return rc;
  if (id.nil == 0) {
    // Copying a number onto itself is refused, because freeing the target next would destroy the
    // source before it is copied.
    if (source.handle == nullptr && source.id == id.id) return ERR_WRONGUSAGE;
    if (int32_t rc = bgpic_free_by_id(L, qvObjectRef{id.id, nullptr}, false)) return rc;
  }
  qvBGPic *copy = nullptr;
  if (int32_t rc = bgpic_copy(from, &copy)) return rc;
  if (int32_t rc = bgpic_insert(L, copy, id.id, id.nil != 0)) {
    bgpic_free_record(copy);
    return rc;
  }
  return push_made(L, id, copy);
}

int32_t bgpic_cmd_free_bgpic(qvVmState *L) {
  rt_check_args(L, 1, 1);
  // Asks for errors to be reported, unlike the commands above that clear an id before reusing it.
  return bgpic_free_by_id(L, rt_arg_object_ref(L, 1), true);
}

int32_t bgpic_cmd_scale_bgpic(qvVmState *L) {
  rt_check_args(L, 3, 4);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  qvBGPic *pic = nullptr;
  if (int32_t rc = bgpic_get(ref, BGPIC_GET_MODIFY, &pic)) return rc;
  // A picture that is on a display or is the drawing target is refused, since resizing replaces
  // what they are using.
  if (bgpic_is_shown(pic)) return ERR_SCALEBGPIC;
  if (bgpic_is_selected(ref)) return ERR_MODIFYABGPIC;
  // Percentages count from the current size, not from the size the picture was made at: a 640 wide
  // picture already scaled to 320 becomes 160 wide at 50 percent.
  const int32_t width = vm_double_to_int32(rt_arg_number_or_percent(L, 2, pic->sized->width, 1, nullptr));
  const int32_t height = vm_double_to_int32(rt_arg_number_or_percent(L, 3, pic->sized->height, 1, nullptr));
  return bgpic_resize(pic, width, height, rt_opt_flag(L, 4, false));
}

int32_t bgpic_cmd_brush_to_bgpic(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const qvObjectRef brush = rt_arg_object_ref(L, 1);
  const qvNewObjectId id = rt_arg_new_object_id(L, 2);
  qvBGPic *pic = nullptr;
  if (int32_t rc = lib_services()->brush_pictures.brush_to_bgpic(L, brush, id, &pic)) return rc;
  return push_made(L, id, pic);
}

int32_t bgpic_cmd_bgpic_to_brush(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const qvNewObjectId id = rt_arg_new_object_id(L, 2);
  qvBGPic *pic = nullptr;
  if (int32_t rc = bgpic_get(ref, 0, &pic)) return rc;
  // A vector picture converts only at its base size: one made at 640 by 480 and now scaled to 320
  // by 240 is refused until it is scaled back.
  if (pic->vector != 0 && (pic->sized->width != pic->base->width || pic->sized->height != pic->base->height))
    return ERR_TFVBGPICBRUSH;
  qvObjectRef made{};
  if (int32_t rc = lib_services()->brush_pictures.bgpic_to_brush(L, pic, id, &made)) return rc;
  return id.nil != 0 ? rt_push_object_ref(L, made) : 0;
}
