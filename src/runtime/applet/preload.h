// The preload: every resource that the applet declares is created through
// its script command before the main chunk runs.
//
// Main thread only.
#pragma once

#include <cstdint>

struct qvVmState;
struct qvConfig;
struct qvApplet;

// 0 or the first error code; the error position then names the command of
// the failing declaration and its source line. Frees every declaration.
int32_t rt_preload_resources(qvVmState *L, qvConfig *config, qvApplet *applet);

// The flags that the plugins required during the preload returned, ORed.
int32_t rt_preload_flags(void);

// The plugin start-up window: open while the preload requires plugins.
// Adapters register only inside it. Tests open it by hand.
bool rt_plugin_startup_open(void);
void rt_set_plugin_startup_open(bool open);
