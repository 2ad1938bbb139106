// Placement memory: a "rememberposition" display with a numeric id stores
// its placement in the applet's preferences whenever its window closes; a
// display made with Nil as id stores nothing.
#include <cstdlib>
#include <string>

#include "display/window/display_open.h"
#include "display_fixture.h"
#include "libs/system/system_prefs.h"
#include "runtime/applet/applet.h"
#include "runtime/json/json.h"
#include "runtime/registry/readers.h"
#include "support/temp_dir.h"
#include "vm/vm.h"

namespace {

// Closes windows of displays that carry the position flag and reads the result back from the saved
// preferences. The fixture redirects HOME to a temporary folder and registers an applet with an
// identifier in the VM, and stored() then loads the preferences file anew for each value. The
// tests set record fields by hand and call disp_close_window directly, so no window has to be
// opened first.
constexpr uint32_t kRememberPosition = 0x8000000u;

class qvPlacementTest : public qvDisplayOneTest {
 protected:
  void SetUp() override {
    qvDisplayOneTest::SetUp();
    ASSERT_EQ(rt_json_create_record(), 0);
    // The value is copied into a string because the setenv below may invalidate the pointer from
    // getenv.
    if (const char *h = std::getenv("HOME")) saved_home = h;
    setenv("HOME", home.path.c_str(), 1);
    rt_init_applet(&applet);
    std::snprintf(applet.identifier, sizeof applet.identifier, "com.example.placement");
    vm_registry_set_pointer(cc.state(), "applet", &applet);
  }
  void TearDown() override {
    // The registry entry is cleared before the applet is freed, so the VM never holds a pointer to
    // a freed applet.
    vm_registry_set_pointer(cc.state(), "applet", nullptr);
    rt_free_applet(&applet);
    rt_json_free_record();
    setenv("HOME", saved_home.c_str(), 1);
    qvDisplayOneTest::TearDown();
  }

  // placement[id][key] of the saved preferences as a number; -1 when the
  // file, the table or the entry is missing.
  double stored(int32_t id, const char *key) {
    qvVmState *L = cc.state();
    // The lookups below leave a different number of values on the stack depending on where they
    // stop; going back to this height drops them all.
    const int top = vm_get_top(L);
    double value = -1;
    if (sys_load_prefs_file(L, 0, nullptr) == 0) {
      vm_push_string(L, "__placement");
      vm_raw_get(L, -2);
      if (vm_type_of(L, -1) == VM_TTABLE) {
        // The table is on top here, hence -1; the string lookups push their key first and find the
        // table at -2.
        vm_raw_get_index(L, -1, id);
        if (vm_type_of(L, -1) == VM_TTABLE) {
          vm_push_string(L, key);
          vm_raw_get(L, -2);
          if (vm_type_of(L, -1) == VM_TNUMBER) value = vm_to_number(L, -1);
        }
      }
    }
    vm_set_top(L, top);
    return value;
  }

  qvTempDir home;
  qvApplet applet{};
  std::string saved_home;
};

TEST_F(qvPlacementTest, NumberedDisplayStoresItsPlacementAtEveryClose) {
  d->x11.flags |= kRememberPosition;
  d->x11.x = 40;
  d->x11.y = 30;
  ASSERT_EQ(disp_close_window(cc.state(), d, nullptr, 0), 0);
  EXPECT_EQ(stored(1, "active"), 1);
  EXPECT_EQ(stored(1, "x"), 40);
  EXPECT_EQ(stored(1, "width"), 640);
  EXPECT_EQ(stored(1, "scalefactor"), 1);
  EXPECT_EQ(d->restore_width, 640);
  // A second close must overwrite the stored 40, so storing is not a one-time step.
  d->x11.x = 50;
  ASSERT_EQ(disp_close_window(cc.state(), d, nullptr, 0), 0);
  EXPECT_EQ(stored(1, "x"), 50);
}

TEST_F(qvPlacementTest, FullScreenStoresOnlyThatItWasNotWindowedAndNilDisplaysNothing) {
  d->x11.flags |= kRememberPosition;
  d->fake_fullscreen = 1;
  ASSERT_EQ(disp_close_window(cc.state(), d, nullptr, 0), 0);
  EXPECT_EQ(stored(1, "active"), 0);
  // -1 is the helper's answer for a missing entry: in full screen the position is left out, not
  // stored as zero.
  EXPECT_EQ(stored(1, "x"), -1);

  const qvCallResult made = cc.call("CreateDisplay", nullptr);
  ASSERT_EQ(made.code, 0);
  qvDisplay *nil_display = nullptr;
  for (qvDisplay &d : disp_globals().list) nil_display = &d;  // the newest, at the tail
  nil_display->x11.flags |= kRememberPosition;
  ASSERT_EQ(disp_close_window(cc.state(), nil_display, nullptr, 0), 0);
  // Entry 1 was stored above, so the file exists and -1 means that nothing was filed under number
  // 0 for the Nil display.
  EXPECT_EQ(stored(0, "active"), -1);
}

}  // namespace
