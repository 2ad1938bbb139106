// LoadBrush through the test loader plugin on TIMG files: the option rules,
// the sub-rectangle, scaling, vector and palette pictures, and brushes made
// from the picture cache (whose entry must survive the brush: ASan).
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "brush_file_fixture.h"
#include "gfx/kernels/blit.h"
#include "libs/brush/brush_commands.h"
#include "libs/brush/brush_load.h"
#include "media/pictures/picture_cache.h"
#include "media/pictures/picture_load.h"
#include "plugins/image_source.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "support/temp_dir.h"
#include "support/timg_fixture.h"

namespace {

using namespace brush_files;

TEST_F(BrushFiles, LoadBrushOptionRules) {
  struct Row {
    qvCallTable options;
    int32_t code;
  } rows[] = {
      {{{"loadalpha", 1}, {"loadpalette", 1}}, ERR_WRONGUSAGE},
      {{{"loadalpha", 1}, {"loadtransparency", 1}}, ERR_WRONGUSAGE},
      {{{"loadalpha", 1}, {"transparency", 0xFF0000}}, ERR_MASKNALPHA},
      {{{"globalalpha", 128}, {"transparency", 0xFF0000}}, ERR_MASKNALPHA},
      {{{"transparency", 0xFF0000}, {"loadpalette", 1}}, ERR_WRONGUSAGE},
      {{{"transparentpen", 3}}, ERR_WRONGUSAGE},
      {{{"loadtransparency", 1}, {"transparency", 0xFF0000}}, ERR_WRONGUSAGE},
      {{{"loadpalette", 1}, {"globalalpha", 9}}, ERR_WRONGUSAGE},
      {{{"x", 8}}, ERR_COORDSRANGE},
      {{{"y", 6}}, ERR_COORDSRANGE},
      {{{"x", -1}}, ERR_NEGCOORDS},
  };
  for (const Row &r : rows) EXPECT_EQ(cc.call("LoadBrush", 1, grid_, r.options).code, r.code);
  EXPECT_EQ(brush(1), nullptr);
  qvCallResult missing = cc.call("LoadBrush", 1, tmp_.file("x.timg"));
  EXPECT_EQ(missing.code, ERR_READFILE);
  EXPECT_EQ(std::string(rt_error_args().name), tmp_.file("x.timg"));
}

TEST_F(BrushFiles, LoadBrushWholePictureAndSubRectangle) {
  ASSERT_EQ(cc.call("LoadBrush", 1, grid_).code, 0);
  qvBrush *b = brush(1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->image.width, 8);
  EXPECT_EQ(b->image.height, 6);
  EXPECT_EQ(b->image.depth, 24);
  EXPECT_EQ(b->transparent, BRUSH_NO_TRANSPARENT);
  EXPECT_STREQ(b->loader, "timg");
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 8; x++) EXPECT_EQ(pixel(1, x, y), qv_timg_grid(x, y) & 0xFFFFFF);

  // A width beyond the picture is clipped.
  ASSERT_EQ(cc.call("LoadBrush", 2, grid_, qvCallTable{{"x", 5}, {"y", 2}, {"width", 100}, {"height", 2}}).code, 0);
  EXPECT_EQ(brush(2)->image.width, 3);
  EXPECT_EQ(brush(2)->image.height, 2);
  EXPECT_EQ(pixel(2, 0, 0), qv_timg_grid(5, 2) & 0xFFFFFF);
  EXPECT_EQ(pixel(2, 2, 1), qv_timg_grid(7, 3) & 0xFFFFFF);

  // The Nil form answers the handle.
  qvCallResult r = cc.call("LoadBrush", nil, grid_);
  ASSERT_EQ(r.code, 0);
  EXPECT_NE(r.pointer(0), nullptr);
}

// A whole picture that nothing else holds becomes the brush's bitmap
// without a copy; each load has pixels of its own, drawing into one leaves
// the other alone, and freeing the brush gives the picture back to the
// plugin (LeakSanitizer). A width the bitmap rows do not match, a
// transparent colour or a sub-rectangle take a copy.
TEST_F(BrushFiles, LoadBrushTakesOverAWholePictureItAloneHolds) {
  std::string odd = timg("odd.timg", {"argb", "7", "2", "grid"});
  ASSERT_EQ(cc.call("LoadBrush", 1, grid_).code, 0);
  ASSERT_EQ(cc.call("LoadBrush", 2, grid_).code, 0);
  ASSERT_EQ(cc.call("LoadBrush", 3, odd).code, 0);
  ASSERT_EQ(cc.call("LoadBrush", 4, grid_, 0x010203).code, 0);
  ASSERT_EQ(cc.call("LoadBrush", 5, grid_, qvCallTable{{"width", 4}}).code, 0);
  EXPECT_NE(brush(1)->image.rgb->give_back, nullptr);
  EXPECT_NE(brush(2)->image.rgb->give_back, nullptr);
  for (int id : {3, 4, 5}) EXPECT_EQ(brush(id)->image.rgb->give_back, nullptr) << id;
  bmp_fill_rect(brush(1)->image.rgb, 2, 1, 3, 2, 0x00ABCDEF);
  EXPECT_EQ(pixel(1, 3, 2), 0xABCDEFu);
  EXPECT_EQ(pixel(2, 3, 2), qv_timg_grid(3, 2) & 0xFFFFFF);
  EXPECT_EQ(pixel(3, 6, 1), qv_timg_grid(6, 1) & 0xFFFFFF);
  EXPECT_EQ(cc.call("FreeBrush", 1).code, 0);
  EXPECT_EQ(pixel(2, 7, 5), qv_timg_grid(7, 5) & 0xFFFFFF);
}

