// Anims beside an opened display in a window of the test X server: anims
// made from text objects, anim frames as the drawing target (what the
// selection changes, what it refuses), and frames shown in the window.
#include "display/display_window_show.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "../../anim/anim_files_fixture.h"
#include "anim/anim.h"
#include "anim/anim_build.h"
#include "gfx/image/object_image.h"
#include "gfx/store/gfx_state.h"
#include "libs/brush/brush.h"
#include "libs/string/lib_string.h"
#include "libs/text/lib_text.h"
#include "media/pictures/picture_cache.h"
#include "quorvanta/error_codes.h"
#include "runtime/console.h"
#include "runtime/registry/object_attributes.h"
#include "runtime/registry/registry.h"
#include "runtime/text/charset.h"
#include "support/temp_dir.h"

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

TEST_F(AnimWindow, DrawingIntoASelectedFrameChangesThatFrameOnly) {
  qvDisplay *d = open();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(cc->call("LoadAnim", 1, gif).code, 0);
  ASSERT_EQ(cc->call("OpenAnim", 2, gif).code, 0);
  std::vector<std::vector<uint32_t>> before;
  for (int32_t k = 0; k < anim(1)->count; ++k) before.push_back(anim_rgb_of(anim(1)->frames[k].image));
  const int32_t w = anim(1)->width, h = anim(1)->height;
  ASSERT_EQ(cc->call("CreateBrush", 5, 4, 3, 0xFF00FF).code, 0);
  ASSERT_EQ(cc->call("SelectAnim", 1, 3).code, 0);
  ASSERT_EQ(cc->call("DisplayBrush", 5, 2, 1).code, 0);
  ASSERT_EQ(cc->call("EndSelect").code, 0);
  for (int32_t k = 0; k < anim(1)->count; ++k) {
    SCOPED_TRACE(k);
    std::vector<uint32_t> want = before[static_cast<size_t>(k)];
    if (k == 2)
      for (int32_t y = 1; y < 4; ++y)
        for (int32_t x = 2; x < 6; ++x) want[static_cast<size_t>(y) * w + x] = 0xFF00FF;
    EXPECT_EQ(anim_rgb_of(anim(1)->frames[k].image), want);
  }
  // What the window shows of the changed frame.
  ASSERT_EQ(cc->call("DisplayAnimFrame", 1, 10, 10, 3).code, 0);
  const std::vector<uint32_t> shown = window_pixels(d);
  EXPECT_EQ(rect_of(shown, 120, 10, 10, w, h), anim_rgb_of(anim(1)->frames[2].image));
  // A disk-based anim has no frame images to draw into.
  EXPECT_EQ(cc->call("SelectAnim", 2, 1).code, ERR_ANIMDISK);
  EXPECT_EQ(cc->call("SelectAnim", 1, 11).code, ERR_ANIMFRAME);
  EXPECT_EQ(cc->call("SelectAnim", 9, 1).code, ERR_FINDANIM);
}

TEST_F(AnimWindow, ConvertToBrushCopiesAFrameOfAnAnimInMemoryOrOnDisk) {
  ASSERT_NE(open(), nullptr);
  ASSERT_EQ(cc->call("LoadAnim", 1, gif).code, 0);
  ASSERT_EQ(cc->call("OpenAnim", 2, gif).code, 0);
  constexpr int32_t kAnim = 4;
  for (int32_t id : {1, 2}) {
    SCOPED_TRACE(id);
    ASSERT_EQ(cc->call("ConvertToBrush", kAnim, id, 10 + id, 4).code, 0);
    qvBrush *b = nullptr;
    ASSERT_EQ(brush_get({10 + id, nullptr}, 0, &b), 0);
    EXPECT_EQ(anim_rgb_of(b->image), anim_rgb_of(anim(1)->frames[3].image));
    EXPECT_EQ(cc->call("ConvertToBrush", kAnim, id, 20, 11).code, ERR_ANIMFRAME);
    EXPECT_EQ(cc->call("ConvertToBrush", kAnim, id, 20, 0).code, ERR_ANIMFRAME);
  }
  // The default frame is the first; the brush outlives the anim.
  ASSERT_EQ(cc->call("ConvertToBrush", kAnim, 2, 13).code, 0);
  ASSERT_EQ(cc->call("CloseAnim", 2).code, 0);
  qvBrush *b = nullptr;
  ASSERT_EQ(brush_get({13, nullptr}, 0, &b), 0);
  EXPECT_EQ(anim_rgb_of(b->image), anim_rgb_of(anim(1)->frames[0].image));
  EXPECT_EQ(cc->call("ConvertToBrush", kAnim, 2, 14).code, ERR_FINDANIM);
}

