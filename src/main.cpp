// The program: its command libraries and its wiring, then the runtime's
// entry.
#include "platform/x11/x11_trace.h"
#include "program/program_libraries.h"
#include "program/program_wiring.h"
#include "runtime/startup/startup.h"

int main(int argc, char **argv) {
  x11_trace_startup("main");
  rt_set_libraries(qv_program_libraries, qv_program_library_count);
  qv_install_program_wiring();
  return rt_main(argc, argv);
}
