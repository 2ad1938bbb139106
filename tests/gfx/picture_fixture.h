// Shared set-up of the picture loading, cache and saving tests: a private
// directory with a marker folder (the test plugins count their calls
// there), the test loader and saver plugins loaded into the manager, and
// a clean manager and error state between cases.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "media/pictures/picture_load.h"
#include "plugins/plugins.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "support/temp_dir.h"
#include "support/timg_fixture.h"

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path.empty());
    markers_ = tmp_.file("markers");
    std::filesystem::create_directories(markers_);
    setenv("QV_TEST_MARKERS", markers_.c_str(), 1);
    rt_console_set_quiet(1);
    rt_reset_error_state();
  }
  void TearDown() override {
    gfx_set_picture_codecs(nullptr);
    plugin_unload_all();
    rt_console_reset();
    unsetenv("QV_TEST_MARKERS");
  }
  // Loads a built test plugin ("timg", "tsave").
  qvPluginNode *load_plugin(const std::string &file) {
    qvPluginNode *node = nullptr;
    EXPECT_EQ(plugin_load((std::string(QV_TEST_PLUGIN_DIR) + "/" + file + ".qvp").c_str(), 0, &node), 0);
    return node;
  }
  std::string timg(const std::string &name, const std::vector<std::string> &args) {
    std::string path = tmp_.file(name);
    qv_make_timg(path, args);
    return path;
  }
  int marks(const std::string &id, const std::string &event) const {
    std::filesystem::path p = std::filesystem::path(markers_) / (id + "." + event);
    return std::filesystem::exists(p) ? static_cast<int>(std::filesystem::file_size(p)) : 0;
  }
  std::string error_name() const { return rt_error_args().name; }

  qvTempDir tmp_;
  std::string markers_;
};
