// The engine and what it answers about paths.
#include "libs/vectorgraphics/vectorgraphics_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "shapes/draw_style.h"
#include "vector/vector_engine.h"
#include "vector/vector_path.h"
#include "vm/vm.h"

namespace {

// Raises the lookup's error, so the commands below can use the path without a test.
qvPath *path_arg(qvVmState *L, int idx) {
  qvPath *path = nullptr;
  if (int32_t rc = vec_get_path(rt_arg_object_ref(L, idx), &path)) vm_raise_error(L, rc);
  return path;
}

}  // namespace

int32_t vectorgraphics_cmd_set_vector_engine(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const char *name = vm_check_string(L, 1, nullptr);
  qvPluginBase *engine = vec_find_engine(name);
  if (engine == nullptr) {
    // Records the name that was not found to go with the error code.
    rt_set_error_name(name);
    return ERR_FINDPLUGIN;
  }
  vec_set_current_engine(engine);
  return 0;
}

int32_t vectorgraphics_cmd_get_path_extents(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const qvPath *path = path_arg(L, 1);
  // A path with no stream yet answers four zeros.
  double box[4] = {0, 0, 0, 0};
  if (path->stream != nullptr) {
    // The box is measured with the current fill style and line width, so the same path can give
    // other extents once these change.
    const qvDrawStyle &draw = *draw_style_defaults();
    vec_engine_extents(vec_current_engine(), path->stream, vec_lib_state().style, 0, 0, 0,
                       draw.fill_style != FILLNONE ? 1 : 0, draw.line_width, nullptr, &box[0], &box[1], &box[2],
                       &box[3]);
  }
  // Pushed in the order the engine call takes them: both values of the first corner, then both of
  // the second.
  for (double v : box) vm_push_number(L, v);
  return 4;
}

int32_t vectorgraphics_cmd_normalize_path(qvVmState *L) {
  rt_check_args(L, 1, 1);
  qvPath *path = path_arg(L, 1);
  // A path with no stream has nothing to move; this counts as success.
  if (path->stream == nullptr) return 0;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // Measured as filled with line width 1, whatever the current drawing settings are, so the result
  // does not depend on them as that of GetPathExtents does.
  vec_engine_extents(vec_current_engine(), path->stream, vec_lib_state().style, 0, 0, 0, 1, 1, nullptr, &x1, &y1, &x2,
                     &y2);
  // Moves the first corner of the box to the origin: a box starting at (12, 30) is shifted by
  // (-12, -30).
  vec_engine_translate(vec_current_engine(), path->stream, -x1, -y1);
  return 0;
}

int32_t vectorgraphics_cmd_translate_path(qvVmState *L) {
  rt_check_args(L, 3, 3);
  qvPath *path = path_arg(L, 1);
  const double dx = vm_check_number(L, 2), dy = vm_check_number(L, 3);
  // The arguments are read before this test, so a wrong type is reported even for a path with no
  // stream.
  if ((dx == 0 && dy == 0) || path->stream == nullptr) return 0;
  vec_engine_translate(vec_current_engine(), path->stream, dx, dy);
  return 0;
}

int32_t vectorgraphics_cmd_get_current_point(qvVmState *L) {
  rt_check_args(L, 1, 1);
  const qvPath *path = path_arg(L, 1);
  double x = 0, y = 0;
  // Without a stream the engine is not asked and the point is (0, 0).
  if (path->stream != nullptr)
    vec_engine_current_point(vec_current_engine(), path->stream, vec_lib_state().style, &x, &y);
  vm_push_number(L, x);
  vm_push_number(L, y);
  return 2;
}
