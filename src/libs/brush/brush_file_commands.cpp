// The commands between brushes and files or the screen: LoadBrush,
// SaveBrush and GrabDesktop.
#include <string>

#include "display/window/display.h"
#include "libs/brush/brush.h"
#include "libs/brush/brush_commands.h"
#include "libs/brush/brush_load.h"
#include "libs/brush/brush_options.h"
#include "media/pictures/picture_save.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/console.h"
#include "vm/vm.h"

namespace {

// LoadBrush's option table.
struct LoadOptions {
  // The load request only holds pointers to these buffers, so this struct has to outlive the call
  // to brush_load.
  char loader[256] = "";
  char adapter[256] = "";
  char cache[512] = "";
  char cached_load[512] = "";
  // These tell an option left out from one given with an empty string; only given ones reach the
  // request.
  int loader_given = 0, adapter_given = 0, cache_given = 0, cached_load_given = 0, display_given = 0;
  qvObjectRef display{};
};

// Numbers go straight into the request, strings and the display into the LoadOptions. Defaults the
// caller set beforehand must survive when an option is absent.
void read_load_options(qvVmState *L, int idx, qvBrushLoadRequest *r, LoadOptions *o) {
  rt_get_option_int_saturated(L, idx, "loadalpha", &r->load_alpha);
  rt_get_option_int_saturated(L, idx, "loadtransparency", &r->load_transparency);
  rt_get_option_int_saturated(L, idx, "loadpalette", &r->load_palette);
  rt_get_option_int_saturated(L, idx, "globalalpha", &r->global_alpha);
  rt_get_option_int_saturated(L, idx, "x", &r->x);
  rt_get_option_int_saturated(L, idx, "y", &r->y);
  rt_get_option_int_saturated(L, idx, "width", &r->width);
  rt_get_option_int_saturated(L, idx, "height", &r->height);
  rt_get_option_int_saturated(L, idx, "hardware", &r->hardware);
  // The scale sizes may be percentages, unlike the plain width and height above.
  rt_get_option_int_percent(L, idx, "scalewidth", 1, &r->scale_width);
  rt_get_option_int_percent(L, idx, "scaleheight", 1, &r->scale_height);
  rt_get_option_int_saturated(L, idx, "smoothscale", &r->smooth);
  rt_get_option_object(L, idx, "display", &o->display, &o->display_given);
  rt_get_option_string(L, idx, "loader", o->loader, sizeof o->loader, &o->loader_given);
  rt_get_option_string(L, idx, "adapter", o->adapter, sizeof o->adapter, &o->adapter_given);
  rt_get_option_uint(L, idx, "transparency", &r->transparent, &r->transparent_given);
  rt_get_option_int(L, idx, "transparentpen", &r->transparent_pen, &r->transparent_pen_given);
  rt_get_option_string(L, idx, "cache", o->cache, sizeof o->cache, &o->cache_given);
  rt_get_option_string(L, idx, "cachedload", o->cached_load, sizeof o->cached_load, &o->cached_load_given);
  rt_get_option_int_saturated(L, idx, "cachealpha", &r->cache_alpha);
}

}  // namespace

int32_t brush_cmd_load_brush(qvVmState *L) {
  rt_check_args(L, 2, 5);
  const int top = vm_get_top(L);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  // Kept as a string of its own, because the request stores only a pointer to its characters.
  const std::string file = vm_check_string(L, 2, nullptr);
  rt_print_progress(rt_get_message(101), file.c_str(), 1);
  qvObjectRef ref = brush_new_ref(id);
  // A brush that already has this id is freed first. If the load fails afterwards, the old brush
  // is gone all the same.
  if (id.nil == 0)
    if (int32_t rc = brush_free_by_id(L, ref, false)) return rc;
  qvBrushLoadRequest r{};
  r.file = file.c_str();
  // Set before the option table is read, so that its globalalpha can replace the -1.
  r.global_alpha = -1;
  LoadOptions o;
  // Three forms are told apart by count and type: a table as third argument, a single transparent
  // colour, or the colour followed by two more numbers.
  if (top == 3 && vm_type_of(L, 3) == VM_TTABLE) {
    read_load_options(L, 3, &r, &o);
  } else if (top == 3) {
    // The colour is read as 64 bits and then cut to 32, so a script's -1 becomes 0xFFFFFFFF, which
    // is dropped again below.
    r.transparent = static_cast<uint32_t>(rt_arg_int64(L, 3));
    r.transparent_given = 1;
  } else if (top == 5) {
    r.transparent = static_cast<uint32_t>(rt_arg_int64(L, 3));
    r.transparent_given = 1;
    r.colour_value = rt_arg_int(L, 4);
    r.reader_switch = rt_arg_int(L, 5);
    r.colour_value_given = 1;
  }
  // A colour of -1 is "no transparent colour" in every form.
  if (r.transparent == BRUSH_NO_TRANSPARENT) r.transparent_given = 0;
  if (int32_t rc = brush_check_load_request(&r)) return rc;
  // A null pointer tells the loader that the option was not given.
  r.loader = o.loader_given != 0 ? o.loader : nullptr;
  r.adapter = o.adapter_given != 0 ? o.adapter : nullptr;
  // While the declared resources load, brushes share decoded pictures
  // through the picture cache.
  r.preload = rt_get_attr(L, RT_ATTR_PRELOAD, 0) != 0;
  r.cache = o.cache_given != 0 ? o.cache : nullptr;
  r.cached_load = o.cached_load_given != 0 ? o.cached_load : nullptr;
  // The display is looked up before any loading starts, so a wrong one fails early with the
  // lookup's own error.
  if (o.display_given != 0)
    if (int32_t rc = disp_find(o.display, &r.display)) return rc;
  if (int32_t rc = brush_load(r, &ref)) return rc;
  // Closes the progress message begun above; an error returns before reaching it.
  rt_print_done();
  // With a nil id the new reference is returned to the script; with a fixed id the script already
  // knows the brush and gets no result.
  return id.nil != 0 ? rt_push_object_ref(L, ref) : 0;
}

