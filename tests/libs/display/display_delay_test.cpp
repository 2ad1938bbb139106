// The display's delay and adapter calls as the program's wiring puts them
// in the system library's and the platform's services tables: the system
// library's wait goes through the display's delay, and an adapter's sleep
// through the adapter.
#include <gtest/gtest.h>

#include <chrono>

#include "display/window/display_route.h"
#include "display_fixture.h"
#include "display_satellite.h"
#include "gfx/store/adapter_view.h"
#include "libs/system/library_services.h"
#include "libs/system/system_timers.h"
#include "platform/platform_services.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/preload.h"

namespace {

class qvDisplayRouteTest : public qvDisplayOneTest {
 protected:
  void TearDown() override {
    disp_set_adapter(static_cast<qvPluginBase *>(nullptr));
    req_reset_adapter();
    rt_set_plugin_startup_open(false);
    qvDisplayOneTest::TearDown();
  }
};

using qvDisplayRouteTestTimed = qvDisplayRouteTest;

TEST_F(qvDisplayRouteTestTimed, WaitOfTheSystemLibraryGoesThroughTheDisplayDelay) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sys_delay(cc.state(), 50), 0);
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 50);
  // One wait, not two: a second would reach 100 ms (a loaded machine may
  // add tens of milliseconds to one).
  EXPECT_LT(waited, 100);

  qvFakeDisplayAdapter adapter;
  ASSERT_EQ(adapter.register_with(DISP_ADAPTER_SLEEP), 0);
  EXPECT_EQ(sys_delay(cc.state(), 50), 0);
  ASSERT_EQ(qvFakeDisplayAdapter::count(QVPW_Sleep), 1);
  EXPECT_EQ(qvFakeDisplayAdapter::calls()[0].args[0], 50);
  EXPECT_EQ(disp_has_adapter(), 1);
  EXPECT_EQ(disp_adapter_wake(), 1);
  EXPECT_EQ(qvFakeDisplayAdapter::count(QVPW_ForceEventLoopIteration), 1);
}

TEST_F(qvDisplayRouteTest, TheLibraryFillsTheDelayAndAdapterSlotsAndKeepsTheOthers) {
  EXPECT_EQ(lib_services()->delay, &disp_delay);
  EXPECT_EQ(os_services()->adapter_active, &disp_has_adapter);
  EXPECT_EQ(os_services()->adapter_wake, &disp_adapter_wake);
  EXPECT_NE(os_services()->abort_requested, nullptr);
  EXPECT_EQ(os_services()->adapter_active(), 0);
}

}  // namespace
