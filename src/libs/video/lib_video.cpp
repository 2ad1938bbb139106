// Registration and clean-up of the video library.
#include "libs/video/lib_video.h"

#include "display/layers/layer.h"
#include "libs/video/video_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/registry/object_attributes.h"
#include "video/video.h"
#include "vm/vm_name_keys.h"

// In the library's fixed order.
constexpr qvCommandEntry lib_video_commands[] = {
    {"OpenVideo", video_cmd_open_video},
    {"CloseVideo", video_cmd_close_video},
    {"PlayVideo", video_cmd_play_video},
    {"StopVideo", video_cmd_stop_video},
    {"PauseVideo", video_cmd_pause_video},
    {"ResumeVideo", video_cmd_resume_video},
    {"SeekVideo", video_cmd_seek_video},
    {"IsVideo", video_cmd_is_video},
    {"SetVideoSize", video_cmd_set_video_size},
    {"SetVideoPosition", video_cmd_set_video_position},
    {"SetVideoVolume", video_cmd_set_video_volume},
    {"GetVideoFrame", video_cmd_get_video_frame},
    {"IsVideoPlaying", video_cmd_is_video_playing},
    {"ForceVideoMode", video_cmd_force_video_mode},
    {"ForceVideoDriver", video_cmd_force_video_driver},
    {"DumpVideo", video_cmd_dump_video},
    {"DisplayVideoFrame", video_cmd_display_video_frame},
    {nullptr, nullptr},
};

// Each step that can fail returns its error code at once, so the layer collector and the attribute
// rows are installed only after the init, the object list and the image slot have all succeeded.
int32_t video_register(qvVmState *L) {
  if (int32_t rc = video_init()) return rc;
  // No library name is passed here; the caller must already have pushed the globals table, as the
  // header asks.
  vm_register_library(L, nullptr, lib_video_commands, 0, VM_NAME_KEYS(lib_video_commands));
  if (int32_t rc = rt_register_object_list(video_list_head())) return rc;
  if (int32_t rc = rt_register_object_image(VIDEO_TYPE, video_object_image, ERR_FINDVIDEO)) return rc;
  layer_set_collector(LAYER_COLLECT_VIDEOS, video_free_detached);
  video_install_attributes(true);
  return 0;
}

// The videos go first, while the collector and the attribute rows are still in place. Only then
// are the two hooks cleared, so neither the layer code nor GetAttribute keeps a pointer to this
// library's functions.
void video_free_all(qvVmState *L) {
  video_shutdown(L);
  layer_set_collector(LAYER_COLLECT_VIDEOS, nullptr);
  video_install_attributes(false);
}