TEST_F(AnimWindow, PaletteCommandsWorkOnAFrameOfAnAnimInMemory) {
  ASSERT_NE(open(), nullptr);
  ASSERT_EQ(libs.add(*cc, {"palette"}), 0);
  // Three frames of one colour each, every frame with its own colour table.
  qvTempDir tmp;
  const std::string pens = tmp.file("pens.gif");
  const std::string make = "convert -size 12x10 xc:'#FF0000' xc:'#00FF00' xc:'#0000FF' '" + pens + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  ASSERT_EQ(cc->call("LoadAnim", 1, pens, qvCallTable{{"loadpalette", true}}).code, 0);
  ASSERT_EQ(cc->call("OpenAnim", 2, pens, qvCallTable{{"loadpalette", true}}).code, 0);
  qvAnimFrame &f = anim(1)->frames[0];
  ASSERT_NE(f.image.pixels, nullptr);
  const qvCallTable frame1{{"type", ANIM_TYPE}, {"id", 1}, {"frame", 1}};
  const int32_t pen = static_cast<int32_t>(cc->call("ReadPen", 1, 1, frame1).num(0));
  ASSERT_GE(pen, 0);
  EXPECT_EQ(cc->call("GetPen", pen, frame1).num(0), 0xFF0000);
  ASSERT_EQ(cc->call("SetPen", pen, 0x123456, frame1).code, 0);
  EXPECT_EQ(f.image.palette[pen], 0x123456u);
  EXPECT_NE(anim(1)->frames[1].image.palette[pen], 0x123456u);  // each frame keeps its own colours
  // Pixels too, and the depth: the frame's record and its image agree.
  ASSERT_EQ(cc->call("WritePen", 0, 0, 1, frame1).code, 0);
  EXPECT_EQ(cc->call("ReadPen", 0, 0, frame1).num(0), 1);
  ASSERT_EQ(cc->call("SetTransparentPen", 1, frame1).code, 0);
  EXPECT_EQ(f.transparent, 1);
  EXPECT_EQ(cc->call("GetAttribute", ANIM_TYPE, 1, ATTR_TRANSPARENTPEN, 1).num(0), 1);
  ASSERT_EQ(cc->call("SetDepth", 2, frame1).code, 0);
  EXPECT_EQ(f.depth, 2);
  EXPECT_EQ(f.image.depth, 2);
  EXPECT_EQ(cc->call("GetAttribute", ANIM_TYPE, 1, ATTR_DEPTH, 1).num(0), 2);
  EXPECT_EQ(cc->call("GetPen", 4, frame1).code, ERR_PENRANGE);
  // ExtractPalette takes the frame's colours, depth and pen.
  ASSERT_EQ(cc->call("ExtractPalette", 9, ANIM_TYPE, 1, 1).code, 0);
  EXPECT_EQ(cc->call("GetPalettePen", 9, pen).code, 0);
  // Refused: frames out of range, a disk-based anim (no frame images of
  // its own), the drawing target, a missing anim.
  EXPECT_EQ(cc->call("GetPen", 0, qvCallTable{{"type", ANIM_TYPE}, {"id", 1}, {"frame", 4}}).code, ERR_ANIMFRAME);
  EXPECT_EQ(cc->call("GetPen", 0, qvCallTable{{"type", ANIM_TYPE}, {"id", 2}}).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc->call("ExtractPalette", 9, ANIM_TYPE, 1, 4).code, ERR_ANIMFRAME);
  EXPECT_EQ(cc->call("GetPen", 0, qvCallTable{{"type", ANIM_TYPE}, {"id", 3}}).code, ERR_FINDANIM);
  ASSERT_EQ(cc->call("SelectAnim", 1, 2).code, 0);
  EXPECT_EQ(cc->call("SetPen", 0, 0, frame1).code, ERR_MODIFYAANIM);
  ASSERT_EQ(cc->call("EndSelect").code, 0);
  // An anim of true-colour frames has no palette.
  ASSERT_EQ(cc->call("LoadAnim", 3, gif).code, 0);
  EXPECT_EQ(cc->call("GetPen", 0, qvCallTable{{"type", ANIM_TYPE}, {"id", 3}}).code, ERR_NEEDPALETTEIMAGE);
}

