// The hooks between external programs and the event pump, as the
// runtime's services table holds them.
#include "runtime/events/run_events.h"

#include "runtime/runtime_services.h"

bool rt_run_handler_installed(int which) { return rt_services()->run_handler_installed(which); }

const qvRunEventHooks &rt_run_event_hooks(void) { return rt_services()->run_events; }
