// The commands that make anims from files and brushes, and brushes from
// anim files: LoadAnim, OpenAnim, CreateAnim and LoadAnimFrame.
#include <string>

#include "anim/anim.h"
#include "anim/anim_build.h"
#include "anim/anim_load.h"
#include "libs/anim/anim_commands.h"
#include "libs/anim/anim_options.h"
#include "libs/brush/brush_api.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/console.h"
#include "runtime/vfs/vfs_file.h"
#include "vm/vm.h"

namespace {

// A Nil id becomes id 0 with the non-null handle 1, a marker and not a real address, so it must
// not be dereferenced. A given id travels with a null handle.
qvObjectRef new_ref(const qvNewObjectId &id) {
  return id.nil != 0 ? qvObjectRef{0, reinterpret_cast<void *>(1)} : qvObjectRef{id.id, nullptr};
}

// Both transparency fields start at -1 for "none", since the zero left by the initialiser would be
// a valid colour and a valid pen.
qvAnimLoadRequest load_defaults() {
  qvAnimLoadRequest r{};
  r.target_type = ANIM_TARGET_ANIM;
  r.transparent = -1;
  r.transparent_pen = -1;
  return r;
}

// LoadAnim and OpenAnim: the disk default is the command's.
int32_t load(qvVmState *L, bool disk) {
  rt_check_args(L, 2, 3);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  // The request keeps only pointers to this string and to `texts`, so both must live until
  // anim_load returns.
  const std::string file = vm_check_string(L, 2, nullptr);
  qvAnimLoadRequest r = load_defaults();
  r.target = new_ref(id);
  r.file = file.c_str();
  r.disk = disk;
  qvAnimLoadTexts texts;
  // Read after `disk` is set, because the reader uses the current value as the default for
  // "fromdisk".
  anim_read_load_options(L, 3, &r, &texts);
  return anim_load(L, r);
}

}  // namespace

int32_t anim_cmd_load_anim(qvVmState *L) { return load(L, false); }

int32_t anim_cmd_open_anim(qvVmState *L) { return load(L, true); }

int32_t anim_cmd_create_anim(qvVmState *L) {
  rt_check_args(L, 6, 8);
  const int top = vm_get_top(L);
  qvAnimBuildSpec spec{};
  spec.target = new_ref(rt_arg_new_object_id(L, 1));
  spec.source = rt_arg_object_ref(L, 2);
  spec.frame_width = rt_arg_int(L, 3);
  spec.frame_height = rt_arg_int(L, 4);
  spec.frame_count = rt_arg_int(L, 5);
  spec.frames_per_row = rt_arg_int(L, 6);
  spec.x = top >= 7 ? rt_arg_int(L, 7) : 0;
  spec.y = top >= 8 ? rt_arg_int(L, 8) : 0;
  spec.source_kind = ANIM_SOURCE_PICTURE;
  spec.target_type = ANIM_TARGET_ANIM;
  spec.arg_mode = ANIM_ARGS_GRID;
  spec.transparent = -1;
  return anim_build(L, spec);
}

int32_t anim_cmd_load_anim_frame(qvVmState *L) {
  rt_check_args(L, 3, 4);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  const int32_t frame = rt_arg_int(L, 2);
  const std::string file = vm_check_string(L, 3, nullptr);
  qvAnimLoadRequest r = load_defaults();
  r.file = file.c_str();
  qvAnimLoadTexts texts;
  anim_read_load_options(L, 4, &r, &texts);
  qvObjectRef ref = brush_new_ref(id);
  // A brush already under the id goes before the frame is checked and loaded, so a later error
  // leaves the id without its old brush.
  if (id.nil == 0)
    if (int32_t rc = brush_free_by_id(L, ref, false)) return rc;
  if (frame != -1 && frame < 1) return ERR_ANIMFRAME;
  qvAnimFrameLoad got{};
  // Frame 5 is loaded as index 4, while -1 keeps its value instead of becoming -2.
  if (int32_t rc = anim_load_frame(r, frame == -1 ? -1 : frame - 1, &got)) return rc;
  qvBrushParts parts{};
  parts.image = got.image;
  parts.image.depth = got.depth;
  // The loader's "none" is -1 and the brush's is BRUSH_NO_TRANSPARENT, so the value is translated
  // before the cast to unsigned.
  parts.transparent = got.transparent == -1 ? BRUSH_NO_TRANSPARENT : static_cast<uint32_t>(got.transparent);
  // The parts stay with this function until the insert succeeds; on failure they are freed here.
  if (int32_t rc = brush_insert(&ref, parts, nullptr)) {
    brush_free_parts(&parts);
    return rc;
  }
  return id.nil != 0 ? rt_push_object_ref(L, ref) : 0;
}