int32_t brush_cmd_grab_desktop(qvVmState *L) {
  rt_check_args(L, 1, 2);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  qvObjectRef ref = brush_new_ref(id);
  // As in LoadBrush, the old brush of that id is freed before the new picture is taken.
  if (id.nil == 0)
    if (int32_t rc = brush_free_by_id(L, ref, false)) return rc;
  qvGrabRect rect{};
  if (vm_get_top(L) >= 2 && vm_type_of(L, 2) == VM_TTABLE) {
    // Reset before each of the following reads, so that one option's mark cannot pass to the next.
    // Each part is marked by itself: a table with only x and width leaves y and height as not
    // given.
    int given = 0;
    rt_get_option_int(L, 2, "x", &rect.x, &given);
    rect.x_given = given != 0;
    given = 0;
    rt_get_option_int(L, 2, "y", &rect.y, &given);
    rect.y_given = given != 0;
    given = 0;
    rt_get_option_int(L, 2, "width", &rect.width, &given);
    rect.width_given = given != 0;
    given = 0;
    rt_get_option_int(L, 2, "height", &rect.height, &given);
    rect.height_given = given != 0;
  }
  // The grab is made for the current display, and brush_grab_desktop completes ref, which the next
  // line may hand to the script.
  if (int32_t rc = brush_grab_desktop(disp_globals().current, rect, &ref)) return rc;
  return id.nil != 0 ? rt_push_object_ref(L, ref) : 0;
}

int32_t brush_cmd_save_brush(qvVmState *L) {
  rt_check_args(L, 2, 5);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const std::string file = vm_check_string(L, 2, nullptr);
  qvSaveOptions o;
  int32_t rc = 0;
  // In the newer form the table is argument 3. Otherwise fill colour and format are arguments 3
  // and 4, and a table may follow as argument 5.
  if (vm_get_top(L) >= 3 && vm_type_of(L, 3) == VM_TTABLE) {
    rc = gfx_read_save_options(L, 3, &o);
  } else {
    // These are set before the table is read, so entries there can still override them.
    o.fill = static_cast<int32_t>(rt_opt_int64(L, 3, -1));
    o.format = rt_opt_int(L, 4, IMGFMT_BMP);
    rc = gfx_read_save_options(L, 5, &o);
  }
  if (rc != 0) return rc;
  qvBrush *b = nullptr;
  // Saving only reads the brush, so hardware brushes are allowed and the brush being drawn into is
  // not refused.
  if ((rc = brush_get(ref, OBJGET_HARDWARE, &b)) != 0) return rc;
  // Checked for every brush, though a palette brush is then saved with its own depth.
  if (o.depth < 1 || o.depth > 8) return ERR_DEPTHRANGE;
  const bool palette = b->image.pixels != nullptr;
  qvSaveImage image{};
  image.format = o.format;
  // Copies the structure but not the planes: the saver works on the brush's own pixels. The
  // palette's ownership mark is taken off the copy, so that the palette keeps a single owner.
  image.source = b->image;
  image.source.owns_palette = false;  // lent to the saver
  image.file = file.c_str();
  // A palette brush keeps its depth, so its pens stay valid in the file; for an RGB brush the
  // depth comes from the options.
  image.depth = palette ? b->image.depth : o.depth;
  // Only a pen number may be passed here. An RGB brush gives -1, whatever its transparent colour.
  image.transparent = palette && b->transparent != BRUSH_NO_TRANSPARENT ? static_cast<int32_t>(b->transparent) : -1;
  image.fill = o.fill;
  image.quality = o.quality;
  image.dither = o.dither;
  // Tells the saver that the pixels of a hardware brush are in a video bitmap.
  image.from_video = b->hardware != 0;
  return gfx_save_image(image);
}
