// The vectorgraphics library's tables, registration and clean-up.
#include "libs/vectorgraphics/lib_vectorgraphics.h"

#include "libs/vectorgraphics/vector_brush.h"
#include "libs/vectorgraphics/vectorgraphics_commands.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "text/fonts/text_fonts.h"
#include "vector/vector_engine.h"
#include "vector/vector_layer.h"
#include "vector/vector_path.h"
#include "vm/vm_name_keys.h"

// Pairs each script name with its function. The null row ends the table, so new commands go above
// it. The name keys passed at registration are made from this same table, so names and keys stay
// in step.
constexpr qvCommandEntry lib_vectorgraphics_commands[] = {
    {"StartPath", vectorgraphics_cmd_start_path},
    {"FreePath", vectorgraphics_cmd_free_path},
    {"ClearPath", vectorgraphics_cmd_clear_path},
    {"IsPathEmpty", vectorgraphics_cmd_is_path_empty},
    {"CopyPath", vectorgraphics_cmd_copy_path},
    {"AppendPath", vectorgraphics_cmd_append_path},
    {"MoveTo", vectorgraphics_cmd_move_to},
    {"RelMoveTo", vectorgraphics_cmd_rel_move_to},
    {"LineTo", vectorgraphics_cmd_line_to},
    {"RelLineTo", vectorgraphics_cmd_rel_line_to},
    {"CurveTo", vectorgraphics_cmd_curve_to},
    {"RelCurveTo", vectorgraphics_cmd_rel_curve_to},
    {"StartSubPath", vectorgraphics_cmd_start_sub_path},
    {"ClosePath", vectorgraphics_cmd_close_path},
    {"AddArcToPath", vectorgraphics_cmd_add_arc_to_path},
    {"AddCircleToPath", vectorgraphics_cmd_add_circle_to_path},
    {"AddEllipseToPath", vectorgraphics_cmd_add_ellipse_to_path},
    {"AddBoxToPath", vectorgraphics_cmd_add_box_to_path},
    {"AddTextToPath", vectorgraphics_cmd_add_text_to_path},
    {"PathItems", vectorgraphics_cmd_path_items},
    {"SetLineJoin", vectorgraphics_cmd_set_line_join},
    {"SetLineCap", vectorgraphics_cmd_set_line_cap},
    {"SetFillRule", vectorgraphics_cmd_set_fill_rule},
    {"GetLineJoin", vectorgraphics_cmd_get_line_join},
    {"GetLineCap", vectorgraphics_cmd_get_line_cap},
    {"GetFillRule", vectorgraphics_cmd_get_fill_rule},
    {"SetMiterLimit", vectorgraphics_cmd_set_miter_limit},
    {"GetMiterLimit", vectorgraphics_cmd_get_miter_limit},
    {"SetDash", vectorgraphics_cmd_set_dash},
    {"GetDash", vectorgraphics_cmd_get_dash},
    {"ForcePathUse", vectorgraphics_cmd_force_path_use},
    {"SetVectorEngine", vectorgraphics_cmd_set_vector_engine},
    {"GetPathExtents", vectorgraphics_cmd_get_path_extents},
    {"NormalizePath", vectorgraphics_cmd_normalize_path},
    {"TranslatePath", vectorgraphics_cmd_translate_path},
    {"GetCurrentPoint", vectorgraphics_cmd_get_current_point},
    {"DrawPath", vectorgraphics_cmd_draw_path},
    {"PathToBrush", vectorgraphics_cmd_path_to_brush},
    {nullptr, nullptr},
};

// The last column holds the number and the middle one is null in every row here. The closing null
// row has to stay last; keys and values for the registration are both derived from this table.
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
// The object type under which the image function of paths is entered in the registry.
constexpr int32_t kPathType = 49;
}  // namespace

// Sets up the path layers, the engines and the default style before the commands and constants are
// entered, so no script command can run ahead of them. Returns 0, or the error of the registry
// call that failed.
int32_t vectorgraphics_register(qvVmState *L) {
  vec_install_path_layers(true);
  vec_init_engines();
  vec_reset_style();
  vm_register_library(L, nullptr, lib_vectorgraphics_commands, 0, VM_NAME_KEYS(lib_vectorgraphics_commands));
  vm_register_constants(L, VM_NAME_KEYS(lib_vectorgraphics_constants),
                        VM_CONSTANT_VALUES(lib_vectorgraphics_constants));
  // Lets code that asks the registry for an object's image reach paths; ERR_FINDPATH is handed
  // over as the error that belongs to this type. If this fails, the path list is not registered.
  if (int32_t rc = rt_register_object_image(kPathType, vec_path_image, ERR_FINDPATH)) return rc;
  // Hands over the list's head, so the registry can reach the paths that scripts create later.
  return rt_register_object_list(vec_path_list_head());
}

// Undoes the set-up at shutdown. The layer hooks are taken out before the paths are freed, so that
// the layers no longer call into path code while the paths go away. The style is reset as at
// registration, leaving no settings behind.
void vectorgraphics_free_all(qvVmState *L) {
  vec_install_path_layers(false);
  vec_free_all_paths(L);
  vec_reset_style();
  // The text code keeps the vector fonts but their handles belong to the vector engine, so the
  // function that frees a handle is passed in.
  text_free_vector_fonts(vec_free_font_handle);
}
