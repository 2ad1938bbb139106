// Brush and picture tests that read TIMG files through the test loader
// plugin (and save through the test saver): a private directory with the
// plugin's marker folder, the loader plugin loaded, and the preload
// question answered by the test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "brush_fixture.h"
#include "libs/brush/brush_commands.h"
#include "media/pictures/picture_cache.h"
#include "plugins/plugins.h"
#include "runtime/console.h"
#include "support/temp_dir.h"
#include "support/timg_fixture.h"

namespace brush_files {

// A byte of an alpha channel or palette-pixel plane.
inline uint32_t plane_at(qvBitmap *bitmap, int x, int y) {
  qvScopedPlane plane(bitmap, false);
  return plane ? plane.data[y * plane.row_bytes + x] : 0xFFFFFFFFu;
}

class BrushFiles : public qvBrushTestOf<> {
 protected:
  void SetUp() override {
    qvBrushTestOf<>::SetUp();
    std::filesystem::create_directories(tmp_.file("markers"));
    setenv("QV_TEST_MARKERS", tmp_.file("markers").c_str(), 1);
    rt_console_set_quiet(1);
    ASSERT_EQ(plugin_load((std::string(QV_TEST_PLUGIN_DIR) + "/timg.qvp").c_str(), 0, nullptr), 0);
    grid_ = timg("grid.timg", {"argb", "8", "6", "grid"});
  }
  void TearDown() override {
    rt_set_attr(cc.state(), RT_ATTR_PRELOAD, 0);
    gfx_cache_free_all();
    qvBrushTestOf<>::TearDown();
    plugin_unload_all();
    rt_console_reset();
    unsetenv("QV_TEST_MARKERS");
  }
  std::string timg(const std::string &name, const std::vector<std::string> &args) {
    std::string path = tmp_.file(name);
    qv_make_timg(path, args);
    return path;
  }
  int loads() const {
    std::filesystem::path p = std::filesystem::path(tmp_.file("markers")) / "timg.load";
    return std::filesystem::exists(p) ? static_cast<int>(std::filesystem::file_size(p)) : 0;
  }

  qvTempDir tmp_;
  std::string grid_;
};

}  // namespace brush_files
