// A sprite declared by an applet that the test packs: the preload's call
// of LoadSprite with the declaration's options, the frames deferred while
// resources preload, and made when the first display opens.
#include <cstdlib>
#include <string>
#include <vector>

#include "anim/sprite.h"
#include "asm/qvapplet.h"
#include "display/display_window_show.h"
#include "display/window/display_open.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "runtime/applet/applet.h"
#include "runtime/applet/decl_records.h"
#include "runtime/applet/preload_calls.h"
#include "runtime/console.h"
#include "runtime/options/config.h"
#include "runtime/text/text_util.h"
#include "support/temp_dir.h"

namespace {

// Runs a declared sprite through its whole path: a GIF is packed into an applet file, the file is
// loaded into applet_, and its sprite declaration is replayed as a command with the preload
// attribute on. The sprite must then hold frame records without pixels, and lose its reader once
// the after-open step has run. Sprite 2, loaded from the same GIF with the attribute off, supplies
// the expected pixels. The order matters: attribute on, declaration call, attribute off, second
// load, display open.
class SpritePreload : public qvDisplayWindowShowTest {
 protected:
  void SetUp() override {
    qvDisplayWindowShowTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it is tested
    // here before cc and libs are used.
    if (IsSkipped() || HasFatalFailure()) return;
    rt_console_set_quiet(1);
    ASSERT_EQ(libs.add(*cc, {"graphics", "brush", "layers", "anim", "sprite"}), 0);
    rt_init_applet(&applet_);
    // Set last, so that TearDown frees the applet only after rt_init_applet has run.
    loaded_ = true;
  }
  void TearDown() override {
    if (loaded_) {
      rt_free_applet(&applet_);
      // A failed ASSERT can leave the test body while the attribute is still 1, so it is cleared
      // here as well.
      rt_set_attr(cc->state(), RT_ATTR_PRELOAD, 0);
      rt_console_reset();
    }
    qvDisplayWindowShowTest::TearDown();
  }
  static qvSprite *sprite(int32_t id) {
    qvSprite *s = nullptr;
    return sprite_get(nullptr, qvObjectRef{id, nullptr}, &s, 0) == 0 ? s : nullptr;
  }
  static std::vector<uint32_t> rgb_of(const qvImage &image) {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < image.height; ++y)
      for (int32_t x = 0; x < image.width; ++x) out.push_back(bmp_read_pixel(image.rgb, x, y, false) & 0xFFFFFF);
    return out;
  }

  qvTempDir tmp_;
  qvConfig config_{};
  qvApplet applet_{};
  bool loaded_ = false;
};

TEST_F(SpritePreload, ADeclaredSpriteKeepsItsFramesDeferredUntilTheFirstDisplayOpens) {
  const std::string gif = tmp_.file("a.gif");
  // Three 12x10 frames: red, green and a many-coloured fractal. The fractal is random, so its
  // pixels can't be written down as constants.
  const std::string make = "convert -size 12x10 xc:'#FF0000' xc:'#00FF00' plasma:fractal -resize 12x10! '" + gif + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  qvAsmApplet a;
  qvAsmDecl decl;
  decl.kind = RT_DECL_SPRITE;
  decl.id = 1;
  decl.name = gif;
  decl.value = -1;  // no transparent colour
  a.decls.push_back(decl);
  const std::vector<uint8_t> bytes = qvasm_pack_applet(a);
  const std::string file = tmp_.write("test.qva", std::string(bytes.begin(), bytes.end()));
  rt_copy_string(config_.applet_path, sizeof config_.applet_path, file.c_str());
  ASSERT_EQ(rt_load_applet(nullptr, &config_, &applet_), 0);
  qvResourceDecl *d = applet_.decls;
  while (d != nullptr && d->kind != RT_DECL_SPRITE) d = d->next;
  ASSERT_NE(d, nullptr);

  rt_set_attr(cc->state(), RT_ATTR_PRELOAD, 1);
  ASSERT_EQ(rt_call_decl_command(cc->state(), &config_, d), 0);
  rt_set_attr(cc->state(), RT_ATTR_PRELOAD, 0);
  qvSprite *s = sprite(1);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->count, 3);
  EXPECT_NE(s->reader, nullptr);
  for (int32_t k = 0; k < s->count; ++k) {
    EXPECT_NE(s->frames[k].deferred, nullptr) << k;
    EXPECT_EQ(s->frames[k].image.rgb, nullptr) << k;
  }
  // The same file loaded now, beside it.
  ASSERT_EQ(cc->call("LoadSprite", 2, gif).code, 0);

  ASSERT_EQ(cc->call("CreateDisplay", 1, qvCallTable{{"width", 64}, {"height", 48}}).code, 0);
  qvDisplay *display = open_and_show(20, 20);
  ASSERT_NE(display, nullptr);
  ASSERT_EQ(disp_after_open(cc->state(), "quiet", display), 0);
  // Looked up again by id, so the checks don't rely on the pointer taken before the display
  // opened.
  s = sprite(1);
  EXPECT_EQ(s->reader, nullptr);
  for (int32_t k = 0; k < s->count; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(s->frames[k].deferred, nullptr);
    ASSERT_NE(s->frames[k].image.rgb, nullptr);
    EXPECT_EQ(rgb_of(s->frames[k].image), rgb_of(sprite(2)->frames[k].image));
    EXPECT_EQ(s->frames[k].depth, sprite(2)->frames[k].depth);
  }
}

}  // namespace
