// The current display's input hooks, as the runtime's services table holds them.
#include "runtime/registry/registry.h"
#include "runtime/runtime_services.h"

const qvDisplayInputHooks *rt_display_input_hooks(void) { return &rt_services()->display_input; }
