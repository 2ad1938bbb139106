// Anims shown by layers in a display window under the test X server: the
// frame a layer shows, read back from the server, for anims in memory and
// decoded from the file; copy-on-write and detaching under a layer; and
// how often a composition decodes the frames of a disk-based anim; the anim
// test plugin's vector anims scaled under a layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "../anim/anim_files_fixture.h"
#include "../anim/testplugins/tanim_format.h"
#include "../display/display_window_fixture.h"
#include "anim/anim.h"
#include "anim/anim_build.h"
#include "anim/anim_reader.h"
#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/window/display_object.h"
#include "gfx/kernels/blit.h"
#include "libs/graphics/show_object.h"
#include "plugins/plugins.h"
#include "quorvanta/error_codes.h"
#include "support/temp_dir.h"
#include "vm/vm_api.h"

namespace {

class AnimLayers : public qvDisplayWindowTest {
 protected:
  void SetUp() override {
    qvDisplayWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(libs.add(cc, {"graphics", "system", "layers"}), 0);
    // What the anim library registers when it enters the program.
    ASSERT_EQ(rt_register_object_list(anim_list_head()), 0);
    ASSERT_EQ(rt_register_object_image(DISPOBJ_ANIM, anim_object_image, ERR_FINDANIM), 0);
    layer_set_collector(LAYER_COLLECT_ANIMS, anim_collect_detached);
    lock_server_input();
    const std::string name = unique_title("qv-anim-layers");
    ASSERT_EQ(create(1, qvCallTable{{"title", name.c_str()},
                                    {"width", 200},
                                    {"height", 200},
                                    {"color", 0},
                                    {"layers", 1},
                                    {"x", 640},
                                    {"y", 544}}),
              0);
    ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
    ASSERT_TRUE(pump_until([&] { return (window_ = find_window(name.c_str())) != 0; }));
    ASSERT_TRUE(pump_until([&] { return attributes(window_).map_state == IsViewable; }));
    ASSERT_TRUE(pump_until([&] { return pixel_at(window_, 5, 5) == 0; }));
  }
  void TearDown() override {
    if (started) {
      layer_free_all(cc.state(), disp_globals().output, true, true);
      anim_shutdown(cc.state());
      layer_set_collector(LAYER_COLLECT_ANIMS, nullptr);
    }
    qvDisplayWindowTest::TearDown();
  }

  // Anim `id` of the GIF, in memory or disk-based, made by the builder.
  qvAnim *load(int32_t id, const std::string &file, bool disk) {
    qvAnimBuildSpec spec = anim_file_spec(id, file.c_str(), disk);
    EXPECT_EQ(anim_build(cc.state(), spec), 0);
    qvAnim *anim = nullptr;
    EXPECT_EQ(anim_get(cc.state(), {id, nullptr}, &anim, 0), 0);
    return anim;
  }

  // The reader's frame, as every anim shows it.
  std::vector<uint32_t> frame_of(qvAnim *anim, int32_t index) {
    qvImage image{};
    EXPECT_EQ(anim_get_frame(cc.state(), anim, index, true, false, &image, nullptr, nullptr, nullptr), 0);
    std::vector<uint32_t> out = anim_rgb_of(image);
    img_free(&image);
    return out;
  }

