// The brush library inside the program: after start-up its commands are
// global functions and its constants defined, and the palette-pen commands
// reach the palette library's operation through the program's connection.
#include <string>
#include <vector>

#include "command_call.h"
#include "e2e_fixture.h"
#include "libs/brush/lib_brush.h"
#include "runtime/runtime_services.h"
#include "runtime/startup/startup.h"
#include "vm/vm.h"
#include "vm/vm_aux.h"

int qv_program_main(int argc, char** argv);

namespace {

std::vector<std::string> missing;
double maskxor = -1;
qvCallResult pen_read, pen_write;

// Runs where the display would open, with every library registered.
int32_t inspect_brushes(qvVmState* L) {
  qvCommandCall cc(L);
  for (const qvCommandEntry* e = lib_brush_commands; e->name != nullptr; ++e)
    if (cc.global(e->name).kind != qvCallKind::Function && cc.global(e->name).kind != qvCallKind::Ref)
      missing.push_back(e->name);
  const char* text = nullptr;
  if (vm_find_constant(L, "MASKXOR", &text, &maskxor) == 0) maskxor = -1;
  // A palette brush of the standard palette: pen 2 set and read back.
  EXPECT_EQ(cc.call("CreateBrush", 1, 4, 4, 0, qvCallTable{{"palette", -1000}}).code, 0);
  pen_write = cc.call("SetBrushPen", 1, 2, 0x123456);
  pen_read = cc.call("GetBrushPen", 1, 2);
  EXPECT_EQ(cc.call("FreeBrush", 1).code, 0);
  return 0;
}

TEST_F(qvE2ETest, BrushCommandsAreGlobalAndPensReachThePaletteLibrary) {
  std::vector<std::string> args{"quorvanta", assemble("brushes", e2e_applet(""))};
  args.insert(args.end(), kQuietArgs.begin(), kQuietArgs.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  {
    qvRuntimeServices services = *rt_services();
    services.open_displays = inspect_brushes;
    rt_install_services(&services);
  }
  EXPECT_EQ(qv_program_main(static_cast<int>(args.size()), argv.data()), 0);
  rt_services_reset();
  EXPECT_TRUE(missing.empty()) << missing.front();
  EXPECT_EQ(maskxor, 3);
  EXPECT_EQ(pen_write.code, 0);
  ASSERT_EQ(pen_read.code, 0);
  EXPECT_EQ(pen_read.num(0), 0x123456);
}

}  // namespace
