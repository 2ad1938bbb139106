// The bgpic library's commands that make pictures from a fill style.
#pragma once

#include <cstdint>

struct qvVmState;

int32_t bgpic_cmd_create_gradient_bgpic(qvVmState *L);  // also CreateRainbowBGPic
int32_t bgpic_cmd_create_textured_bgpic(qvVmState *L);
