// The commands of the layers library.
#pragma once

#include <cstdint>

struct qvVmState;

int32_t layer_cmd_enable_layers(qvVmState *L);
