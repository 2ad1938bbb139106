// The commands of the layers library.
#pragma once

#include <cstdint>

struct qvVmState;

int32_t layer_cmd_enable_layers(qvVmState *L);
int32_t layer_cmd_set_layer_style(qvVmState *L);
int32_t layer_cmd_get_layer_style(qvVmState *L);
