// Plugins as scripts see them: whether one is there, loading one by path,
// switching one off and on, and the table of every loaded plugin.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvVmState;

// Pushes GetPlugins' table: one table per loaded plugin, from index 0.
void sys_push_plugin_table(qvVmState *L);
