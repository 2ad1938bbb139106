/*
 * Turns the optional last argument of the anim loaders into fields of a load request. Nothing or
 * Nil leaves the caller's defaults, a plain number sets just the transparent colour, and a table
 * is read key by key. Texts are copied into the caller's buffers and the request points at them,
 * so those buffers must outlive the request's use.
 */
#include "libs/anim/anim_options.h"

#include "runtime/commands.h"
#include "vm/vm.h"

void anim_read_load_options(qvVmState *L, int idx, qvAnimLoadRequest *r, qvAnimLoadTexts *texts) {
  if (vm_get_top(L) < idx || vm_type_of(L, idx) == VM_TNIL) return;
  if (vm_type_of(L, idx) != VM_TTABLE) {
    // Read as 64 bits and then cut to 32, so 4294967295 arrives as -1.
    r->transparent = static_cast<int32_t>(rt_arg_int64(L, idx));
    return;
  }
  r->load_alpha = rt_get_option_flag(L, idx, "loadalpha", false);
  r->load_transparency = rt_get_option_flag(L, idx, "loadtransparency", false);
  r->load_palette = rt_get_option_flag(L, idx, "loadpalette", false);
  rt_get_option_int(L, idx, "transparency", &r->transparent);
  rt_get_option_int(L, idx, "transparentpen", &r->transparent_pen);
  rt_get_option_int_saturated(L, idx, "x", &r->x);
  rt_get_option_int_saturated(L, idx, "y", &r->y);
  rt_get_option_int_saturated(L, idx, "width", &r->width);
  rt_get_option_int_saturated(L, idx, "height", &r->height);
  rt_get_option_int_saturated(L, idx, "frames", &r->frames);
  rt_get_option_int_saturated(L, idx, "fpr", &r->frames_per_row);
  // The default is the caller's own value, which keeps OpenAnim on disk unless the table says
  // otherwise.
  r->disk = rt_get_option_flag(L, idx, "fromdisk", r->disk);
  r->skip_loop_frames = rt_get_option_flag(L, idx, "skiploopframes", false);
  rt_get_option_int(L, idx, "deinterlace", &r->deinterlace);
  // Reset before each text, so that a pointer is set only for a key that is present and an absent
  // one keeps the caller's value.
  int given = 0;
  rt_get_option_string(L, idx, "loader", texts->loader, sizeof texts->loader, &given);
  if (given != 0) r->loader = texts->loader;
  given = 0;
  rt_get_option_string(L, idx, "adapter", texts->adapter, sizeof texts->adapter, &given);
  if (given != 0) r->adapter = texts->adapter;
  given = 0;
  rt_get_option_string(L, idx, "cache", texts->cache, sizeof texts->cache, &given);
  if (given != 0) r->cache = texts->cache;
  given = 0;
  rt_get_option_string(L, idx, "cachedload", texts->cached_load, sizeof texts->cached_load, &given);
  if (given != 0) r->cached_load = texts->cached_load;
  r->cache_alpha = rt_get_option_flag(L, idx, "cachealpha", false);
}
