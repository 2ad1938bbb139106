// The draw library's command table.
#include "objects/draw/lib_draw.h"

#include "objects/draw/draw_commands.h"

// In the library's fixed order (the shape commands join it with the shape
// pipeline).
const qvCommandEntry lib_draw_commands[] = {
    {"SetFillStyle", draw_cmd_set_fill_style},
    {"SetFormStyle", draw_cmd_set_form_style},
    {"SetLineWidth", draw_cmd_set_line_width},
    {"GetFillStyle", draw_cmd_get_fill_style},
    {"GetFormStyle", draw_cmd_get_form_style},
    {"GetLineWidth", draw_cmd_get_line_width},
    {nullptr, nullptr},
};
