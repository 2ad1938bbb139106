// Anims beside an opened display in a window of the test X server: anims
// made from text objects, anim frames as the drawing target (what the
// selection changes, what it refuses), and frames shown in the window.
#include "display/display_window_show.h"

#include <string>
#include <vector>

#include "../../anim/anim_files_fixture.h"
#include "anim/anim.h"
#include "anim/anim_build.h"
#include "gfx/image/object_image.h"
#include "gfx/store/gfx_state.h"
#include "libs/brush/brush.h"
#include "libs/string/lib_string.h"
#include "libs/text/lib_text.h"
#include "quorvanta/error_codes.h"
#include "runtime/console.h"
#include "runtime/registry/registry.h"
#include "runtime/text/charset.h"

namespace {

class AnimWindow : public qvDisplayWindowShowTest {
 protected:
  void SetUp() override {
    qvDisplayWindowShowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    rt_console_set_quiet(1);
    ASSERT_EQ(libs.add(*cc, {"graphics", "brush", "anim", "string", "text"}), 0);
    ASSERT_EQ(text_init_font_engine(), 0);
    libraries = true;
  }
  void TearDown() override {
    if (libraries) {
      libs.free_all();
      brush_reset();
      rt_reset_registries();
      rt_set_text_encoding(-1);
      rt_set_string_encoding(-1);
      strlib_reset_state();
      gfx_reset_state();
      rt_console_reset();
    }
    qvDisplayWindowShowTest::TearDown();
  }

  static qvAnim *anim(int32_t id) {
    qvAnim *found = nullptr;
    return anim_get(nullptr, {id, nullptr}, &found, 0) == 0 ? found : nullptr;
  }
  // Display 1, opened and shown, black.
  qvDisplay *open() {
    EXPECT_EQ(cc->call("CreateDisplay", 1, qvCallTable{{"width", 120}, {"height", 90}, {"color", 0}}).code, 0);
    qvDisplay *d = open_and_show(40, 40);
    EXPECT_EQ(cc->call("SelectDisplay", 1).code, 0);
    return d;
  }
  // A rectangle of the window's pixels.
  static std::vector<uint32_t> rect_of(const std::vector<uint32_t> &shown, int32_t stride, int32_t x, int32_t y,
                                       int32_t w, int32_t h) {
    std::vector<uint32_t> out;
    for (int32_t r = 0; r < h; ++r)
      for (int32_t c = 0; c < w; ++c) out.push_back(shown[static_cast<size_t>(y + r) * stride + x + c]);
    return out;
  }

  const std::string gif = anim_fixture("anim_local.gif");  // 10 frames
  bool libraries = false;
};

TEST_F(AnimWindow, ATextObjectIsOneFrameOfItsSizeAndTakesNoGrid) {
  ASSERT_NE(open(), nullptr);
  ASSERT_EQ(cc->call("CreateTextObject", 4, "Hello").code, 0);
  qvObjectImage text;
  ASSERT_EQ(text.load(DISPOBJ_TEXTOBJECT, {4, nullptr}, 0), 0);
  ASSERT_GT(text.image.width, 0);
  const std::vector<uint32_t> want = anim_rgb_of(text.image);
  const int32_t w = text.image.width, h = text.image.height;
  text.release();

  qvAnimBuildSpec spec{};
  spec.target = {1, nullptr};
  spec.source = {4, nullptr};
  spec.source_kind = ANIM_SOURCE_TEXT;
  spec.target_type = ANIM_TARGET_ANIM;
  spec.arg_mode = ANIM_ARGS_WHOLE;
  spec.transparent = -1;
  ASSERT_EQ(anim_build(cc->state(), spec), 0);
  ASSERT_NE(anim(1), nullptr);
  EXPECT_EQ(anim(1)->count, 1);
  EXPECT_EQ(anim(1)->width, w);
  EXPECT_EQ(anim(1)->height, h);
  EXPECT_EQ(anim_rgb_of(anim(1)->frames[0].image), want);

  // A grid of a text object is refused before anything is made.
  qvAnimBuildSpec grid = spec;
  grid.target = {2, nullptr};
  grid.arg_mode = ANIM_ARGS_GRID;
  grid.frame_width = grid.frame_height = grid.frame_count = 1;
  EXPECT_EQ(anim_build(cc->state(), grid), ERR_TOOMANYARGS);
  EXPECT_EQ(anim(2), nullptr);
  spec.source = {9, nullptr};
  EXPECT_EQ(anim_build(cc->state(), spec), ERR_FINDTEXTOBJECT);
  EXPECT_NE(anim(1), nullptr);  // the failed build left the anim of the id
}

TEST_F(AnimWindow, AnAnimWhoseFrameIsTheDrawingTargetIsNotFreed) {
  ASSERT_NE(open(), nullptr);
  ASSERT_EQ(cc->call("LoadAnim", 1, gif).code, 0);
  ASSERT_EQ(cc->call("SelectAnim", 1, 3).code, 0);
  EXPECT_EQ(anim_free_by_id(cc->state(), {1, nullptr}, true), ERR_MODIFYAANIM);
  EXPECT_EQ(cc->call("FreeAnim", 1).code, ERR_MODIFYAANIM);
  EXPECT_EQ(cc->call("ModifyAnimFrames", 1, 1).code, ERR_MODIFYAANIM);
  EXPECT_EQ(cc->call("ScaleAnim", 1, "50%", "50%").code, ERR_MODIFYAANIM);
  ASSERT_NE(anim(1), nullptr);
  EXPECT_EQ(anim(1)->count, 10);
  ASSERT_EQ(cc->call("EndSelect").code, 0);
  EXPECT_EQ(anim_free_by_id(cc->state(), {1, nullptr}, true), 0);
  EXPECT_EQ(anim(1), nullptr);
}

}  // namespace
