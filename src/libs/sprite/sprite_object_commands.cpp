// The commands that make, change and free sprites.
#include <string>
#include <vector>

#include "anim/anim_build.h"
#include "anim/sprite.h"
#include "gfx/kernels/geometry.h"
#include "libs/anim/anim_api.h"
#include "libs/sprite/sprite_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

// A handle requested by a Nil id: the list fills in the record's address.
char handle_request;

// Turns the id argument of a new object into a reference. A Nil id gives a non-null placeholder
// handle, which marks the request for a handle; a number gives a null handle and that id.
qvObjectRef new_ref(const qvNewObjectId &id) {
  return id.nil != 0 ? qvObjectRef{0, &handle_request} : qvObjectRef{id.id, nullptr};
}

}  // namespace

// Collects the arguments into a build spec and leaves the work to anim_build. The source kind in
// argument 2 decides how the arguments from the third on are read.
int32_t sprite_cmd_create_sprite(qvVmState *L) {
  rt_check_args(L, 3, -1);
  const int top = vm_get_top(L);
  qvAnimBuildSpec spec{};
  spec.target = new_ref(rt_arg_new_object_id(L, 1));
  spec.source_kind = rt_arg_int(L, 2);
  spec.target_type = ANIM_TARGET_SPRITE;
  spec.arg_mode = top;
  spec.transparent = -1;
  // Declared outside the branch because the spec keeps a pointer into it, which must stay valid
  // until anim_build returns.
  std::vector<qvObjectRef> sprites;
  if (spec.source_kind == ANIM_SOURCE_SPRITES) {
    for (int i = 3; i <= top; ++i) sprites.push_back(rt_arg_object_ref(L, i));
    // Taken only after the last push_back, as growing the vector can move its elements.
    spec.sprites = sprites.data();
    spec.sprite_count = static_cast<int32_t>(sprites.size());
  } else {
    spec.source = rt_arg_object_ref(L, 3);
  }
  if (spec.source_kind == ANIM_SOURCE_PICTURE) {
    int32_t *grid[] = {
        &spec.frame_width, &spec.frame_height, &spec.frame_count, &spec.frames_per_row, &spec.x, &spec.y};
    // Grid values are optional from the right and default to 0: with 6 arguments, width, height
    // and count are read from 4 to 6, while frames per row, x and y become 0.
    for (int i = 0; i < 6; ++i) *grid[i] = top >= 4 + i ? rt_arg_int(L, 4 + i) : 0;
  }
  return anim_build(L, spec);
}

int32_t sprite_cmd_load_sprite(qvVmState *L) {
  rt_check_args(L, 2, 3);
  const qvNewObjectId id = rt_arg_new_object_id(L, 1);
  // The request stores only a pointer to the file name, so this string has to live until anim_load
  // returns.
  const std::string file = vm_check_string(L, 2, nullptr);
  qvAnimLoadRequest r{};
  r.target_type = ANIM_TARGET_SPRITE;
  r.transparent = -1;
  r.transparent_pen = -1;
  r.target = new_ref(id);
  r.file = file.c_str();
  qvAnimLoadTexts texts;
  anim_read_load_options(L, 3, &r, &texts);
  r.disk = false;  // a sprite holds its frames
  return anim_load(L, r);
}

int32_t sprite_cmd_free_sprite(qvVmState *L) {
  rt_check_args(L, 1, 1);
  return sprite_free_by_id(L, rt_arg_object_ref(L, 1));
}

// The sprite is fetched before the sizes are read, because its current width and height serve as
// the base for percentages.
int32_t sprite_cmd_scale_sprite(qvVmState *L) {
  rt_check_args(L, 3, 4);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  qvSprite *sprite = nullptr;
  if (int32_t rc = sprite_get(L, ref, &sprite, 0)) return rc;
  int32_t width = vm_double_to_int32(rt_arg_number_or_percent(L, 2, sprite->width, 1, nullptr));
  int32_t height = vm_double_to_int32(rt_arg_number_or_percent(L, 3, sprite->height, 1, nullptr));
  const bool smooth = rt_opt_flag(L, 4, false);
  // Needs both sizes already converted, and may change them in place before the scaling.
  if (int32_t rc = gfx_apply_keep_aspect(sprite->width, sprite->height, &width, &height)) return rc;
  return sprite_scale(L, ref, width, height, smooth);
}

int32_t sprite_cmd_copy_sprite(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const qvObjectRef source = rt_arg_object_ref(L, 1);
  const qvNewObjectId id = rt_arg_new_object_id(L, 2);
  qvObjectRef ref = new_ref(id);
  // The reference goes in by address so that the copy can replace the placeholder with the real
  // handle, which is pushed below only when a Nil id asked for one.
  if (int32_t rc = sprite_copy(L, source, &ref)) return rc;
  return id.nil != 0 ? rt_push_object_ref(L, ref) : 0;
}

int32_t sprite_cmd_flip_sprite(qvVmState *L) {
  rt_check_args(L, 2, 2);
  const qvObjectRef ref = rt_arg_object_ref(L, 1);
  return sprite_flip(L, ref, rt_arg_int(L, 2));
}
