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

// Text objects.
int32_t text_cmd_create_text_object(qvVmState *L);
int32_t text_cmd_display_text_object(qvVmState *L);
int32_t text_cmd_free_text_object(qvVmState *L);
int32_t text_cmd_scale_text_object(qvVmState *L);
int32_t text_cmd_copy_text_object(qvVmState *L);
int32_t text_cmd_rotate_text_object(qvVmState *L);

// Line input.
// InKeyStr [1-4]: kind, maximum length (0: none), password flag, cursor
// flag. Returns the entered text.
int32_t text_cmd_in_key_str(qvVmState *L);

int32_t text_cmd_print(qvVmState *L);
int32_t text_cmd_nprint(qvVmState *L);
int32_t text_cmd_text_out(qvVmState *L);
