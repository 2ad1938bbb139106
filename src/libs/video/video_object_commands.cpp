// The commands that open, close and probe videos, and the back-end
// preference: OpenVideo, CloseVideo, IsVideo, ForceVideoMode and
// ForceVideoDriver.
#include <string>

#include "libs/video/video_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "video/video.h"
#include "vm/vm.h"
#include "vm/vm_api.h"

namespace {

// The ForceVideoDriver values: the operating system's back end, or the
// system's own ones.
constexpr int32_t kDriverNative = 0, kDriverOwn = 1;
// Any non-NULL handle asks for an automatic id.
int automatic_marker;

struct qvLoaderKeys {
  char loader[VIDEO_LIST_MAX] = "";
  char adapter[VIDEO_LIST_MAX] = "";
  bool loader_given = false;
};

// "loader" and "adapter" of an optional table at `idx`.
qvLoaderKeys read_loader_keys(qvVmState *L, int idx) {
  qvLoaderKeys keys;
  if (vm_get_top(L) < idx || vm_type_of(L, idx) != VM_TTABLE) return keys;
  int given = 0;
  rt_get_option_string(L, idx, "loader", keys.loader, sizeof keys.loader, &given);
  keys.loader_given = given != 0;
  rt_get_option_string(L, idx, "adapter", keys.adapter, sizeof keys.adapter);
  return keys;
}

}  // namespace

int32_t video_cmd_open_video(qvVmState *L) {
  rt_check_args(L, 2, 3);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  const std::string file = vm_check_string(L, 2, nullptr);
  const qvLoaderKeys keys = read_loader_keys(L, 3);
  const char *loaders = keys.loader_given ? keys.loader : video_loader_preference();
  const qvObjectRef ref = id.nil != 0 ? qvObjectRef{0, &automatic_marker} : qvObjectRef{id.id, nullptr};
  qvVideo *video = nullptr;
  if (int32_t rc = video_open(L, ref, file.c_str(), loaders, keys.adapter, false, &video)) return rc;
  return id.nil != 0 ? rt_push_object_ref(L, qvObjectRef{0, video}) : 0;
}

int32_t video_cmd_close_video(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return video_close(L, rt_arg_object_ref(L, 1));
}

int32_t video_cmd_is_video(qvVmState *L) {
  rt_check_args(L, 1, 2);
  const std::string file = vm_check_string(L, 1, nullptr);
  const qvLoaderKeys keys = read_loader_keys(L, 2);
  vm_push_number(L, video_probe(file.c_str(), keys.loader[0] != '\0' ? keys.loader : nullptr, keys.adapter) ? 1 : 0);
  return 1;
}

int32_t video_cmd_force_video_mode(qvVmState *) { return ERR_UNSUPPORTEDFEAT; }

int32_t video_cmd_force_video_driver(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const int32_t driver = rt_arg_int(L, 1);
  if (driver == kDriverNative) video_set_loader_preference("native");
  if (driver == kDriverOwn) video_set_loader_preference("inbuilt|plugin");
  return 0;
}
