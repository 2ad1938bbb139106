// Drawing paths onto the display, brushes and layers, and vector brushes.
// Without a path drawing routine in this build both commands check their
// path and report that it cannot be drawn.
#include "objects/vectorgraphics/vector_commands.h"
#include "objects/vectorgraphics/vector_path.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "vm/vm.h"

namespace {

int32_t cannot_draw(qvVmState *L, int min, int max) {
  rt_check_args(L, min, max);
  qvPath *path = nullptr;
  if (int32_t rc = vec_get_path(rt_arg_object_ref(L, 1), &path)) return rc;
  return ERR_DRAWPATH;
}

}  // namespace

int32_t vec_cmd_draw_path(qvVmState *L) { return cannot_draw(L, 1, 4); }
int32_t vec_cmd_path_to_brush(qvVmState *L) { return cannot_draw(L, 2, 3); }
