// Shared set-up of the plugin tests: a private directory per test with a
// "Plugins" folder and a marker folder, copies of the built test plugins,
// and a clean plugin manager between cases.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "plugins/plugin_services.h"
#include "plugins/plugins.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "runtime/options/config.h"
#include "runtime/runtime_services.h"
#include "runtime/vfs/vfs_backend.h"
#include "support/temp_dir.h"

namespace plugin_test {

namespace fs = std::filesystem;

class PluginTest : public ::testing::Test {
 protected:
  static void set_file_backends(qvVfsBackendOps ops) {
    qvRuntimeServices services = *rt_services();
    services.file_backends = ops;
    rt_install_services(&services);
  }
  void SetUp() override {
    ASSERT_FALSE(tmp_.path.empty());
    root_ = tmp_.path;
    plugins_ = root_ / "Plugins";
    markers_ = root_ / "markers";
    fs::create_directories(plugins_);
    fs::create_directories(markers_);
    // The file layer walks the manager's adapters, as in the program.
    set_file_backends(plugin_file_backends());
    setenv("QV_TEST_MARKERS", markers_.c_str(), 1);
    rt_console_set_quiet(1);
    rt_reset_error_state();
  }
  void TearDown() override {
    plugin_unload_all();
    plugin_services_reset();
    set_file_backends(rt_default_services()->file_backends);
    rt_console_reset();
    rt_reset_run_options();
    unsetenv("QV_TEST_MARKERS");
    tmp_.remove();
  }

  // Copies the built plugin "<file>.qvp" into a folder (the test's
  // "Plugins" folder by default), optionally under another name.
  std::string install(const std::string &file, const std::string &as = "", const fs::path &dir = {}) {
    fs::path to = (dir.empty() ? plugins_ : dir) / (as.empty() ? file + ".qvp" : as);
    fs::copy_file(fs::path(QV_TEST_PLUGIN_DIR) / (file + ".qvp"), to, fs::copy_options::overwrite_existing);
    return to.string();
  }
  // How often an entry point wrote its marker ("init", "closed", ...).
  int marks(const std::string &id, const std::string &event) const {
    fs::path p = markers_ / (id + "." + event);
    return fs::exists(p) ? static_cast<int>(fs::file_size(p)) : 0;
  }
  std::string error_name() const { return rt_error_args().name; }
  std::string message(int32_t code) const {
    char text[512];
    rt_format_error(code, text, sizeof text);
    return text;
  }
  // The program path whose directory holds the "Plugins" folder.
  std::string program_path() const { return (root_ / "quorvanta").string(); }

  qvTempDir tmp_;
  fs::path root_, plugins_, markers_;
};

}  // namespace plugin_test