// A GIF whose delta frames bring colour tables of their own (ImageMagick's
// optimised frames: 1- and 2-bit local tables over a 3-bit global one),
// loaded with its palette: every frame shows what the true-colour load
// shows, and the largest pen it holds takes the palette commands.
TEST_F(AnimWindow, PaletteFramesOfADeltaGifWithTablesOfItsOwnShowTheirColours) {
  ASSERT_NE(open(), nullptr);
  ASSERT_EQ(libs.add(*cc, {"palette"}), 0);
  const std::string gif = anim_fixture("local_delta.gif");
  ASSERT_EQ(cc->call("LoadAnim", 1, gif, qvCallTable{{"loadpalette", true}}).code, 0);
  ASSERT_EQ(cc->call("LoadAnim", 2, gif).code, 0);
  ASSERT_EQ(anim(1)->count, 4);
  for (int32_t k = 0; k < anim(1)->count; ++k) {
    SCOPED_TRACE(k);
    const qvAnimFrame &f = anim(1)->frames[k];
    ASSERT_NE(f.image.pixels, nullptr);
    EXPECT_EQ(anim_rgb_of(f.image), anim_rgb_of(anim(2)->frames[k].image));
    int32_t top = 0;
    {
      qvScopedLock lock(f.image.pixels, 0);
      const auto *pens = static_cast<const uint8_t *>(lock.lock.pixels);
      for (int32_t y = 0; y < f.image.height; ++y)
        for (int32_t x = 0; x < f.image.width; ++x)
          top = std::max<int32_t>(top, pens[static_cast<size_t>(y) * lock.lock.pitch + x]);
    }
    const qvCallResult pen = cc->call("GetPen", top, qvCallTable{{"type", ANIM_TYPE}, {"id", 1}, {"frame", k + 1}});
    ASSERT_EQ(pen.code, 0) << "pen " << top << " depth " << f.depth;
    EXPECT_EQ(pen.num(0), f.image.palette[top]);
  }
}

