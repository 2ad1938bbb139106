// Run-time binding of the optional libraries.
// gtest comes before the X headers, whose macros (None, Bool) it would trip on.
#include <gtest/gtest.h>

#include "platform/dynlib/desktop_libs.h"

#include <dlfcn.h>

#include <string>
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
