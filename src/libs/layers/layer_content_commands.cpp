// The commands that act on a layer's content: its palette, the playback of
// a video layer and the frames of an anim layer.
#include "display/layer_services.h"
#include "display/layers/layer.h"
#include "display/layers/layer_palette.h"
#include "display/layers/layer_style.h"
#include "display/window/display.h"
#include "libs/layers/layer_anim_frames.h"
#include "libs/layers/layers_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "video/video.h"
#include "vm/vm.h"
#include "vm/vm_api.h"
#include "vm/vm_number.h"

namespace {

// Operation numbers of the palette library.
enum : int32_t {
  kSetPen = 0,
  kGetPen = 1,
  kSetPalette = 2,
  kSetTransparentPen = 5,
  kSetDepth = 6,
};

// The layer position of argument 1, after the target checks.
int32_t checked_position(qvVmState *L, int32_t *out) {
  *out = layer_arg_to_index(L, 1, disp_globals().output);
  // `out` is filled even when the check fails, so callers must test the code before they use the
  // position.
  return layer_check_target();
}

// The request is a copy, and its position is filled in here, so the commands build it without one.
int32_t palette_command(qvVmState *L, qvLayerPaletteRequest r, int32_t *out = nullptr) {
  if (int32_t rc = checked_position(L, &r.position)) return rc;
  // Gives the operation a place to write when the command wants no result back.
  int32_t unused = 0;
  return layer_services().palette_op(L, r, out != nullptr ? out : &unused);
}

// A video command with `args` arguments: the version gate comes before
// the reading of the rest and before the type check; the video core then
// acts on the video the layer shows.
template <typename Act>
int32_t video_command(qvVmState *L, int args, Act &&act) {
  rt_check_args(L, args, args, 6, 0);
  // Read before the target and layer checks, so a bad value is reported ahead of a bad layer.
  // One-argument commands skip the read.
  const double value = args > 1 ? act.read(L) : 0;
  int32_t n = 0;
  if (int32_t rc = checked_position(L, &n)) return rc;
  qvLayer *layer = layer_get_nth(disp_globals().output, n);
  if (layer == nullptr) return ERR_LAYERRANGE;
  if (layer->type != LAYER_VIDEO) return ERR_BADLAYERTYPE;
  // The type alone is not enough: a video layer can be without a video, and the operations below
  // need one to act on.
  if (video_of_layer(layer) == nullptr) return ERR_FINDVIDEO;
  // `run` is reached only with a layer of the right type that has a video, so the operations do
  // not test again.
  return act.run(L, layer, value);
}

// Base of the operations without a value. The template names act.read for every operation, so they
// need one to compile even though it is not called for them.
struct qvNoValue {
  static double read(qvVmState *) { return 0; }
};

}  // namespace

int32_t layers_cmd_set_layer_depth(qvVmState *L) {
  rt_check_args(L, 2, 3);
  return palette_command(L, qvLayerPaletteRequest{kSetDepth, 0, 3, 0, 0, rt_arg_int(L, 2), 0});
}

int32_t layers_cmd_set_layer_transparent_pen(qvVmState *L) {
  rt_check_args(L, 2, 3);
  // Read as 64 bits and cut to 32, so a value above the signed range keeps its bit pattern:
  // 4294967295 becomes -1.
  const auto pen = static_cast<int32_t>(static_cast<uint32_t>(rt_arg_int64(L, 2)));
  return palette_command(L, qvLayerPaletteRequest{kSetTransparentPen, 0, 3, 0, 0, pen, 0});
}

int32_t layers_cmd_get_layer_pen(qvVmState *L) {
  rt_check_args(L, 2, 3);
  int32_t colour = 0;
  // On an error the code is returned and nothing is pushed.
  if (int32_t rc = palette_command(L, qvLayerPaletteRequest{kGetPen, 0, 3, rt_arg_int(L, 2), 0, 0, 0}, &colour))
    return rc;
  // The colour comes back signed; the cast keeps one with its top bit set from reaching the script
  // as a negative number: -16777216 is pushed as 4278190080.
  vm_push_number(L, static_cast<uint32_t>(colour));
  return 1;
}