// A PNG strip cut into frames while the resources preload: the first load
// keeps the picture in the cache, the second takes it from there (the file
// is gone by then). Once the preload is over neither option acts.
TEST_F(AnimWindow, TheCacheOptionsShareOnePictureWhileResourcesPreload) {
  const std::string strip = anim_fixture("noise.png");
  qvTempDir tmp;
  const std::string copy = tmp.file("strip.png");
  ASSERT_EQ(std::system(("cp '" + strip + "' '" + copy + "'").c_str()), 0);
  const qvCallTable grid{{"width", 20}, {"height", 16}, {"frames", 5}, {"fpr", 2}};
  auto with = [&](std::initializer_list<std::pair<const char *, qvCallValue>> extra) {
    qvCallTable t = grid;
    for (const auto &e : extra) t.entries.push_back({qvCallValue(e.first), e.second});
    return t;
  };
  rt_set_attr(cc->state(), RT_ATTR_PRELOAD, 1);
  ASSERT_EQ(cc->call("LoadAnim", 1, copy, with({{"cache", "Strip"}})).code, 0);
  EXPECT_EQ(gfx_cache_count(), 1);
  std::remove(copy.c_str());
  ASSERT_EQ(cc->call("LoadAnim", 2, copy, with({{"cachedload", "STRIP"}})).code, 0);
  EXPECT_EQ(cc->call("LoadAnim", 3, copy, with({{"cachedload", "other"}})).code, ERR_CACHEERROR);
  rt_set_attr(cc->state(), RT_ATTR_PRELOAD, 0);
  ASSERT_NE(open(), nullptr);  // materialises the deferred frames
  ASSERT_EQ(anim_materialize_frames(), 0);
  ASSERT_EQ(anim(2)->count, 5);
  for (int32_t k = 0; k < 5; ++k)
    EXPECT_EQ(anim_rgb_of(anim(2)->frames[k].image), anim_rgb_of(anim(1)->frames[k].image)) << k;
  gfx_cache_free_all();
  // After the preload: no entry is made, and the file is read.
  ASSERT_EQ(cc->call("LoadAnim", 4, strip, with({{"cache", "late"}})).code, 0);
  EXPECT_EQ(gfx_cache_count(), 0);
  EXPECT_EQ(cc->call("LoadAnim", 5, copy, with({{"cachedload", "late"}})).code, ERR_READFILE);
}

// Anims the resources preload keep raw pixels until a display opens; a
// script may scale them before that (its display declared hidden). Once
// the display opens every frame is what the same anim loaded and scaled
// with a display open shows: from a reader (GIF) and cut from a picture.
TEST_F(AnimWindow, AnAnimScaledBeforeTheFirstDisplayOpensKeepsItsPreloadedFrames) {
  const qvCallTable strip{{"width", 20}, {"height", 16}, {"frames", 5}, {"fpr", 2}};
  struct Row {
    const char *what;
    std::string file;
    qvCallValue options;
  } rows[] = {
      {"GIF", gif, qvCallTable{}},
      {"strip of a picture", anim_fixture("noise.png"), strip},
  };
  rt_set_attr(cc->state(), RT_ATTR_PRELOAD, 1);
  for (int32_t k = 0; k < 2; ++k)
    ASSERT_EQ(cc->call("LoadAnim", k + 1, rows[k].file, rows[k].options).code, 0) << rows[k].what;
  rt_set_attr(cc->state(), RT_ATTR_PRELOAD, 0);
  for (int32_t k = 0; k < 2; ++k) {
    ASSERT_NE(anim(k + 1)->frames[0].deferred, nullptr) << rows[k].what;
    // Larger than before, so that bitmaps of the new size made from the
    // old pixels would read past them.
    ASSERT_EQ(cc->call("ScaleAnim", k + 1, anim(k + 1)->width * 2, anim(k + 1)->height * 3 / 2).code, 0);
  }
  ASSERT_NE(open(), nullptr);  // materialises the deferred frames
  ASSERT_EQ(anim_materialize_frames(), 0);
  for (int32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(rows[k].what);
    const int32_t id = k + 11;
    ASSERT_EQ(cc->call("LoadAnim", id, rows[k].file, rows[k].options).code, 0);
    ASSERT_EQ(cc->call("ScaleAnim", id, anim(id)->width * 2, anim(id)->height * 3 / 2).code, 0);
    qvAnim *early = anim(k + 1), *late = anim(id);
    ASSERT_EQ(early->width, late->width);
    ASSERT_EQ(early->height, late->height);
    ASSERT_EQ(early->count, late->count);
    for (int32_t f = 0; f < early->count; ++f) {
      const qvAnimFrame &a = early->frames[f], &b = late->frames[f];
      EXPECT_EQ(a.deferred, nullptr) << f;
      EXPECT_EQ(a.image.width, late->width) << f;
      EXPECT_EQ(anim_rgb_of(a.image), anim_rgb_of(b.image)) << f;
      EXPECT_EQ(a.image.mask != nullptr, b.image.mask != nullptr) << f;
    }
  }
}