  // What the server holds in a rectangle of the window.
  std::vector<uint32_t> window_rect(int x, int y, int width, int height) {
    pump(4);
    std::vector<uint32_t> out;
    XImage *image = XGetImage(inspector_, window_, x, y, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    for (int row = 0; row < height; ++row)
      for (int col = 0; col < width; ++col) out.push_back(XGetPixel(image, col, row) & 0xFFFFFFu);
    XDestroyImage(image);
    return out;
  }

  static qvLayer *top_layer() { return layer_get_nth(disp_globals().output, layer_count(disp_globals().output)); }

  Window window_ = 0;
};

TEST_F(AnimLayers, AFrameShownWithLayersOnIsALayerShowingThatFrameByReference) {
  qvAnim *anim = load(1, anim_fixture("anim_local.gif"), false);
  ASSERT_NE(anim, nullptr);
  const int32_t w = anim->width, h = anim->height;
  const std::vector<uint32_t> frame2 = frame_of(anim, 2);
  ASSERT_EQ(anim_display_frame({1, nullptr}, 10, 20, 2), 0);
  ASSERT_EQ(layer_count(disp_globals().output), 1);
  qvLayer *layer = top_layer();
  EXPECT_EQ(layer->type, LAYER_ANIM);
  EXPECT_EQ(layer->base->partx, 2);
  EXPECT_TRUE(img_is_empty(layer->base->image));  // nothing copied
  ASSERT_EQ(window_rect(10, 20, w, h), frame2);
  EXPECT_EQ(anim_display_frame({1, nullptr}, 0, 0, anim->count), ERR_ANIMFRAME);
  EXPECT_EQ(anim_display_frame({9, nullptr}, 0, 0, 0), ERR_FINDANIM);

  // Changing the anim gives the layer a copy of the old frames first.
  ASSERT_EQ(anim_modify_frames(cc.state(), {1, nullptr}, 2, 1, false), 0);  // two blank frames in front
  ASSERT_EQ(anim_get(cc.state(), {1, nullptr}, &anim, 0), 0);
  EXPECT_NE(layer->object.handle, nullptr);  // the layer shows the copy
  ASSERT_EQ(layer_refresh_rect(cc.state(), 0, 0, 200, 200), 0);
  EXPECT_EQ(window_rect(10, 20, w, h), frame2);

  // Freed under a layer: gone for the script at once, freed with the layer.
  ASSERT_EQ(anim_display_frame({1, nullptr}, 100, 100, 4), 0);
  qvLayer *second = top_layer();
  ASSERT_EQ(anim_free_by_id(cc.state(), {1, nullptr}, true), 0);
  qvAnim *gone = nullptr;
  EXPECT_EQ(anim_get(cc.state(), {1, nullptr}, &gone, 0), ERR_FINDANIM);
  ASSERT_NE(load(1, anim_fixture("anim_local.gif"), false), nullptr);  // the id is free again
  EXPECT_EQ(window_rect(100, 100, w, h), frame2);                      // frame 4 now was frame 2 before
  ASSERT_EQ(layer_remove(cc.state(), second, false, nullptr, nullptr, false), 0);
  int detached = 0;
  for (qvAnim &a : rt_objects(anim_first())) detached += a.detached;
  EXPECT_EQ(detached, 1);  // the first layer's copy
  ASSERT_EQ(layer_remove(cc.state(), layer, false, nullptr, nullptr, false), 0);
  detached = 0;
  for (qvAnim &a : rt_objects(anim_first())) detached += a.detached;
  EXPECT_EQ(detached, 0);
  EXPECT_EQ(window_rect(10, 20, w, h), std::vector<uint32_t>(static_cast<size_t>(w) * h, 0));
}

TEST_F(AnimLayers, ADiskAnimLayerShowsTheFrameItIsSetTo) {
  qvAnim *anim = load(2, anim_fixture("anim_local.gif"), true);
  ASSERT_NE(anim, nullptr);
  ASSERT_EQ(anim->disk, 1);
  const int32_t w = anim->width, h = anim->height;
  qvLayer *layer = nullptr;
  ASSERT_EQ(anim_layer_new(cc.state(), {2, nullptr}, 0, 30, 40, nullptr, nullptr, &layer), 0);
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer_refresh(cc.state(), layer, false), 0);
  EXPECT_EQ(window_rect(30, 40, w, h), frame_of(anim, 0));
  for (int32_t frame : {3, 7, 1}) {
    SCOPED_TRACE(frame);
    ASSERT_EQ(anim_layer_set_frame(cc.state(), layer, frame), 0);
    EXPECT_EQ(window_rect(30, 40, w, h), frame_of(anim, frame));
  }
  EXPECT_EQ(anim_layer_set_frame(cc.state(), layer, anim->count), ERR_ANIMFRAME);
  // Many changes keep no more than the frames shown (LeakSanitizer checks
  // what is left at the end).
  for (int32_t i = 0; i < 500; ++i) ASSERT_EQ(anim_layer_set_frame(cc.state(), layer, i % anim->count), 0);
  ASSERT_NE(anim->shown, nullptr);
  EXPECT_LE(anim->shown->size(), static_cast<size_t>(anim->count));
}

TEST_F(AnimLayers, OneCompositionDecodesEachShownFrameOfADiskAnimOnce) {
  qvAnim *anim = load(3, anim_fixture("anim_local.gif"), true);
  ASSERT_NE(anim, nullptr);
  const int32_t w = anim->width, h = anim->height;
  qvLayer *low = nullptr, *high = nullptr;
  ASSERT_EQ(anim_layer_new(cc.state(), {3, nullptr}, 2, 10, 10, nullptr, nullptr, &low), 0);
  ASSERT_EQ(anim_layer_new(cc.state(), {3, nullptr}, 5, 10 + w / 2, 10, nullptr, nullptr, &high), 0);
  anim_drop_shown_frames(anim);
  const int64_t before = anim_decode_count();
  ASSERT_EQ(layer_refresh_rect(cc.state(), 0, 0, 200, 200), 0);
  EXPECT_EQ(anim_decode_count() - before, 2);
  // The lower layer's left half and the whole upper one.
  const std::vector<uint32_t> two = frame_of(anim, 2), five = frame_of(anim, 5);
  const std::vector<uint32_t> shown = window_rect(10, 10, w / 2 + w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w / 2 + w; ++x) {
      const uint32_t want =
          x < w / 2 ? two[static_cast<size_t>(y) * w + x] : five[static_cast<size_t>(y) * w + (x - w / 2)];
      ASSERT_EQ(shown[static_cast<size_t>(y) * (w / 2 + w) + x], want) << x << "," << y;
    }
  // A long walk through more frames than are kept still shows each one.
  qvAnim *many = load(4, anim_fixture("many.gif"), true);
  ASSERT_NE(many, nullptr);
  if (many->count > 16) {
    qvLayer *walker = nullptr;
    ASSERT_EQ(anim_layer_new(cc.state(), {4, nullptr}, 0, 0, 100, nullptr, nullptr, &walker), 0);
    for (int32_t i = 0; i < many->count; i += 3) {
      ASSERT_EQ(anim_layer_set_frame(cc.state(), walker, i), 0);
      EXPECT_LE(many->shown->size(), 16u);
    }
    ASSERT_EQ(anim_layer_set_frame(cc.state(), walker, 1), 0);
    EXPECT_EQ(window_rect(0, 100, many->width, many->height), frame_of(many, 1));
  }
}

// With the anim test plugin, whose vector frames name the size they are
// drawn at in every pixel.
class AnimLayersOfVectorAnims : public AnimLayers {
 protected:
  void SetUp() override {
    AnimLayers::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    qvPluginNode *node = nullptr;
    ASSERT_EQ(plugin_load(QV_TANIM_PLUGIN, 0, &node), 0);
  }
  void TearDown() override {
    AnimLayers::TearDown();
    plugin_unload_all();
  }
};

TEST_F(AnimLayersOfVectorAnims, AScaledVectorAnimsLayerShowsItsFramesDrawnAnewAtTheCurrentSize) {
  qvTempDir tmp;
  std::string bytes = "TANM";
  for (int32_t word : {5, 3, 3, 1, 0, 40})  // three 5 x 3 vector frames
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((word >> shift) & 0xFF);
  const std::string file = tmp.write("vector.tanm", bytes);
  for (bool disk : {false, true}) {
    SCOPED_TRACE(disk ? "disk-based" : "in memory");
    const int32_t id = disk ? 2 : 1, y = disk ? 100 : 20;
    qvAnim *anim = load(id, file, disk);
    ASSERT_NE(anim, nullptr);
    ASSERT_EQ(anim->kind, ANIMTYPE_VECTOR);
    ASSERT_EQ(anim_scale(cc.state(), anim, 20, 12, false), 0);
    ASSERT_EQ(anim_display_frame({id, nullptr}, 10, y, 1), 0);
    std::vector<uint32_t> drawn;
    for (int32_t row = 0; row < 12; ++row)
      for (int32_t col = 0; col < 20; ++col) drawn.push_back(tanim_vector_argb(col, row, 20, 12, 1) & 0xFFFFFFu);
    EXPECT_EQ(window_rect(10, y, 20, 12), drawn);
  }
}

// The layer's own size, given by draw tags when it is made or by the
// layer commands later: the frame is drawn anew at that size, not its
// 5 x 3 pixels scaled.
TEST_F(AnimLayersOfVectorAnims, AVectorAnimsLayerScaledByItsTagsShowsTheFrameDrawnAnewAtTheLayersSize) {
  qvTempDir tmp;
  std::string bytes = "TANM";
  for (int32_t word : {5, 3, 3, 1, 0, 40})
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((word >> shift) & 0xFF);
  const std::string file = tmp.write("vector.tanm", bytes);
  for (bool disk : {false, true}) {
    SCOPED_TRACE(disk ? "disk-based" : "in memory");
    layer_free_all(cc.state(), disp_globals().output, true, true);
    ASSERT_NE(load(1, file, disk), nullptr);
    std::vector<uint32_t> drawn;
    for (int32_t row = 0; row < 12; ++row)
      for (int32_t col = 0; col < 20; ++col) drawn.push_back(tanim_vector_argb(col, row, 20, 12, 2) & 0xFFFFFFu);
    // Layer 1: made at the frame's size, then scaled by ScaleLayer.
    ASSERT_EQ(anim_display_frame({1, nullptr}, 10, 20, 2), 0);
    ASSERT_EQ(cc.call("ScaleLayer", 1, 20, 12).code, 0);
    EXPECT_EQ(window_rect(10, 20, 20, 12), drawn) << "ScaleLayer";
    // Layer 2: made with a size in its draw tags.
    qvDisplayObject args{};
    args.kind = DISPOBJ_ANIM;
    args.ref = {1, nullptr};
    args.frame = 2;
    args.x = 40;
    args.y = 20;
    cc.push(qvCallTable{{"width", 20}, {"height", 12}});
    const int32_t rc = graphics_display_object(cc.state(), vm_get_top(cc.state()), args);
    vm_pop(cc.state(), 1);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(window_rect(40, 20, 20, 12), drawn) << "draw tags";
  }
}

}  // namespace
