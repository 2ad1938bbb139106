// The preload's display step with the display library registered: the
// declared displays become records through CreateDisplay with the option
// table of their declarations.
#include <string>

#include "asm/qvapplet.h"
#include "display/window/menu.h"
#include "display_fixture.h"
#include "gfx/store/bitmap.h"
#include "plugins/image_source.h"
#include "quorvanta/error_codes.h"
#include "runtime/applet/applet.h"
#include "runtime/applet/preload.h"
#include "runtime/errors/error_messages.h"
#include "runtime/errors/error_position.h"
#include "runtime/options/config.h"
#include "runtime/runtime_services.h"
#include "runtime/startup/startup.h"
#include "runtime/text/text_util.h"
#include "support/temp_dir.h"

namespace {

// Builds applets from hand-made declarations, loads them from a packed file and runs the preload,
// then looks at the records that come out. Displays come out closed, with pictures that have no
// pixels until bgpic_render_deferred() runs. Tests that change the applet between loading and
// preloading call the two stages separately. The failure cases check that the error code of the
// failing step reaches the caller and that no display is left.
qvAsmDecl display_decl(int32_t id, int32_t width, int32_t height, uint32_t flags, int32_t line) {
  return qv_display_decl(id, width, height, flags, "qv-decl", line);
}

class qvDisplayPreloadTest : public qvDisplayTest {
 protected:
  void SetUp() override {
    qvDisplayTest::SetUp();
    // The error position is read through a call without arguments, so an error left by an earlier
    // test would otherwise show up in this one.
    rt_reset_error_state();
    // The loader must not move the test process into the applet's folder.
    rt_run_options()->no_chdir = 1;
    config.quiet = 1;
    rt_init_applet(&applet);
  }
  void TearDown() override {
    rt_free_applet(&applet);
    rt_reset_error_state();
    rt_reset_run_options();
    qvDisplayTest::TearDown();
  }

  int32_t load(const qvAsmApplet &a) {
    // The loader takes a path from the configuration, so the packed bytes have to go through a
    // real file in the temporary folder.
    const std::vector<uint8_t> bytes = qvasm_pack_applet(a);
    const std::string file = tmp.write("test.qva", std::string(bytes.begin(), bytes.end()));
    rt_copy_string(config.applet_path, sizeof config.applet_path, file.c_str());
    return rt_load_applet(nullptr, &config, &applet);
  }
  int32_t preload(const qvAsmApplet &a) {
    // A load error is returned as it is, so a failing code from this helper can come from either
    // stage.
    if (int32_t rc = load(a)) return rc;
    return rt_preload_resources(cc.state(), &config, &applet);
  }

  qvTempDir tmp;
  qvConfig config{};
  qvApplet applet{};
};

}  // namespace

TEST_F(qvDisplayPreloadTest, DeclaredDisplaysAreCreatedClosed) {
  qvAsmApplet a;
  // The two bits show up below as autoscale set to 1 and as DISP_HIDDEN. Display 2 is declared
  // without flags and still comes out closed, so the closed state does not come from the hidden
  // bit.
  a.decls.push_back(display_decl(1, 320, 240, 0x40 | 0x800, 12));
  a.decls.back().display.color = 0x123456;
  a.decls.push_back(display_decl(2, 200, 100, 0, 13));
  ASSERT_EQ(preload(a), 0);
  qvDisplay *one = display(1);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->x11.width, 320);
  EXPECT_EQ(one->x11.height, 240);
  EXPECT_STREQ(one->x11.title, "qv-decl");
  EXPECT_EQ(one->scale_flags.autoscale.load(), 1);
  EXPECT_EQ(one->x11.flags & DISP_HIDDEN, DISP_HIDDEN);
  EXPECT_EQ(one->state, DISPSTATE_CLOSED);
  ASSERT_NE(display(2), nullptr);
  EXPECT_EQ(display(2)->x11.width, 200);
  EXPECT_EQ(display(2)->state, DISPSTATE_CLOSED);
  EXPECT_EQ(count_displays(), 2);

  // Display 1's own picture is BGPic 1, a colour that gets its pixels only
  // when the first display opens.
  qvBGPic *pic = nullptr;
  ASSERT_EQ(bgpic_get(qvObjectRef{1, nullptr}, 0, &pic), 0);
  EXPECT_EQ(one->bgpic, pic);
  EXPECT_EQ(pic->deferred, 1);
  // A plain colour needs no image source: the colour is enough to make the pixels later, so both
  // pointers are null while the picture waits.
  EXPECT_EQ(pic->image_source, nullptr);
  EXPECT_EQ(pic->base->rgb, nullptr);
  ASSERT_EQ(bgpic_render_deferred(), 0);
  EXPECT_EQ(pic->deferred, 0);
  ASSERT_NE(pic->base->rgb, nullptr);
  EXPECT_EQ(pic->base->rgb->width, 320);
  EXPECT_EQ(pic->base->rgb->height, 240);
  // All 320 * 240 = 76800 pixels must have the declared colour, not just a sample.
  EXPECT_EQ(pixels_of(pic->base->rgb, 0xFFFFFF), std::vector<uint32_t>(320 * 240, 0x123456));
}