int32_t layers_cmd_set_layer_pen(qvVmState *L) {
  rt_check_args(L, 3, 4);
  // A colour such as 0xFF0000FF does not fit a signed 32-bit integer, hence the 64-bit read.
  const auto colour = static_cast<uint32_t>(rt_arg_int64(L, 3));
  return palette_command(L, qvLayerPaletteRequest{kSetPen, 0, 4, rt_arg_int(L, 2), colour, 0, 0});
}

int32_t layers_cmd_set_layer_palette(qvVmState *L) {
  rt_check_args(L, 2, 3);
  return palette_command(L, qvLayerPaletteRequest{kSetPalette, 0, 3, 0, 0, 0, 2});
}

int32_t layers_cmd_play_layer(qvVmState *L) {
  struct : qvNoValue {
    static int32_t run(qvVmState *S, qvLayer *layer, double) {
      qvVideoPlay play{};
      // The layer passed to video_play names the video, so the reference argument stays null, as
      // in the other playback commands.
      play.use_layer = true;
      play.channel = -1;
      return video_play(S, nullptr, play, layer);
    }
  } act;
  return video_command(L, 1, act);
}
int32_t layers_cmd_stop_layer(qvVmState *L) {
  struct : qvNoValue {
    static int32_t run(qvVmState *S, qvLayer *layer, double) { return video_stop(S, nullptr, false, false, layer); }
  } act;
  return video_command(L, 1, act);
}
int32_t layers_cmd_pause_layer(qvVmState *L) {
  struct : qvNoValue {
    static int32_t run(qvVmState *, qvLayer *layer, double) { return video_pause(nullptr, layer); }
  } act;
  return video_command(L, 1, act);
}
int32_t layers_cmd_resume_layer(qvVmState *L) {
  struct : qvNoValue {
    static int32_t run(qvVmState *, qvLayer *layer, double) { return video_resume(nullptr, layer); }
  } act;
  return video_command(L, 1, act);
}
int32_t layers_cmd_seek_layer(qvVmState *L) {
  struct {
    // The position travels through video_command as a double, which holds every 32-bit integer
    // exactly, so the cast back in `run` loses nothing.
    static double read(qvVmState *S) { return static_cast<double>(static_cast<uint32_t>(rt_arg_int64(S, 2))); }
    static int32_t run(qvVmState *, qvLayer *layer, double ms) {
      return video_seek(nullptr, static_cast<uint32_t>(ms), layer);
    }
  } act;
  return video_command(L, 2, act);
}
int32_t layers_cmd_set_layer_volume(qvVmState *L) {
  struct {
    static double read(qvVmState *S) { return rt_arg_number_or_percent(S, 2, 64, 1, nullptr); }
    static int32_t run(qvVmState *, qvLayer *layer, double volume) {
      // The volume stays a double on the shared path and becomes an integer only here.
      return video_set_volume(nullptr, vm_double_to_int32(volume), layer, -1);
    }
  } act;
  return video_command(L, 2, act);
}

int32_t layers_cmd_modify_layer_frames(qvVmState *L) {
  rt_check_args(L, 2, 3);
  // Count and position are read before the layer is looked up, so a bad argument is reported
  // first; a position left out is passed on as 0.
  const int32_t count = rt_arg_int(L, 2);
  const int32_t position = rt_opt_int(L, 3, 0);
  int32_t n = 0;
  if (int32_t rc = checked_position(L, &n)) return rc;
  qvLayer *layer = layer_get_nth(disp_globals().output, n);
  if (layer == nullptr) return ERR_LAYERRANGE;
  return layers_modify_anim_frames(L, layer, count, position);
}