TEST_F(BrushFiles, LoadBrushTransparentColourForms) {
  const uint32_t key = qv_timg_grid(2, 1) & 0xFFFFFF;
  ASSERT_EQ(cc.call("LoadBrush", 1, grid_, key).code, 0);
  EXPECT_EQ(brush(1)->image.depth, 32);
  ASSERT_NE(brush(1)->image.mask, nullptr);
  EXPECT_EQ(brush(1)->transparent, key);
  // Four arguments: the third and fourth are not read.
  ASSERT_EQ(cc.call("LoadBrush", 2, grid_, key, 7).code, 0);
  EXPECT_EQ(brush(2)->image.mask, nullptr);
  EXPECT_EQ(brush(2)->transparent, BRUSH_NO_TRANSPARENT);
  ASSERT_EQ(cc.call("LoadBrush", 3, grid_, key, 0, 1).code, 0);
  EXPECT_NE(brush(3)->image.mask, nullptr);
}

TEST_F(BrushFiles, LoadBrushScalingAndAlpha) {
  ASSERT_EQ(cc.call("LoadBrush", 1, grid_, qvCallTable{{"scalewidth", "50%"}}).code, 0);
  EXPECT_EQ(brush(1)->image.width, 4);
  EXPECT_EQ(brush(1)->image.height, 6);
  ASSERT_EQ(cc.call("LoadBrush", 2, grid_, qvCallTable{{"scalewidth", 16}, {"scaleheight", "200%"}}).code, 0);
  EXPECT_EQ(brush(2)->image.width, 16);
  EXPECT_EQ(brush(2)->image.height, 12);

  EXPECT_EQ(cc.call("LoadBrush", 3, grid_, qvCallTable{{"loadalpha", 1}}).code, ERR_NOALPHA);
  std::string alpha = timg("alpha.timg", {"argb", "8", "2", "alpha"});
  ASSERT_EQ(cc.call("LoadBrush", 3, alpha, qvCallTable{{"loadalpha", 1}, {"x", 7}}).code, 0);
  ASSERT_NE(brush(3)->image.alpha, nullptr);
  EXPECT_EQ(brush(3)->image.depth, 32);
  EXPECT_EQ(plane_at(brush(3)->image.alpha, 0, 0), 255u);
  ASSERT_EQ(cc.call("LoadBrush", 4, grid_, qvCallTable{{"globalalpha", 51}}).code, 0);
  ASSERT_NE(brush(4)->image.alpha, nullptr);
  EXPECT_EQ(plane_at(brush(4)->image.alpha, 3, 3), 51u);
}

TEST_F(BrushFiles, LoadBrushVectorPictures) {
  std::string vec = timg("v.timg", {"vector", "10", "8", "FFFF0000", "FF0000FF"});
  EXPECT_EQ(cc.call("LoadBrush", 1, vec, qvCallTable{{"x", 1}}).code, ERR_BRUSHTYPE);
  EXPECT_EQ(cc.call("LoadBrush", 1, vec, qvCallTable{{"width", 5}}).code, ERR_BRUSHTYPE);
  ASSERT_EQ(cc.call("LoadBrush", 1, vec, qvCallTable{{"scalewidth", 20}, {"scaleheight", 16}}).code, 0);
  qvBrush *b = brush(1);
  EXPECT_EQ(b->image_type, IMAGETYPE_VECTOR);
  EXPECT_EQ(b->scaled_vector, 1);
  ASSERT_NE(b->source, nullptr);
  EXPECT_EQ(b->image.width, 20);
  EXPECT_EQ(pixel(1, 1, 1), 0x0000FFu);
  EXPECT_EQ(pixel(1, 0, 1), 0xFF0000u);
}

