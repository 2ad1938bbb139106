// The X11 driver's part of the platform's services table: installing copies
// the caller's table slot by slot into the driver's own, which the pump reads.
#include <gtest/gtest.h>

#include "platform/platform_services.h"
#include "platform/x11/x11_services.h"

namespace {

int run_here(qvVmState *) { return 7; }
void reap_here(void) {}
const char *title_here(void) { return "applet"; }
int abort_now(void) { return 1; }

TEST(X11Services, InstallingCopiesTheDriversSlotsAndNullSlotsTakeTheDefaults) {
  os_services_reset();
  const qvX11Services defaults = *os_services()->x11;
  EXPECT_FALSE(x11_display_layer_runs_scripts());
  EXPECT_EQ(x11_services_table.requester.applet_title(), nullptr);
  {
    qvX11Services x11{};
    x11.display.run_script = run_here;
    x11.neighbours.reap_sound_channels = reap_here;
    x11.requester.applet_title = title_here;
    qvPlatformServices services = *os_services();
    services.x11 = &x11;
    os_install_services(&services);
  }  // the caller's table is gone; the driver reads its own copy
  EXPECT_EQ(os_services()->x11, &x11_services_table);
  EXPECT_TRUE(x11_display_layer_runs_scripts());
  EXPECT_EQ(x11_display_layer().run_script(nullptr), 7);
  EXPECT_EQ(x11_neighbours().reap_sound_channels, reap_here);
  EXPECT_STREQ(x11_services_table.requester.applet_title(), "applet");
  EXPECT_EQ(x11_display_layer().fields, defaults.display.fields);
  EXPECT_EQ(x11_graphics_core().lock_bitmap, defaults.graphics.lock_bitmap);
  EXPECT_EQ(x11_neighbours().monitor_rect, defaults.neighbours.monitor_rect);
  EXPECT_EQ(x11_services_table.clipboard.save_png, defaults.clipboard.save_png);

  // A copy of the table in force, installed again for another slot, hands
  // the driver its own table: every slot stays.
  qvPlatformServices services = *os_services();
  services.abort_requested = abort_now;
  os_install_services(&services);
  EXPECT_EQ(os_services()->abort_requested, abort_now);
  EXPECT_EQ(x11_display_layer().run_script(nullptr), 7);
  EXPECT_STREQ(x11_services_table.requester.applet_title(), "applet");

  // Without the member: the defaults, and the member in force still points
  // at the driver's table.
  services.x11 = nullptr;
  os_install_services(&services);
  EXPECT_FALSE(x11_display_layer_runs_scripts());
  EXPECT_EQ(x11_neighbours().reap_sound_channels, defaults.neighbours.reap_sound_channels);
  EXPECT_EQ(x11_services_table.requester.applet_title(), nullptr);
  EXPECT_EQ(os_services()->x11, &x11_services_table);
  os_services_reset();
}

}  // namespace
