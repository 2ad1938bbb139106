// The draw-tag reader: the one parser of the last, optional table argument
// of every command that shows an image, into the display options and
// display style records of gfx/image/draw_tags.h, starting from the library
// defaults kept there.
//
// Main thread only; the parser reads the VM stack and raises the option
// readers' errors for fields of the wrong type.
#pragma once

#include <cstdint>

#include "gfx/image/draw_tags.h"

struct qvVmState;

// Reads the table at stack index `idx` (when it is the last argument) into
// the records (`flags`: the DRAWTAGS_ flags): 0, ERR_WRONGUSAGE, ERR_TABEXPECTED, ERR_INVINSERT,
// ERR_NAMETOOLONG or the filter parser's error.
int32_t disp_read_display_options(qvVmState *L, int idx, int32_t src_width, int32_t src_height, int32_t def_width,
                                  int32_t def_height, int32_t def_smooth, qvDisplayOptions *options,
                                  qvDisplayStyle *style, int32_t flags);
// The sub-parsers: 0 or ERR_WRONGUSAGE. `text_mode` also reads "edgecolor",
// "edgesize" and "outlinethickness".
int32_t disp_read_shadow_options(qvVmState *L, int idx, qvShadowOptions *shadow, int *given);
int32_t disp_read_border_options(qvVmState *L, int idx, bool text_mode, qvBorderOptions *border, int *given);
