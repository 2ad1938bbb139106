// The background-picture library's command functions.
#pragma once

#include <cstdint>

struct qvVmState;

// bgpic_commands.cpp
int32_t bgpic_cmd_select_bgpic(qvVmState *L);
int32_t bgpic_cmd_end_select(qvVmState *L);