// A loader's vector picture redrawn by a brush change: the loader keeps
// its array (the next transform replaces it, FreeImage frees the last),
// so what the brush is drawn from must be a copy of it. The second change
// makes the loader let go of the array the first one drew.
TEST_F(BrushFiles, LoaderVectorBrushesRedrawnByChangesKeepTheLoadersArray) {
  std::string vec = timg("v.timg", {"vector", "10", "8", "FFFF0000", "FF0000FF"});
  struct Case {
    const char *name;
    std::vector<qvCallValue> args;
    int32_t width, height;  // after the second change
  };
  const Case cases[] = {
      {"ScaleBrush", {1, 20, 16}, 30, 24},
      {"RotateBrush", {1, 90}, 10, 8},
      {"TransformBrush", {1, 2, 0, 0, 3}, 40, 72},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(cc.call("LoadBrush", 1, vec).code, 0);
    ASSERT_EQ(brush(1)->image_type, IMAGETYPE_VECTOR);
    ASSERT_EQ(cc.call_values(c.name, c.args).code, 0);
    std::vector<qvCallValue> again = c.args;
    if (again.size() == 3) again = {1, 30, 24};
    ASSERT_EQ(cc.call_values(c.name, again).code, 0);
    ASSERT_EQ(brush(1)->image.width, c.width);
    ASSERT_EQ(brush(1)->image.height, c.height);
    // Drawn anew at the size: a one-pixel frame around the inside colour.
    EXPECT_EQ(pixel(1, 0, 0), 0xFF0000u);
    EXPECT_EQ(pixel(1, c.width - 1, c.height - 1), 0xFF0000u);
    EXPECT_EQ(pixel(1, 1, 1), 0x0000FFu);
    EXPECT_EQ(pixel(1, c.width - 2, c.height - 2), 0x0000FFu);
    ASSERT_EQ(cc.call("FreeBrush", 1).code, 0);
  }
}

// While resources preload, a vector picture's cache entry shares its
// source with the brush loaded first. Redrawing that brush at other sizes
// makes the loader replace its array; a brush taken from the cache then
// still gets the picture as it was loaded.
TEST_F(BrushFiles, ABrushFromTheCacheAfterAVectorBrushWasRedrawnGetsThePictureAsLoaded) {
  std::string vec = timg("v.timg", {"vector", "10", "8", "FFFF0000", "FF0000FF"});
  rt_set_attr(cc.state(), RT_ATTR_PRELOAD, 1);
  ASSERT_EQ(cc.call("LoadBrush", 1, vec, qvCallTable{{"cache", "vec"}}).code, 0);
  ASSERT_EQ(brush(1)->image_type, IMAGETYPE_VECTOR);
  ASSERT_EQ(cc.call("ScaleBrush", 1, 20, 16).code, 0);
  ASSERT_EQ(cc.call("ScaleBrush", 1, 4, 3).code, 0);
  ASSERT_EQ(cc.call("LoadBrush", 2, vec, qvCallTable{{"cachedload", "vec"}}).code, 0);
  rt_set_attr(cc.state(), RT_ATTR_PRELOAD, 0);
  EXPECT_EQ(loads(), 1);
  ASSERT_EQ(brush(2)->image.width, 10);
  ASSERT_EQ(brush(2)->image.height, 8);
  EXPECT_EQ(pixel(2, 0, 0), 0xFF0000u);
  EXPECT_EQ(pixel(2, 9, 7), 0xFF0000u);
  EXPECT_EQ(pixel(2, 1, 1), 0x0000FFu);
  EXPECT_EQ(pixel(2, 8, 6), 0x0000FFu);
  gfx_cache_free_all();
}

TEST_F(BrushFiles, LoadBrushPalettePictures) {
  std::string pal = timg("p.timg", {"palette", "6", "4", "3", "2"});
  ASSERT_EQ(cc.call("LoadBrush", 1, pal, qvCallTable{{"loadpalette", 1}, {"x", 1}}).code, 0);
  qvBrush *b = brush(1);
  ASSERT_NE(b->image.pixels, nullptr);
  EXPECT_EQ(b->image.depth, 3);
  EXPECT_EQ(b->transparent, 2u);
  EXPECT_EQ(b->image.width, 5);
  ASSERT_NE(b->image.palette, nullptr);
  EXPECT_EQ(b->image.palette[4], qv_timg_palette(4));
  EXPECT_EQ(plane_at(b->image.pixels, 0, 1), static_cast<uint32_t>(qv_timg_pen(1, 1, 3)));
  qvCallResult truecolour = cc.call("LoadBrush", 2, grid_, qvCallTable{{"loadpalette", 1}});
  EXPECT_EQ(truecolour.code, ERR_NOPALETTE);
  EXPECT_EQ(std::string(rt_error_args().name), grid_);
}

