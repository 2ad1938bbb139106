// The anim test plugin's vector anims shown at another size in a display
// window without layers (dumped with xwd): every frame drawn anew by the
// plugin at the size shown, by PlayAnim with a size, by DisplayAnimFrame
// with one, and by PlayAnim of a disk-based anim scaled with ScaleAnim.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../anim/testplugins/tanim_format.h"
#include "anim_play_window_fixture.h"
#include "plugins/plugins.h"
#include "support/temp_dir.h"

namespace {

class AnimVectorWindow : public qvAnimPlayWindowTest {
 protected:
  void SetUp() override {
    qvAnimPlayWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    qvPluginNode *node = nullptr;
    ASSERT_EQ(plugin_load(QV_TANIM_PLUGIN, 0, &node), 0);
    // Three 5 x 3 vector frames.
    std::string bytes = "TANM";
    for (int32_t word : {5, 3, 3, 1, 0, 40})
      for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((word >> shift) & 0xFF);
    file_ = tmp_.write("vector.tanm", bytes);
  }
  void TearDown() override {
    // The anims go with the libraries; the plugin that draws them after.
    qvAnimPlayWindowTest::TearDown();
    plugin_unload_all();
  }

  // The colours the plugin draws of frame `frame` at width x height.
  static std::vector<uint32_t> drawn_at(int32_t width, int32_t height, int32_t frame) {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) out.push_back(tanim_vector_argb(x, y, width, height, frame) & 0xFFFFFFu);
    return out;
  }

  qvTempDir tmp_;
  std::string file_;
};

TEST_F(AnimVectorWindow, AVectorAnimShownAtAnotherSizeIsDrawnAnewAtThatSize) {
  ASSERT_EQ(cc.call("LoadAnim", 1, file_).code, 0);
  ASSERT_EQ(cc.call("OpenAnim", 2, file_).code, 0);
  ASSERT_EQ(anim(1)->kind, ANIMTYPE_VECTOR);
  ASSERT_EQ(anim(2)->kind, ANIMTYPE_VECTOR);
  ASSERT_EQ(cc.call("ScaleAnim", 2, 20, 12).code, 0);
  struct Row {
    const char *what;
    const char *command;
    std::vector<qvCallValue> args;
    int x, width, height, frame;  // where the frame shows, and which
  } rows[] = {
      {"PlayAnim with a size",
       "PlayAnim",
       {1, 0, 0, qvCallTable{{"width", 20}, {"height", 12}, {"speed", ANIM_FASTSPEED}}},
       0,
       20,
       12,
       2},
      {"DisplayAnimFrame with a size",
       "DisplayAnimFrame",
       {1, 25, 0, 2, qvCallTable{{"width", 20}, {"height", 12}}},
       25,
       20,
       12,
       1},
      {"PlayAnim of a scaled disk-based anim", "PlayAnim", {2, 50, 0, ANIM_FASTSPEED}, 50, 20, 12, 2},
      {"PlayAnim of a scaled disk-based anim with a size",
       "PlayAnim",
       {2, 75, 0, qvCallTable{{"width", 40}, {"height", 24}, {"speed", ANIM_FASTSPEED}}},
       75,
       40,
       24,
       2},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(cc.call_values(row.command, row.args).code, 0);
    EXPECT_EQ(rect(dump(), row.x, 0, row.width, row.height), drawn_at(row.width, row.height, row.frame));
  }
}

}  // namespace
