// The commands that play videos and change them while they play:
// PlayVideo, StopVideo, PauseVideo, ResumeVideo, SeekVideo, SetVideoSize,
// SetVideoPosition, SetVideoVolume and IsVideoPlaying.
#include "display/layers/draw_tag_reader.h"
#include "gfx/kernels/geometry.h"
#include "libs/video/video_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "video/video.h"
#include "vm/vm.h"
#include "vm/vm_api.h"
#include "vm/vm_number.h"

namespace {

// Marks a side to be worked out from the other one. It is also the upper bound side_arg clamps to,
// so no larger side leaves that function.
constexpr int32_t kKeepAspect = 100000;

// The lookup's error goes to *rc, and the pointer may be used only when that is 0. Callers may
// read further arguments before testing it, as long as they don't touch the video.
qvVideo *video_arg(qvVmState *L, int idx, int32_t *rc) {
  qvVideo *video = nullptr;
  *rc = video_get(rt_arg_object_ref(L, idx), &video, 0);
  return video;
}

bool given(qvVmState *L, int idx) { return vm_get_top(L) >= idx && vm_type_of(L, idx) != VM_TNIL; }

// A side as a number or a percentage of the source's.
int32_t side_arg(qvVmState *L, int idx, int32_t source) {
  // A percentage counts against the source side: 50% of a 640 pixel wide source gives 320.
  const double value = rt_arg_number_or_percent(L, idx, source, 1, nullptr);
  // Compared as a double, before the conversion, so that huge values become the marker too: 150000
  // gives 100000.
  return value >= kKeepAspect ? kKeepAspect : vm_double_to_int32(value);
}

}  // namespace

int32_t video_cmd_play_video(qvVmState *L) {
  rt_check_args(L, 1, 4);
  int32_t rc = 0;
  qvVideo *video = video_arg(L, 1, &rc);
  if (rc != 0) return rc;
  // Refused before the remaining arguments are read or anything is started.
  if (int32_t refused = video_check_target()) return refused;
  qvVideoPlay play{};
  // The flags keep a position of 0 apart from one left out, since both give 0 in x and y.
  play.x_given = given(L, 2);
  play.y_given = given(L, 3);
  play.x = rt_opt_int(L, 2, 0);
  play.y = rt_opt_int(L, 3, 0);
  const bool table = vm_get_top(L) >= 4 && vm_type_of(L, 4) == VM_TTABLE;
  int32_t channel = 0;
  if (table) {
    play.use_layer = rt_get_option_flag(L, 4, "uselayer", false);
    rt_get_option_int(L, 4, "channel", &channel);
  }
  // Scripts count channels from 1, the player from 0: channel 3 becomes 2, and -1 remains when
  // none is given.
  play.channel = channel - 1;
  qvDisplayOptions options{};
  qvDisplayStyle style{};
  // Draw tags are read only for layer playback; otherwise both pointers stay NULL. They point at
  // locals of this function, which end when it returns.
  if (play.use_layer) {
    const int32_t w = video->requested_width, h = video->requested_height;
    if (int32_t bad = disp_read_display_options(L, 4, w, h, w, h, 0, &options, &style, DRAWTAGS_DEFAULTS)) return bad;
    play.options = &options;
    play.style = &style;
  }
  return video_play(L, video, play, nullptr);
}

int32_t video_cmd_stop_video(qvVmState *L) {
  rt_check_args(L, 1, 1);
  int32_t rc = 0;
  qvVideo *video = video_arg(L, 1, &rc);
  return rc != 0 ? rc : video_stop(L, video, true, false, nullptr);
}

int32_t video_cmd_pause_video(qvVmState *L) {
  rt_check_args(L, 1, 1);
  int32_t rc = 0;
  qvVideo *video = video_arg(L, 1, &rc);
  return rc != 0 ? rc : video_pause(video, nullptr);
}

int32_t video_cmd_resume_video(qvVmState *L) {
  rt_check_args(L, 1, 1);
  int32_t rc = 0;
  qvVideo *video = video_arg(L, 1, &rc);
  return rc != 0 ? rc : video_resume(video, nullptr);
}

int32_t video_cmd_seek_video(qvVmState *L) {
  rt_check_args(L, 2, 2);
  int32_t rc = 0;
  qvVideo *video = video_arg(L, 1, &rc);
  // Read as 64 bits so that positions above 2147483647 ms, beyond a signed 32-bit integer, still
  // reach the seek.
  const auto ms = static_cast<uint32_t>(rt_arg_int64(L, 2));
  return rc != 0 ? rc : video_seek(video, ms, nullptr);
}

int32_t video_cmd_set_video_size(qvVmState *L) {
  rt_check_args(L, 3, 4);
  int32_t rc = 0;
  qvVideo *video = video_arg(L, 1, &rc);
  // Has to come before the sides are read, because their percentages need the video's source size.
  if (rc != 0) return rc;
  int32_t width = side_arg(L, 2, video->source_width);
  int32_t height = side_arg(L, 3, video->source_height);
  const int32_t smooth = rt_opt_flag(L, 4, false) ? 1 : 0;
  // A video that plays on a layer is refused here, before its size is changed.
  if (video->layer != 0) return ERR_VIDLAYERFUNC;
  // Replaces the marker by a real side. For a width of 320 and a height of 100000, the height is
  // settled here; without this step 100000 would go on as an actual size.
  if (width == kKeepAspect || height == kKeepAspect)
    if (int32_t bad = gfx_apply_keep_aspect(video->source_width, video->source_height, &width, &height)) return bad;
  return video_set_size(L, video, width, height, smooth);
}

int32_t video_cmd_set_video_position(qvVmState *L) {
  rt_check_args(L, 3, 3);
  int32_t rc = 0;
  qvVideo *video = video_arg(L, 1, &rc);
  const int32_t x = rt_arg_int(L, 2), y = rt_arg_int(L, 3);
  return rc != 0 ? rc : video_set_position(L, video, x, y);
}

int32_t video_cmd_set_video_volume(qvVmState *L) {
  rt_check_args(L, 2, 2);
  int32_t rc = 0;
  qvVideo *video = video_arg(L, 1, &rc);
  // Full volume is 64, so 50% gives 32.
  const double volume = rt_arg_number_or_percent(L, 2, 64, 1, nullptr);
  return rc != 0 ? rc : video_set_volume(video, vm_double_to_int32(volume), nullptr, -1);
}

int32_t video_cmd_is_video_playing(qvVmState *L) {
  rt_check_args(L, 1, 1);
  int32_t rc = 0;
  qvVideo *video = video_arg(L, 1, &rc);
  if (rc != 0) return rc;
  // A snapshot of the atomic state, which may change right after the read. States other than
  // playing answer 0.
  vm_push_number(L, video->state.load() == VIDEO_STATE_PLAYING ? 1 : 0);
  return 1;
}