TEST_F(BrushFiles, LoadBrushCacheDuringThePreloadSurvivesTheBrushes) {
  std::string alpha = timg("alpha.timg", {"argb", "8", "2", "alpha"});
  rt_set_attr(cc.state(), RT_ATTR_PRELOAD, 1);
  ASSERT_EQ(cc.call("LoadBrush", 1, alpha, qvCallTable{{"cache", "Pic"}, {"cachealpha", 1}}).code, 0);
  EXPECT_EQ(brush(1)->image.alpha, nullptr);  // the cache keeps it
  ASSERT_EQ(cc.call("LoadBrush", 2, alpha, qvCallTable{{"cachedload", "PIC"}, {"loadalpha", 1}}).code, 0);
  ASSERT_EQ(cc.call("LoadBrush", 3, alpha, qvCallTable{{"cachedload", "pic"}, {"loadalpha", 1}}).code, 0);
  EXPECT_EQ(loads(), 1);
  ASSERT_NE(brush(2)->image.alpha, nullptr);
  EXPECT_EQ(cc.call("FreeBrush", 2).code, 0);
  EXPECT_EQ(cc.call("FreeBrush", 3).code, 0);
  qvCachedPicture entry{};
  ASSERT_EQ(gfx_cache_lookup("pic", true, false, &entry), 0);
  EXPECT_EQ(plugin_image_pixels(entry.source)[1] >> 24, 36u);
  plugin_image_release(entry.source);
  img_free(&entry.image);
  EXPECT_EQ(cc.call("LoadBrush", 4, alpha, qvCallTable{{"cachedload", "other"}}).code, ERR_CACHEERROR);
}

// A TSAV file the test saver wrote: its header words and its pixels.
struct Saved {
  uint32_t width = 0, height = 0, flags = 0, colours = 0, pen = 0, quality = 0;
  std::vector<uint32_t> argb;
};
Saved read_saved(const std::string &path) {
  std::string bytes = qv_read_file(path);
  Saved s;
  if (bytes.size() < 28 || bytes.compare(0, 4, "TSAV") != 0) return s;
  uint32_t words[6];
  std::memcpy(words, bytes.data() + 4, sizeof words);
  s.width = words[0];
  s.height = words[1];
  s.flags = words[2];
  s.colours = words[3];
  s.pen = words[4];
  s.quality = words[5];
  s.argb.resize((bytes.size() - 28) / 4);
  std::memcpy(s.argb.data(), bytes.data() + 28, s.argb.size() * 4);
  return s;
}

TEST_F(BrushFiles, SaveBrushThroughASaverPlugin) {
  qvPluginNode *node = nullptr;
  ASSERT_EQ(plugin_load((std::string(QV_TEST_PLUGIN_DIR) + "/tsave.qvp").c_str(), 0, &node), 0);
  ASSERT_EQ(plugin_activate(cc.state(), node), 0);
  ASSERT_EQ(cc.call("LoadBrush", 1, grid_).code, 0);
  const std::string out = tmp_.file("out.tsav");
  EXPECT_EQ(cc.call("SaveBrush", 1, out, qvCallTable{{"depth", 9}}).code, ERR_DEPTHRANGE);
  EXPECT_EQ(cc.call("SaveBrush", 1, out, -1, 8).code, ERR_UNKNOWNIMGOUT);
  EXPECT_EQ(cc.call("SaveBrush", 99, out, -1, 7).code, ERR_FINDBRUSH);
  // A plain number after the format is the quality, even 9.
  ASSERT_EQ(cc.call("SaveBrush", 1, out, -1, 7, 9).code, 0);
  Saved s = read_saved(out);
  EXPECT_EQ(s.width, 8u);
  EXPECT_EQ(s.height, 6u);
  EXPECT_EQ(s.flags, 0u);
  EXPECT_EQ(s.quality, 9u);
  ASSERT_EQ(s.argb.size(), 48u);
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 8; x++) EXPECT_EQ(s.argb[y * 8 + x], qv_timg_grid(x, y)) << x << "," << y;

  // The alpha channel reaches the saver as the top bytes.
  std::string alpha = timg("alpha.timg", {"argb", "8", "2", "alpha"});
  ASSERT_EQ(cc.call("LoadBrush", 2, alpha, qvCallTable{{"loadalpha", 1}}).code, 0);
  ASSERT_EQ(cc.call("SaveBrush", 2, out, qvCallTable{{"format", 7}}).code, 0);
  s = read_saved(out);
  EXPECT_EQ(s.flags, QV_IMAGESAVE_ALPHA);
  EXPECT_EQ(s.quality, 90u);
  ASSERT_EQ(s.argb.size(), 16u);
  EXPECT_EQ(s.argb[0] >> 24, 0u);
  EXPECT_EQ(s.argb[9] >> 24, 36u);
  EXPECT_EQ(s.argb[9] & 0xFFFFFF, qv_timg_grid(1, 1) & 0xFFFFFF);
}

}  // namespace
