// The command functions of the vectorgraphics library; the registration
// table in lib_vectorgraphics.cpp lists them in their fixed order.
#pragma once

#include <cstdint>

struct qvVmState;

// path_commands.cpp: paths, their items and the item iterator.
int32_t vectorgraphics_cmd_start_path(qvVmState *L);
int32_t vectorgraphics_cmd_free_path(qvVmState *L);
int32_t vectorgraphics_cmd_clear_path(qvVmState *L);
int32_t vectorgraphics_cmd_is_path_empty(qvVmState *L);
int32_t vectorgraphics_cmd_copy_path(qvVmState *L);
int32_t vectorgraphics_cmd_append_path(qvVmState *L);
int32_t vectorgraphics_cmd_move_to(qvVmState *L);
int32_t vectorgraphics_cmd_rel_move_to(qvVmState *L);
int32_t vectorgraphics_cmd_line_to(qvVmState *L);
int32_t vectorgraphics_cmd_rel_line_to(qvVmState *L);
int32_t vectorgraphics_cmd_curve_to(qvVmState *L);
int32_t vectorgraphics_cmd_rel_curve_to(qvVmState *L);
int32_t vectorgraphics_cmd_start_sub_path(qvVmState *L);
int32_t vectorgraphics_cmd_close_path(qvVmState *L);
int32_t vectorgraphics_cmd_add_arc_to_path(qvVmState *L);
int32_t vectorgraphics_cmd_add_circle_to_path(qvVmState *L);
int32_t vectorgraphics_cmd_add_ellipse_to_path(qvVmState *L);
int32_t vectorgraphics_cmd_add_box_to_path(qvVmState *L);
int32_t vectorgraphics_cmd_add_text_to_path(qvVmState *L);
int32_t vectorgraphics_cmd_path_items(qvVmState *L);

// style_commands.cpp: the drawing state and ForcePathUse.
int32_t vectorgraphics_cmd_set_line_join(qvVmState *L);
int32_t vectorgraphics_cmd_set_line_cap(qvVmState *L);
int32_t vectorgraphics_cmd_set_fill_rule(qvVmState *L);
int32_t vectorgraphics_cmd_get_line_join(qvVmState *L);
int32_t vectorgraphics_cmd_get_line_cap(qvVmState *L);
int32_t vectorgraphics_cmd_get_fill_rule(qvVmState *L);
int32_t vectorgraphics_cmd_set_miter_limit(qvVmState *L);
int32_t vectorgraphics_cmd_get_miter_limit(qvVmState *L);
int32_t vectorgraphics_cmd_set_dash(qvVmState *L);
int32_t vectorgraphics_cmd_get_dash(qvVmState *L);
int32_t vectorgraphics_cmd_force_path_use(qvVmState *L);

// engine_commands.cpp: the engine and what it answers about paths.
int32_t vectorgraphics_cmd_set_vector_engine(qvVmState *L);
int32_t vectorgraphics_cmd_get_path_extents(qvVmState *L);
int32_t vectorgraphics_cmd_normalize_path(qvVmState *L);
int32_t vectorgraphics_cmd_translate_path(qvVmState *L);
int32_t vectorgraphics_cmd_get_current_point(qvVmState *L);

// path_draw_commands.cpp: drawing paths onto targets and into brushes.
int32_t vectorgraphics_cmd_draw_path(qvVmState *L);
int32_t vectorgraphics_cmd_path_to_brush(qvVmState *L);
