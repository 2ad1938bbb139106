// Run-time binding of the optional libraries.
// gtest comes before the X headers, whose macros (None, Bool) it would trip on.
#include <gtest/gtest.h>

#include "platform/dynlib/desktop_libs.h"

#include <dlfcn.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/run_process.h"

namespace {

// Runs the probe (with `mode` as its argument when given) with
// LD_LIBRARY_PATH set to the stub folder.
qvProcessResult run_probe(const std::string &library_path, const char *mode = nullptr) {
  std::vector<std::string> args = {QV_BIND_PROBE};
  if (mode != nullptr) args.emplace_back(mode);
  qvProcessOptions options;
  options.env = {"LD_LIBRARY_PATH=" + library_path};
  return qv_run_process(args, options);
}

// Kept mapped: GTK's libraries allocate as they load, and unmapping them
// would leave those blocks to the leak checker with no module to name.
bool gtk_installed(void) {
  void *handle = dlopen("libgtk-x11-2.0.so.0", RTLD_LAZY | RTLD_NODELETE);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

TEST(LibBind, SystemLibrariesBindQuietlyAndUnbindClearsEverything) {
  testing::internal::CaptureStdout();
  os_bind_optional_libraries();
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "");
  EXPECT_EQ(dynlib_optional.gtk_available, 1);
  EXPECT_NE(dynlib_optional.gtk_api.gtk_init, nullptr);
  EXPECT_NE(dynlib_optional.gobject_api.g_signal_connect_data, nullptr);
  EXPECT_EQ(dynlib_optional.xrandr_usable, 1);
  EXPECT_NE(dynlib_optional.xfixes, nullptr);
  EXPECT_NE(dynlib_optional.xfixes_api.XFixesCreateRegion, nullptr);
  EXPECT_NE(dynlib_optional.xcursor_api.XcursorImageLoadCursor, nullptr);
  EXPECT_NE(dynlib_optional.xss_api.XScreenSaverSuspend, nullptr);

  os_unbind_optional_libraries();
  EXPECT_EQ(dynlib_optional.gtk, nullptr);
  EXPECT_EQ(dynlib_optional.gtk_available, 0);
  EXPECT_EQ(dynlib_optional.xrandr_usable, 0);
  EXPECT_EQ(dynlib_optional.xfixes, nullptr);
  EXPECT_EQ(dynlib_optional.gtk_api.gtk_init, nullptr);
  EXPECT_EQ(dynlib_optional.xfixes_api.XFixesCreateRegion, nullptr);
  EXPECT_EQ(dynlib_optional.xrandr_api.XRRQueryVersion, nullptr);
}

// Binding everything while a library is bound and in use (the X start-up
// thread asks XRandR for the monitors while a test binds the rest) leaves
// that library alone: its functions never vanish under the caller.
TEST(LibBind, BindingEverythingKeepsWhatIsBoundAndInUse) {
  os_defer_optional_libraries();
  ASSERT_EQ(os_ensure_xrandr_bound(), 1);
  ASSERT_EQ(os_ensure_xfixes_bound(), 1);
  void *const xrandr = dynlib_optional.xrandr;
  std::atomic<bool> stop{false};
  std::atomic<int> vanished{0};
  std::thread user([&] {
    while (!stop.load()) {
      // What a caller without the lock reads before each call.
      if (__atomic_load_n(&dynlib_optional.xrandr_api.XRRQueryVersion, __ATOMIC_RELAXED) == nullptr ||
          __atomic_load_n(&dynlib_optional.xfixes_api.XFixesQueryExtension, __ATOMIC_RELAXED) == nullptr) {
        vanished.fetch_add(1);
      }
    }
  });
  for (int i = 0; i < 5; ++i) os_bind_optional_libraries();
  stop.store(true);
  user.join();
  EXPECT_EQ(vanished.load(), 0);
  EXPECT_EQ(dynlib_optional.xrandr, xrandr);
  EXPECT_EQ(dynlib_optional.xrandr_usable, 1);
  EXPECT_NE(dynlib_optional.xss_api.XScreenSaverSuspend, nullptr);
  os_unbind_optional_libraries();
}

TEST(LibBind, LibraryLackingARequiredFunctionIsReportedAndDropped) {
  qvProcessResult run = run_probe(QV_STUB_LIBRARY_DIR);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "WARNING: Library function XScreenSaverSuspend not found in xscrnsaver_base!\n"
            "WARNING: Could not import all symbols -- Quorvanta might crash!\n");
  // The screen-saver library is off; the others stay bound.
  EXPECT_NE(run.err.find("xss=0 gtk=1 xrandr=1 xfixes=1"), std::string::npos) << run.err;
}

// The start-up arms the libraries and maps none, Xlib included (the probe
// links only the platform); the first use binds a
// library once, even when eight threads race to it, and only then reports
// its missing function.
TEST(LibBind, StartUpBindsNothingAndTheFirstUseBindsOnce) {
  if (!gtk_installed()) GTEST_SKIP() << "GTK 2 is not installed";
  qvProcessResult run = run_probe(QV_STUB_LIBRARY_DIR, "lazy");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "-- started\n"
            "WARNING: Library function XScreenSaverSuspend not found in xscrnsaver_base!\n"
            "WARNING: Could not import all symbols -- Quorvanta might crash!\n"
            "-- used\n");
  EXPECT_NE(run.err.find("after start-up: mapped=0 handles=0 gtk=0 xrandr=0 xlib=0"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("first use: agree=1 xss=0 gtk=1 handles=3 gtk-mapped=1 alsa-mapped=0 notify-mapped=0"),
            std::string::npos)
      << run.err;
}

}  // namespace
