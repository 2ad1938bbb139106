// The text-object commands of the text library.
#pragma once

#include <cstdint>

struct qvVmState;

int32_t text_cmd_create_text_object(qvVmState *L);
int32_t text_cmd_display_text_object(qvVmState *L);
int32_t text_cmd_free_text_object(qvVmState *L);
int32_t text_cmd_scale_text_object(qvVmState *L);
int32_t text_cmd_copy_text_object(qvVmState *L);
int32_t text_cmd_rotate_text_object(qvVmState *L);

// GetAttribute of text objects (installed with the library).
void text_install_object_attributes(bool on);
