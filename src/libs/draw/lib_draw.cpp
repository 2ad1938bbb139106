// Registration and clean-up of the draw library: its command table, its
// constant table and the library state.
#include "libs/draw/lib_draw.h"
#include "shapes/shape_layer_record.h"

#include "libs/draw/draw_commands.h"
#include "runtime/commands.h"
#include "shapes/draw_style.h"
#include "vm/vm_name_keys.h"

// In the library's fixed order.
constexpr qvCommandEntry lib_draw_commands[] = {
    {"Box", draw_cmd_box},
    {"Plot", draw_cmd_plot},
    {"Ellipse", draw_cmd_ellipse},
    {"Line", draw_cmd_line},
    {"Circle", draw_cmd_circle},
    {"Polygon", draw_cmd_polygon},
    {"SetFillStyle", draw_cmd_set_fill_style},
    {"ReadPixel", draw_cmd_read_pixel},
    {"Cls", draw_cmd_cls},
    {"Arc", draw_cmd_arc},
    {"SetFormStyle", draw_cmd_set_form_style},
    {"SetLineWidth", draw_cmd_set_line_width},
    {"GetFillStyle", draw_cmd_get_fill_style},
    {"GetFormStyle", draw_cmd_get_form_style},
    {"GetLineWidth", draw_cmd_get_line_width},
    {nullptr, nullptr},
};

// The shape constants are the object types of the shapes; layers made by
// shapes carry them as their type.
constexpr qvConstantEntry lib_draw_constants[] = {
    {"BLACK", nullptr, 0x000000},   {"MAROON", nullptr, 0x800000},    {"GREEN", nullptr, 0x008000},
    {"OLIVE", nullptr, 0x808000},   {"NAVY", nullptr, 0x000080},      {"PURPLE", nullptr, 0x800080},
    {"TEAL", nullptr, 0x008080},    {"GRAY", nullptr, 0x808080},      {"SILVER", nullptr, 0xC0C0C0},
    {"RED", nullptr, 0xFF0000},     {"LIME", nullptr, 0x00FF00},      {"YELLOW", nullptr, 0xFFFF00},
    {"BLUE", nullptr, 0x0000FF},    {"FUCHSIA", nullptr, 0xFF00FF},   {"AQUA", nullptr, 0x00FFFF},
    {"WHITE", nullptr, 0xFFFFFF},   {"FILLNONE", nullptr, 0},         {"FILLCOLOR", nullptr, 1},
    {"FILLGRADIENT", nullptr, 2},   {"FILLTEXTURE", nullptr, 3},      {"BOX", nullptr, 14},
    {"LINE", nullptr, 17},          {"CIRCLE", nullptr, 15},          {"PLOT", nullptr, 18},
    {"ELLIPSE", nullptr, 16},       {"POLYGON", nullptr, 27},         {"ARC", nullptr, 31},
    {"ARROWHEAD_NONE", nullptr, 0}, {"ARROWHEAD_SINGLE", nullptr, 1}, {"ARROWHEAD_DOUBLE", nullptr, 2},
    {nullptr, nullptr, 0},
};

// The angle tables are filled once here and only read afterwards; every
// shape keeps its points in storage of its own, so a shape drawn while
// another is being drawn (a layer re-rendered from inside an insert) cannot
// overwrite the caller's outline.
int32_t draw_register(qvVmState *L) {
  draw_reset();
  vm_register_library(L, nullptr, lib_draw_commands, 0, VM_NAME_KEYS(lib_draw_commands));
  vm_register_constants(L, VM_NAME_KEYS(lib_draw_constants), VM_CONSTANT_VALUES(lib_draw_constants));
  draw_install_shape_layers(true);
  return 0;
}

void draw_free_all(qvVmState *) {
  draw_install_shape_layers(false);
  draw_reset();
}
