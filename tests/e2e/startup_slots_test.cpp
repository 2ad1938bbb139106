// The program's own start-up, walked in-process: once the applet is loaded
// and the script is about to run, every service slot whose owner is part
// of the program holds that owner's function, and every other slot still
// holds its stand-in, as the slot list says.
#include <map>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "platform/platform_services.h"
#include "platform/requester/requester.h"
#include "runtime/console.h"
#include "runtime/startup/startup.h"
#include "runtime/startup/startup_services.h"
#include "runtime/vfs/vfs_linked.h"
#include "vm/vm.h"

// The program's entry (src/main.cpp, built into this test under this name).
int qv_program_main(int argc, char** argv);

namespace {

std::vector<qvServiceFunction> read_slots() {
  std::vector<qvServiceFunction> held;
  for (const qvServiceSlot& slot : rt_service_slots()) held.push_back(slot.current());
  return held;
}

std::vector<qvServiceFunction> at_script_start;

int32_t record_slots(qvVmState*) {
  at_script_start = read_slots();
  return 0;
}

bool owner_is_built(const char* owner) {
  if (std::string(owner) == RT_SLOT_OWNER_STARTUP) return true;
  if (std::string(owner) == RT_SLOT_OWNER_HOST_TABLES) return true;  // the program hands the tables in
  const qvLibraryEntry* library = rt_find_library(owner);
  if (library != nullptr) return library->reg != nullptr;
  return false;  // the VM's own slot, or a part the program does not have yet
}

}  // namespace

TEST_F(qvE2ETest, StartupFillsEverySlotWhoseOwnerIsBuilt) {
  vm_services_reset();
  os_services_reset();
  x11_set_requester_hooks(nullptr);
  rt_console_set_message_source(nullptr);
  vfs_set_linked_source(nullptr);
  const std::vector<qvServiceFunction> stand_ins = read_slots();

  std::string app = assemble("app", e2e_applet(""));
  std::vector<std::string> args{"quorvanta", app};
  args.insert(args.end(), kQuietArgs.begin(), kQuietArgs.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  rt_set_display_opener(record_slots);
  EXPECT_EQ(qv_program_main(static_cast<int>(args.size()), argv.data()), 0);
  rt_set_display_opener(nullptr);
  ASSERT_EQ(at_script_start.size(), stand_ins.size());

  std::map<std::string, int> seen;
  for (size_t i = 0; i < at_script_start.size(); i++) {
    const qvServiceSlot& slot = rt_service_slots()[i];
    SCOPED_TRACE(std::string(slot.table) + "." + slot.slot + " (" + slot.owner + ")");
    EXPECT_EQ(seen[std::string(slot.table) + "." + slot.slot]++, 0) << "listed twice";
    if (!owner_is_built(slot.owner)) {
      EXPECT_EQ(at_script_start[i], stand_ins[i]) << "filled although its owner is not in the program";
      continue;
    }
    EXPECT_NE(at_script_start[i], stand_ins[i]) << "still the stand-in";
    if (slot.installed != nullptr) {
      EXPECT_EQ(at_script_start[i], slot.installed);
    }
  }
}
