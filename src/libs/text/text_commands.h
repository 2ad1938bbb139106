// The commands of the text library.
#pragma once

#include <cstdint>

#include "vm/vm.h"

// text_settings_commands.cpp: colours, style, encodings, cursor and tabs.
int32_t text_cmd_set_font_color(qvVmState *L);
int32_t text_cmd_get_font_color(qvVmState *L);
int32_t text_cmd_set_bullet_color(qvVmState *L);
int32_t text_cmd_get_bullet_color(qvVmState *L);
int32_t text_cmd_set_font_style(qvVmState *L);
int32_t text_cmd_get_font_style(qvVmState *L);
int32_t text_cmd_set_default_encoding(qvVmState *L);
int32_t text_cmd_get_default_encoding(qvVmState *L);
int32_t text_cmd_set_margins(qvVmState *L);
int32_t text_cmd_locate(qvVmState *L);
int32_t text_cmd_reset_tabs(qvVmState *L);
int32_t text_cmd_add_tab(qvVmState *L);

// text_font_commands.cpp: opening, choosing and measuring fonts.
int32_t text_cmd_set_font(qvVmState *L);
int32_t text_cmd_open_font(qvVmState *L);
int32_t text_cmd_close_font(qvVmState *L);
int32_t text_cmd_use_font(qvVmState *L);
int32_t text_cmd_free_glyph_cache(qvVmState *L);
int32_t text_cmd_add_font_path(qvVmState *L);
int32_t text_cmd_text_width(qvVmState *L);
int32_t text_cmd_text_extent(qvVmState *L);
int32_t text_cmd_text_height(qvVmState *L);
int32_t text_cmd_get_kerning_pair(qvVmState *L);
int32_t text_cmd_get_char_maps(qvVmState *L);
int32_t text_cmd_get_available_fonts(qvVmState *L);