TEST_F(qvDisplayPreloadTest, APaintedFillWaitsInAnImageSourceUntilTheRender) {
  qvAsmApplet a;
  qvAsmDecl decl = display_decl(1, 64, 8, 0x800, 12);
  // Unlike a plain colour, this fill is held in an image source until the render, which then drops
  // the source and leaves the pixels in the base picture.
  decl.display.fill_style = 2;
  a.decls.push_back(decl);
  ASSERT_EQ(preload(a), 0);
  qvBGPic *pic = display(1)->bgpic;
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->deferred, 1);
  ASSERT_NE(pic->image_source, nullptr);
  EXPECT_EQ(pic->base->rgb, nullptr);
  ASSERT_EQ(bgpic_render_deferred(), 0);
  EXPECT_EQ(pic->image_source, nullptr);
  ASSERT_NE(pic->base->rgb, nullptr);
  EXPECT_EQ(pic->base->rgb->width, 64);
  EXPECT_EQ(pic->base->rgb->height, 8);
}

TEST_F(qvDisplayPreloadTest, ZeroWidthStopsThePreloadAtItsDeclaration) {
  qvAsmApplet a;
  a.decls.push_back(display_decl(1, 0, 240, 0, 27));
  EXPECT_EQ(preload(a), ERR_WRONGUSAGE);
  EXPECT_STREQ(rt_error_position().command, "CreateDisplay");
  EXPECT_EQ(rt_error_position().line, 27);
  EXPECT_EQ(count_displays(), 0);
}

TEST_F(qvDisplayPreloadTest, WindowSizeOverrideBecomesTheRestoreSizeOfDisplayOne) {
  qvAsmApplet a;
  a.decls.push_back(display_decl(1, 640, 480, 0, 1));
  a.decls.push_back(display_decl(2, 640, 480, 0, 2));
  ASSERT_EQ(load(a), 0);
  // A negative size is a percentage and a positive one is in pixels: -50 gives 50% of 640 = 320,
  // while 200 stays 200. Both are set before the preload, which hands them to display 1 alone.
  applet.win_width = -50;
  applet.win_height = 200;
  ASSERT_EQ(rt_preload_resources(cc.state(), &config, &applet), 0);
  EXPECT_EQ(display(1)->restore_width, 320);
  EXPECT_EQ(display(1)->restore_height, 200);
  EXPECT_EQ(display(2)->restore_width, 0);
}

TEST(qvImageSource, ReferencesKeepThePixels) {
  qvImageSource *source = plugin_image_new(4, 3);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(plugin_image_pixels(source), source->pixels);
  plugin_image_retain(source);
  plugin_image_release(source);
  // A new source starts with one reference, so after one retain and one release it is still alive
  // and may be read. The next release is the last, and the pointer must not be used after it.
  EXPECT_EQ(source->references, 1);
  plugin_image_release(source);
  EXPECT_EQ(plugin_image_new(0, 3), nullptr);
  // The product is 2^60, whose low 32 bits are all zero, so a size computed in 32 bits would wrap
  // to nothing. The request has to fail instead.
  EXPECT_EQ(plugin_image_new(1 << 30, 1 << 30), nullptr);
}

TEST_F(qvDisplayPreloadTest, TheFontEngineStepEndsThePreloadWithItsError) {
  qvAsmApplet a;
  a.decls.push_back(display_decl(1, 320, 240, 0, 12));
  // The counter is static because a lambda that converts to a plain function pointer cannot
  // capture local variables.
  static int starts = 0;
  qvRuntimeServices services = *rt_services();
  services.start_font_engine = []() -> int32_t {
    starts++;
    return ERR_FT2;
  };
  rt_install_services(&services);
  EXPECT_EQ(preload(a), ERR_FT2);
  // The default starter is put back so that later tests do not run into the failing one; the other
  // entries are still those copied at the beginning.
  services.start_font_engine = rt_default_services()->start_font_engine;
  rt_install_services(&services);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(count_displays(), 0);
}

TEST_F(qvDisplayPreloadTest, ADeclaredMenuIsThereAfterThePreload) {
  qvAsmApplet a;
  qvAsmDecl decl;
  decl.kind = RT_DECL_MENU;
  decl.id = 3;
  decl.line = 4;
  qvAsmMenuItem file{.name = "File", .id = "", .hotkey = "", .flags = 0, .children = {}};
  file.children = {{.name = "Open", .id = "open", .hotkey = "o", .flags = MENUITEM_TOGGLE, .children = {}}};
  decl.menu = {file};
  a.decls.push_back(decl);
  ASSERT_EQ(preload(a), 0);
  qvMenu *menu = nullptr;
  ASSERT_EQ(menu_find(qvObjectRef{3, nullptr}, &menu), 0);
  EXPECT_STREQ(menu->tree->name, "File");
  qvDisplayMenuItem *head = nullptr;
  // The search goes below the top entry and ignores case: "OPEN" finds the child of "File" whose
  // id is "open".
  const qvDisplayMenuItem *open = menu_find_item(menu->tree, "OPEN", &head);
  ASSERT_NE(open, nullptr);
  EXPECT_STREQ(open->hotkey, "o");
  EXPECT_EQ(open->flags, MENUITEM_TOGGLE);
}
