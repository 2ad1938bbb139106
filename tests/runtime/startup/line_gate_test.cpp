// The runtime's per-line hook runs only after something was posted to the
// wake-up pipe, and closes the gate again before the event layer's hook
// looks, so a script without pending work runs at full speed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm/qvasm.h"
#include "command_call.h"
#include "platform/os/os_wakeup.h"
#include "runtime/startup/startup.h"
#include "vm/vm.h"

namespace {

std::vector<int32_t> hooked_lines;

TEST(RuntimeLineHook, RunsOnlyWhenTheWakeUpPipeHadWork) {
  int read_end = -1, write_end = -1;
  ASSERT_EQ(os_create_wakeup_pipe(&read_end, &write_end), 1);
  hooked_lines.clear();
  vm_services.line_hook = [](qvVmState*, qvVmDebugInfo* ar, int32_t* error) {
    hooked_lines.push_back(ar->currentline);
    *error = 0;
  };
  {
    qvCommandCall cc;
    qvVmState* L = cc.state();
    cc.add("post", [](qvVmState*) -> int32_t {
      os_post_wakeup_message(OS_WAKE_ONLY, 0);
      return 0;
    });
    rt_install_line_hook(L);
    os_line_gate().store(0);
    // Lines 1 and 2 run behind the closed gate; "post" opens it, the
    // hook runs on line 3 and closes it, line 4 runs without it.
    std::vector<uint8_t> bytes = qvasm_bytes(
        ".line 1\nLOADK r0 k1\n"
        ".line 2\nGETGLOBAL r0 k\"post\"\nCALL r0 1 1\n"
        ".line 3\nLOADK r0 k3\n"
        ".line 4\nLOADK r0 k4\nRETURN r0 1\n");
    ASSERT_EQ(vm_load_buffer(L, bytes.data(), bytes.size(), "gate"), 0);
    EXPECT_EQ(vm_call(L, 0, 0), 0);
    EXPECT_EQ(hooked_lines, std::vector<int32_t>{3});
    EXPECT_EQ(os_line_gate().load(), 0);
  }
  vm_services_reset();
  os_close_wakeup_pipe();
  os_line_gate().store(1);
}

}  // namespace