// Every pixel as 0xAARRGGBB, the alpha channel's value on top (0xFF
// without one).
std::vector<uint32_t> argb_of(const qvImage &image) {
  uint32_t *values = nullptr;
  EXPECT_EQ(img_read_argb(image, 0, 0, image.width, image.height, nullptr, &values), 0);
  if (values == nullptr) return {};
  std::vector<uint32_t> out(values, values + static_cast<size_t>(image.width) * image.height);
  std::free(values);
  if (image.alpha == nullptr)
    for (uint32_t &v : out) v |= 0xFF000000u;
  return out;
}

// Anims the resources preload keep raw pixels until a display opens: a
// copy made before that, and a strip cut from a picture with its alpha
// channel, show once the display is open what the same loads made with a
// display open show: from a reader (GIF) and cut from an RGBA picture.
TEST_F(AnimWindow, PreloadedAnimsAndTheirCopiesKeepFramesAndAlphaOnceTheDisplayOpens) {
  const qvCallTable strip{{"width", 6}, {"height", 7}, {"frames", 2}, {"loadalpha", 1}};
  struct Row {
    const char *what;
    std::string file;
    qvCallValue options;
  } rows[] = {
      {"GIF", gif, qvCallTable{}},
      {"strip of an RGBA picture", anim_fixture("rgba8.png"), strip},
  };
  rt_set_attr(cc->state(), RT_ATTR_PRELOAD, 1);
  for (int32_t k = 0; k < 2; ++k) {
    ASSERT_EQ(cc->call("LoadAnim", k + 1, rows[k].file, rows[k].options).code, 0) << rows[k].what;
    ASSERT_NE(anim(k + 1)->frames[0].deferred, nullptr) << rows[k].what;
    ASSERT_EQ(cc->call("CopyAnim", k + 1, k + 21).code, 0) << rows[k].what;
  }
  rt_set_attr(cc->state(), RT_ATTR_PRELOAD, 0);
  ASSERT_NE(open(), nullptr);  // materialises the deferred frames
  ASSERT_EQ(anim_materialize_frames(), 0);
  for (int32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(rows[k].what);
    ASSERT_EQ(cc->call("LoadAnim", k + 11, rows[k].file, rows[k].options).code, 0);
    const qvAnim *late = anim(k + 11);
    for (const int32_t id : {k + 1, k + 21}) {
      SCOPED_TRACE(id);
      const qvAnim *early = anim(id);
      ASSERT_EQ(early->count, late->count);
      for (int32_t f = 0; f < early->count; ++f) {
        const qvAnimFrame &a = early->frames[f], &b = late->frames[f];
        EXPECT_EQ(a.deferred, nullptr) << f;
        ASSERT_EQ(a.image.width, b.image.width) << f;
        ASSERT_EQ(a.image.alpha != nullptr, b.image.alpha != nullptr) << f;
        EXPECT_EQ(a.depth, b.depth) << f;
        EXPECT_EQ(argb_of(a.image), argb_of(b.image)) << f;
      }
    }
  }
  ASSERT_NE(anim(12)->frames[1].image.alpha, nullptr);  // the picture's alpha is there to keep
}

TEST_F(AnimWindow, ALoudLoadSaysWhatItLoads) {
  rt_console_set_quiet(0);
  testing::internal::CaptureStdout();
  const qvCallResult r = cc->call("LoadAnim", 1, gif);
  const std::string said = testing::internal::GetCapturedStdout();
  rt_console_set_quiet(1);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(said, "Loading animation anim_local.gif...done\n");
}

}  // namespace
