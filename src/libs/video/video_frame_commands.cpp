// The commands that take single frames out of a video: GetVideoFrame
// (into a brush), DisplayVideoFrame (as a layer) and DumpVideo (every
// frame onto the display and into files).
#include <string>

#include "display/layers/draw_tag_reader.h"
#include "libs/brush/brush_api.h"
#include "libs/video/video_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "video/video.h"
#include "vm/vm.h"
#include "vm/vm_api.h"

namespace {

// Used by GetVideoFrame when its fifth argument is left out.
constexpr int32_t kDefaultSkip = 15;

}  // namespace

// The frame is grabbed before an older brush of the same id is freed, so a frame that can't be
// read leaves that brush untouched. From the grab until the insertion succeeds, this function owns
// the pixels and has to free them on each error path.
int32_t video_cmd_get_video_frame(qvVmState *L) {
  rt_check_args(L, 3, 5);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  const int32_t n = rt_arg_int(L, 2);
  qvVideo *video = nullptr;
  if (int32_t rc = video_get(rt_arg_object_ref(L, 3), &video, 0)) return rc;
  const int32_t mode = rt_opt_int(L, 4, 0);
  const int32_t skip = rt_opt_int(L, 5, kDefaultSkip);
  qvObjectRef ref = brush_new_ref(id);
  qvBrushParts parts{};
  if (int32_t rc = video_grab_frame(video, n, mode, skip, &parts.image)) return rc;
  // Only an id chosen by the script can already be in use. With a nil id the brush gets an
  // automatic one and there is nothing to replace.
  if (id.nil == 0) {
    if (int32_t rc = brush_free_by_id(L, ref, false)) {
      brush_free_parts(&parts);
      return rc;
    }
  }
  parts.image.depth = 24;
  // The grabbed rows lie directly after one another, so the pitch equals the width.
  parts.source_pitch = parts.image.width;
  parts.transparent = BRUSH_NO_TRANSPARENT;
  if (int32_t rc = brush_insert(&ref, parts, nullptr)) {
    brush_free_parts(&parts);
    return rc;
  }
  // A script that passed nil gets the new brush's reference as its one result; one that chose the
  // id itself gets no result.
  return id.nil != 0 ? rt_push_object_ref(L, ref) : 0;
}

int32_t video_cmd_display_video_frame(qvVmState *L) {
  rt_check_args(L, 4, 5);
  qvVideo *video = nullptr;
  if (int32_t rc = video_get(rt_arg_object_ref(L, 1), &video, 0)) return rc;
  const int32_t x = rt_arg_int(L, 2), y = rt_arg_int(L, 3), ms = rt_arg_int(L, 4);
  if (int32_t rc = video_check_target()) return rc;
  qvDisplayOptions options{};
  qvDisplayStyle style{};
  // The tags are read against the requested size, not the source size.
  const int32_t w = video->requested_width, h = video->requested_height;
  if (int32_t rc = disp_read_display_options(L, 5, w, h, w, h, 0, &options, &style, DRAWTAGS_DEFAULTS)) return rc;
  // The options and the style are locals, so these pointers are valid only until this call
  // returns.
  return video_display_frame(L, video, x, y, ms, &options, &style);
}

int32_t video_cmd_dump_video(qvVmState *L) {
  rt_check_args(L, 1, 5);
  qvVideo *video = nullptr;
  if (int32_t rc = video_get(rt_arg_object_ref(L, 1), &video, 0)) return rc;
  const int32_t x = rt_opt_int(L, 2, 0), y = rt_opt_int(L, 3, 0);
  // A nil in fourth place counts as left out, so a script can give a format without a name. NULL
  // then goes to the dump, while an empty string the script did give is passed on as it is.
  const bool named = vm_get_top(L) >= 4 && vm_type_of(L, 4) != VM_TNIL;
  const std::string base = named ? vm_check_string(L, 4, nullptr) : "";
  const int32_t format = rt_opt_int(L, 5, 0);
  return video_dump(L, video, x, y, named ? base.c_str() : nullptr, format);
}
