// The preload of declared background pictures and brushes: their option
// tables, one decode for brushes that share a picture through the picture
// cache, and an empty cache once the preload has ended.
#include <string>

#include "asm/qvapplet.h"
#include "brush_file_fixture.h"
#include "runtime/applet/applet.h"
#include "runtime/applet/preload.h"
#include "runtime/options/config.h"
#include "runtime/text/text_util.h"

namespace {

using namespace brush_files;

class PicturePreload : public BrushFiles {
 protected:
  void SetUp() override {
    BrushFiles::SetUp();
    rt_run_options()->no_chdir = 1;
    config_.quiet = 1;
    rt_init_applet(&applet_);
    // The fixture's display 1 stays as it is: the preload opens none.
    cc.set_global("CreateDisplay", nil);
  }
  void TearDown() override {
    rt_free_applet(&applet_);
    rt_reset_run_options();
    BrushFiles::TearDown();
  }
  int32_t preload(const qvAsmApplet &a) {
    const std::vector<uint8_t> bytes = qvasm_pack_applet(a);
    const std::string file = tmp_.write("test.qva", std::string(bytes.begin(), bytes.end()));
    rt_copy_string(config_.applet_path, sizeof config_.applet_path, file.c_str());
    if (int32_t rc = rt_load_applet(nullptr, &config_, &applet_)) return rc;
    return rt_preload_resources(cc.state(), &config_, &applet_);
  }
  qvAsmDecl decl(int kind, int32_t id, const std::string &file) {
    qvAsmDecl d;
    d.kind = kind;
    d.id = id;
    d.name = file;
    d.value = -1;
    return d;
  }

  qvConfig config_{};
  qvApplet applet_{};
};

TEST_F(PicturePreload, SharedBrushesDecodeTheirPictureOnce) {
  qvAsmApplet a;
  qvAsmDecl bg = decl(0, 5, grid_);
  bg.bgpic.scale_width = 16;
  a.decls.push_back(bg);
  qvAsmDecl first = decl(1, 1, grid_);
  a.decls.push_back(first);
  qvAsmDecl second = decl(1, 2, grid_);
  second.load.x = 2;
  second.load.width = 3;
  a.decls.push_back(second);
  ASSERT_EQ(preload(a), 0);
  // The picture once for the background picture (another size), once for
  // the two brushes.
  EXPECT_EQ(loads(), 2);
  EXPECT_EQ(gfx_cache_count(), 0);
  qvBGPic *pic = nullptr;
  ASSERT_EQ(bgpic_get(qvObjectRef{5, nullptr}, 0, &pic), 0);
  EXPECT_EQ(pic->base->width, 16);
  ASSERT_NE(brush(1), nullptr);
  ASSERT_NE(brush(2), nullptr);
  EXPECT_EQ(brush(2)->image.width, 3);
  EXPECT_EQ(pixel(2, 0, 1), qv_timg_grid(2, 1) & 0xFFFFFF);
  EXPECT_EQ(pixel(1, 7, 5), qv_timg_grid(7, 5) & 0xFFFFFF);
}

TEST_F(PicturePreload, DeclaredTransparencyAndPaletteKeys) {
  std::string pal = timg("p.timg", {"palette", "6", "4", "3", "2"});
  qvAsmApplet a;
  qvAsmDecl bg = decl(0, 5, pal);
  bg.flags = 0x4;
  bg.bgpic.fill_style = 1;
  bg.bgpic.fill_pen = 3;
  a.decls.push_back(bg);
  qvAsmDecl keyed = decl(1, 1, grid_);
  keyed.value = static_cast<int32_t>(qv_timg_grid(0, 0) & 0xFFFFFF);
  a.decls.push_back(keyed);
  ASSERT_EQ(preload(a), 0);
  qvBGPic *pic = nullptr;
  ASSERT_EQ(bgpic_get(qvObjectRef{5, nullptr}, 0, &pic), 0);
  EXPECT_EQ(plane_at(pic->base->pixels, 2, 0), 3u);
  EXPECT_NE(brush(1)->image.mask, nullptr);
}

}  // namespace
