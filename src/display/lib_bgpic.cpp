// Registration and clean-up of the background-picture library.
#include "display/lib_bgpic.h"

#include "display/bgpic.h"
#include "display/bgpic_commands.h"
#include "display/bgpic_select.h"
#include "runtime/commands.h"

// In the library's fixed order; showing, scaling, creating, loading,
// copying and freeing pictures join them in their places.
const qvCommandEntry lib_bgpic_commands[] = {
    {"SelectBGPic", bgpic_cmd_select_bgpic},
    {"EndSelect", bgpic_cmd_end_select},
    {nullptr, nullptr},
};

int32_t bgpic_lib_init(qvVmState *L) {
  vm_register_library(L, nullptr, lib_bgpic_commands, 0);
  return rt_register_object_list(bgpic_list_head());
}

void bgpic_lib_cleanup(qvVmState *L) {
  bgpic_free_all(L);
  bgpic_select_reset();
}
