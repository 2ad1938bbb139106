// The commands that write anim files: SaveAnim, and the anim streams
// BeginAnimStream, WriteAnimFrame and FinishAnimStream.
#include <string>

#include "anim/anim_save.h"
#include "display/window/display_object.h"
#include "gfx/image/object_image.h"
#include "libs/anim/anim_commands.h"
#include "libs/anim/anim_save_options.h"
#include "palette/palette.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// Used when the options table is absent or lacks the key; the readers leave the variables
// untouched in those cases.
constexpr int32_t kDefaultQuality = 90;
constexpr int32_t kDefaultFps = 25;

// Argument `idx` as an options table, or false when it is absent or Nil.
bool options_at(qvVmState *L, int idx) {
  // A value that is neither Nil nor a table does not count as absent: vm_check_table raises an
  // error for it.
  if (vm_get_top(L) < idx || vm_type_of(L, idx) == VM_TNIL) return false;
  vm_check_table(L, idx);
  return true;
}

// "quality" and "fps" of the writers.
void read_writer_options(qvVmState *L, int idx, int32_t *quality, int32_t *fps) {
  if (!options_at(L, idx)) return;
  rt_get_option_int_saturated(L, idx, "quality", quality);
  rt_get_option_int_saturated(L, idx, "fps", fps);
}

}  // namespace

// Without a table the defaults of `out` stand and even the depth check is skipped, so a caller
// must supply defaults that are in range.
int32_t anim_read_quantize_options(qvVmState *L, int idx, qvAnimQuantize *out) {
  if (!options_at(L, idx)) return 0;
  out->dither = rt_get_option_flag(L, idx, "dither", out->dither);
  rt_get_option_int_saturated(L, idx, "depth", &out->depth);
  double colors = 0;
  int given = 0;
  rt_get_option_number(L, idx, "colors", &colors, &given);
  // Runs after "depth" is read, so "colors" wins: 17 colours need depth 5, as 2^4 is only 16. Huge
  // numbers are replaced by 2^62 first, because converting a double beyond the int64_t range is
  // undefined.
  if (given != 0) out->depth = pal_depth_for_colors(colors >= 1e18 ? int64_t{1} << 62 : static_cast<int64_t>(colors));
  out->optimize = rt_get_option_flag(L, idx, "optimize", out->optimize);
  rt_get_option_int(L, idx, "fillcolor", &out->fillcolor);
  // One check covers both ways of giving the depth; 1 and 8 are still allowed.
  if (out->depth < 1 || out->depth > 8) return ERR_DEPTHRANGE;
  return 0;
}

int32_t anim_cmd_save_anim(qvVmState *L) {
  rt_check_args(L, 2, 4);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const std::string file = vm_check_string(L, 2, nullptr);
  const int32_t format = rt_opt_int(L, 3, ANMFMT_GIF);
  qvAnimQuantize options;
  if (int32_t rc = anim_read_quantize_options(L, 4, &options)) return rc;
  int32_t quality = kDefaultQuality, fps = kDefaultFps;
  // The same table is read a second time for the writer's own keys, after the colour options have
  // passed their check.
  read_writer_options(L, 4, &quality, &fps);
  return anim_save(L, ref, file.c_str(), format, quality, fps, options);
}

int32_t anim_cmd_begin_anim_stream(qvVmState *L) {
  rt_check_args(L, 4, 6);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  const std::string file = vm_check_string(L, 2, nullptr);
  const int32_t width = rt_arg_int(L, 3);
  const int32_t height = rt_arg_int(L, 4);
  const int32_t format = rt_opt_int(L, 5, ANMFMT_GIF);
  int32_t quality = kDefaultQuality, fps = kDefaultFps;
  read_writer_options(L, 6, &quality, &fps);
  // Nil becomes the marker handle 1 with id 0. anim_stream_begin receives the address of the
  // reference, and on success its contents are pushed as the new handle.
  qvObjectRef ref = id.nil != 0 ? qvObjectRef{0, reinterpret_cast<void *>(1)} : qvObjectRef{id.id, nullptr};
  if (int32_t rc = anim_stream_begin(L, &ref, file.c_str(), width, height, format, quality, fps)) return rc;
  return id.nil != 0 ? rt_push_object_ref(L, ref) : 0;
}

int32_t anim_cmd_write_anim_frame(qvVmState *L) {
  rt_check_args(L, 2, 3);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  const qvObjectRef brush = rt_arg_object_ref(L, 2);
  qvAnimQuantize options;
  if (int32_t rc = anim_read_quantize_options(L, 3, &options)) return rc;
  int32_t delay = 0, x = 0, y = 0;
  // Tested again because the quantize reader also returns 0 when there is no table; delay and
  // position then stay 0.
  if (options_at(L, 3)) {
    rt_get_option_int_saturated(L, 3, "delay", &delay);
    rt_get_option_int(L, 3, "x", &x);
    rt_get_option_int(L, 3, "y", &y);
  }
  qvAnimStream *stream = nullptr;
  // The stream is looked up before the brush is loaded, so a wrong stream is reported without
  // touching the brush.
  if (int32_t rc = anim_stream_get(ref, &stream)) return rc;
  qvObjectImage image;
  if (int32_t rc = image.load(DISPOBJ_BRUSH, brush, 0)) return rc;
  return anim_stream_write(stream, image.image, x, y, delay, options);
}

// Finishing and freeing are one step: the reference goes to the stream's free routine, and its
// result is the command's.
int32_t anim_cmd_finish_anim_stream(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return anim_stream_free_by_id(L, rt_arg_object_ref(L, 1));
}
