// The vectorgraphics library's tables, registration and clean-up.
#include "objects/vectorgraphics/lib_vectorgraphics.h"

#include "libs/brush/brush_target.h"
#include "objects/draw/shape_render.h"
#include "objects/vectorgraphics/vector_brush.h"
#include "objects/vectorgraphics/vector_builtin.h"
#include "objects/vectorgraphics/vector_commands.h"
#include "objects/vectorgraphics/vector_engine.h"
#include "objects/vectorgraphics/vector_layer.h"
#include "objects/vectorgraphics/vector_path.h"
#include "objects/vectorgraphics/vector_shapes.h"
#include "runtime/commands.h"
#include "text/text_fonts.h"
#include "vm/vm_name_keys.h"

// Connects path drawing to the script VM and to the draw, brush and layer code. vec_lib_init
// installs the hooks through which those parts call in here, sets up the engines and the drawing
// style, then registers the commands, constants and path list. vec_lib_cleanup takes the hooks out
// again before it frees the paths and vector fonts. Both tables end with a null name, so new
// entries go before that row.
constexpr qvCommandEntry lib_vectorgraphics_commands[] = {
    {"StartPath", vec_cmd_start_path},
    {"FreePath", vec_cmd_free_path},
    {"ClearPath", vec_cmd_clear_path},
    {"IsPathEmpty", vec_cmd_is_path_empty},
    {"CopyPath", vec_cmd_copy_path},
    {"AppendPath", vec_cmd_append_path},
    {"MoveTo", vec_cmd_move_to},
    {"RelMoveTo", vec_cmd_rel_move_to},
    {"LineTo", vec_cmd_line_to},
    {"RelLineTo", vec_cmd_rel_line_to},
    {"CurveTo", vec_cmd_curve_to},
    {"RelCurveTo", vec_cmd_rel_curve_to},
    {"StartSubPath", vec_cmd_start_sub_path},
    {"ClosePath", vec_cmd_close_path},
    {"AddArcToPath", vec_cmd_add_arc_to_path},
    {"AddCircleToPath", vec_cmd_add_circle_to_path},
    {"AddEllipseToPath", vec_cmd_add_ellipse_to_path},
    {"AddBoxToPath", vec_cmd_add_box_to_path},
    {"AddTextToPath", vec_cmd_add_text_to_path},
    {"PathItems", vec_cmd_path_items},
    {"SetLineJoin", vec_cmd_set_line_join},
    {"SetLineCap", vec_cmd_set_line_cap},
    {"SetFillRule", vec_cmd_set_fill_rule},
    {"GetLineJoin", vec_cmd_get_line_join},
    {"GetLineCap", vec_cmd_get_line_cap},
    {"GetFillRule", vec_cmd_get_fill_rule},
    {"SetMiterLimit", vec_cmd_set_miter_limit},
    {"GetMiterLimit", vec_cmd_get_miter_limit},
    {"SetDash", vec_cmd_set_dash},
    {"GetDash", vec_cmd_get_dash},
    {"ForcePathUse", vec_cmd_force_path_use},
    {"SetVectorEngine", vec_cmd_set_vector_engine},
    {"GetPathExtents", vec_cmd_get_path_extents},
    {"NormalizePath", vec_cmd_normalize_path},
    {"TranslatePath", vec_cmd_translate_path},
    {"GetCurrentPoint", vec_cmd_get_current_point},
    {"DrawPath", vec_cmd_draw_path},
    {"PathToBrush", vec_cmd_path_to_brush},
    {nullptr, nullptr},
};

// The number is in the third column; the middle one stays null in these entries.
constexpr qvConstantEntry lib_vectorgraphics_constants[] = {
    {"JOINMITER", nullptr, JOINMITER},
    {"JOINROUND", nullptr, JOINROUND},
    {"JOINBEVEL", nullptr, JOINBEVEL},
    {"CAPBUTT", nullptr, CAPBUTT},
    {"CAPROUND", nullptr, CAPROUND},
    {"CAPSQUARE", nullptr, CAPSQUARE},
    {"FILLRULEWINDING", nullptr, FILLRULEWINDING},
    {"FILLRULEEVENODD", nullptr, FILLRULEEVENODD},
    {nullptr, nullptr, 0},
};

namespace {

// The draw library's anti-aliased circles, ellipses, arcs and rounded
// boxes come from the built-in engine's shape renderer.
int32_t render_draw_shape(qvDrawEngineShape *s) {
  // The members are filled by position, so this list must follow the declaration order of
  // qvVecShape. Many neighbours are plain numbers, and a swapped pair such as rx and ry could
  // compile without complaint.
  qvVecShape v{s->buffer, s->pitch,     s->kind,    s->rx,        s->ry,        s->start,
               s->end,    s->width,     s->height,  s->direction, s->out_width, s->out_height,
               s->margin, s->transform, s->corners, s->filled,    s->thickness};
  const int32_t rc = vec_bi_render_shape(&v);
  // The renderer writes the resulting size into the local v, so it has to be copied back for the
  // caller to see it. This happens whatever rc is; the pixels need no copying, as buffer is a
  // shared pointer.
  s->out_width = v.out_width;
  s->out_height = v.out_height;
  return rc;
}

}  // namespace

int32_t vec_lib_init(qvVmState *L) {
  draw_set_engine_shape(render_draw_shape);
  draw_set_path_shape(vec_path_shape_hook);
  brush_set_path_brush_maker(vec_path_brush);
  vec_install_path_layers(true);
  vec_init_engines();
  vec_reset_style();
  vm_register_library(L, nullptr, lib_vectorgraphics_commands, 0, VM_NAME_KEYS(lib_vectorgraphics_commands));
  vm_register_constants(L, lib_vectorgraphics_constants, 0, VM_NAME_KEYS(lib_vectorgraphics_constants));
  // The result of registering the path list is the result of the whole set-up; the calls before it
  // are not checked.
  return rt_register_object_list(vec_path_list_head());
}

// The hooks go first, so that the draw and brush libraries no longer call in here while paths and
// fonts are being released. Path layers hold their own copy of the stream, so freeing the paths
// leaves their records intact.
void vec_lib_cleanup(qvVmState *L) {
  draw_set_engine_shape(nullptr);
  draw_set_path_shape(nullptr);
  brush_set_path_brush_maker(nullptr);
  vec_install_path_layers(false);
  vec_free_all_paths(L);
  vec_reset_style();
  // The font code keeps the vector fonts, while this library supplies the function that releases
  // their handles.
  text_free_vector_fonts(vec_free_font_handle);
}
