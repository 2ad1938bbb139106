// Anim layers through the layer commands, in a display window with layers
// on: CreateLayer with frames, InsertLayer of an anim, NextFrame and the
// style keys `frame` and `id`, NEXTFRAME entries of move queues,
// ModifyLayerFrames, the frame rows of GetAttribute, and playback with
// layers (the layer the job steps, and what it answers the layers).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "anim_play_window_fixture.h"
#include "display/layers/layer.h"
#include "display/window/async_draw.h"
#include "libs/layers/layer_anim_frames.h"
#include "libs/layers/layer_move_queue.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/object_attributes.h"

namespace {

constexpr int32_t kAnimType = 4;

class AnimLayerCommands : public qvAnimPlayWindowTest {
 protected:
  bool layers_on() const override { return true; }
  void TearDown() override {
    layers_blank_frames_fail_at(0);
    qvAnimPlayWindowTest::TearDown();
  }
  static qvBGPic *pic() { return disp_globals().output; }
  static int layers() { return layer_count(pic()); }
  static int anims() { return static_cast<int>(std::ranges::distance(rt_objects(anim_first()))); }
  // The first `frames` 20 x 12 frames of the strip, without delays.
  void load_strip(int32_t id, int32_t frames) {
    ASSERT_EQ(cc.call("LoadAnim", id, play_fixture("play_strip.png"),
                      qvCallTable{{"width", 20}, {"height", 12}, {"frames", frames}, {"fpr", 5}})
                  .code,
              0);
  }
  double attr(int32_t layer, int32_t attribute) {
    const qvCallResult r = cc.call("GetAttribute", ATTR_TYPE_LAYER, layer, attribute);
    EXPECT_EQ(r.code, 0) << attribute;
    return r.code == 0 ? r.num(0) : -1;
  }
  std::vector<uint32_t> solid(int w, int h, uint32_t colour) {
    return std::vector<uint32_t>(static_cast<size_t>(w) * h, colour);
  }
};

TEST_F(AnimLayerCommands, CreateLayerWithFramesMakesAnAnimOnlyLayersHold) {
  ASSERT_EQ(cc.call("CreateLayer", 0, 0, 32, 16, qvCallTable{{"frames", 3}, {"color", 0xFF0000}}).code, 0);
  ASSERT_EQ(layers(), 1);
  EXPECT_EQ(layer_get_nth(pic(), 1)->type, LAYER_ANIM);
  EXPECT_EQ(attr(1, ATTR_NUMFRAMES), 3);
  EXPECT_EQ(attr(1, ATTR_CURFRAME), 1);
  EXPECT_EQ(rect(dump(), 0, 0, 32, 16), solid(32, 16, 0xFF0000));
  // After the last the first.
  for (int32_t expected : {2, 3, 1}) {
    ASSERT_EQ(cc.call("NextFrame", 1).code, 0);
    EXPECT_EQ(attr(1, ATTR_CURFRAME), expected);
  }
  // The anim has no id and goes with its layer.
  ASSERT_EQ(anims(), 1);
  EXPECT_EQ(anim_first()->header.id, 0);
  ASSERT_EQ(cc.call("RemoveLayer", 1).code, 0);
  EXPECT_EQ(anims(), 0);

  // Cleared masked frames show the picture beneath.
  ASSERT_EQ(cc.call("LoadBrush", 9, play_fixture("play_ground.png")).code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 9, 0, 0).code, 0);
  const std::vector<uint32_t> ground = dump();
  ASSERT_EQ(cc.call("CreateLayer", 40, 30, 32, 16, qvCallTable{{"frames", 2}, {"mask", true}, {"clear", true}}).code,
            0);
  EXPECT_EQ(layers(), 2);
  EXPECT_EQ(dump(), ground);
  ASSERT_EQ(cc.call("NextFrame", 2).code, 0);
  EXPECT_EQ(dump(), ground);

  EXPECT_EQ(cc.call("CreateLayer", 0, 0, 32, 16, qvCallTable{{"frames", -1}}).code, ERR_WRONGUSAGE);
  // A bitmap that cannot be had at frame 2: the frames made go again
  // (LeakSanitizer watches), and no layer and no anim stay.
  layers_blank_frames_fail_at(2);
  EXPECT_EQ(cc.call("CreateLayer", 0, 0, 32, 16, qvCallTable{{"frames", 3}}).code, ERR_BITMAP);
  EXPECT_EQ(layers(), 2);
  EXPECT_EQ(anims(), 1);
}

TEST_F(AnimLayerCommands, InsertLayerShowsFrameOneAndNextFrameAndTheStyleKeysStepIt) {
  load_strip(1, 5);
  ASSERT_EQ(cc.call("InsertLayer", 1, kAnimType, 1, 10, 20).code, 0);
  EXPECT_EQ(rect(dump(), 10, 20, 20, 12), frame_rgb(1, 0));
  const qvCallResult missing = cc.call("InsertLayer", 0, kAnimType, 7, 0, 0);
  EXPECT_EQ(missing.code, ERR_FINDANIM);
  char message[64];
  rt_format_error(ERR_FINDANIM, message, sizeof message);
  EXPECT_STREQ(message, "Could not find anim 7!");

  struct Step {
    int32_t frame;  // NextFrame's
    int32_t shown;  // then, from 1; 0: refused with ERR_ANIMFRAME
  };
  const Step steps[] = {{-1, 5}, {2, 2}, {0, 3}, {5, 5}, {0, 1}, {6, 0}, {-2, 0}};
  for (const Step &s : steps) {
    SCOPED_TRACE(s.frame);
    const int32_t code = cc.call("NextFrame", 1, 100000, 100000, s.frame).code;
    if (s.shown == 0) {
      EXPECT_EQ(code, ERR_ANIMFRAME);
      continue;
    }
    ASSERT_EQ(code, 0);
    EXPECT_EQ(attr(1, ATTR_CURFRAME), s.shown);
    EXPECT_EQ(rect(dump(), 10, 20, 20, 12), frame_rgb(1, s.shown - 1));
  }
  // NextFrame moves the layer too.
  ASSERT_EQ(cc.call("NextFrame", 1, 50, 60, 4).code, 0);
  EXPECT_EQ(rect(dump(), 50, 60, 20, 12), frame_rgb(1, 3));

  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"frame", 2}}).code, 0);
  EXPECT_EQ(rect(dump(), 50, 60, 20, 12), frame_rgb(1, 1));
  qvCallResult style = cc.call("GetLayerStyle", 1);
  ASSERT_EQ(style.code, 0);
  EXPECT_EQ(style[0].tab()["frame"].num(), 2);
  EXPECT_EQ(style[0].tab()["id"].num(), 1);
  EXPECT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"frame", 9}}).code, ERR_ANIMFRAME);
  // Another anim: its frame 1, its frame count.
  ASSERT_EQ(cc.call("LoadAnim", 2, play_fixture("play_delays.gif")).code, 0);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"id", 2}}).code, 0);
  EXPECT_EQ(attr(1, ATTR_NUMFRAMES), 4);
  EXPECT_EQ(attr(1, ATTR_CURFRAME), 1);
  EXPECT_EQ(attr(1, ATTR_WIDTH), 24);
  EXPECT_EQ(rect(dump(), 50, 60, 24, 16), frame_rgb(2, 0));
  EXPECT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"id", 8}}).code, ERR_FINDANIM);
  // A layer of another kind is no anim layer.
  ASSERT_EQ(cc.call("CreateLayer", 0, 0, 5, 5).code, 0);
  EXPECT_EQ(cc.call("NextFrame", 2).code, ERR_NOANMLAYER);
}

TEST_F(AnimLayerCommands, NextFrameEntriesInsertOrStepTheLowestLayerOfTheAnim) {
  load_strip(1, 5);
  ASSERT_EQ(cc.call("LoadAnim", 2, play_fixture("play_strip.png"),
                    qvCallTable{{"width", 20}, {"height", 12}, {"frames", 1}, {"fpr", 5}})
                .code,
            0);
  struct Insert {
    int32_t id, extra;
    int32_t shown;  // from 1; 0: ERR_ANIMFRAME
  };
  const Insert inserts[] = {{1, 3, 3}, {1, 5, 5}, {1, -1, 5}, {1, 0, 2}, {2, 0, 1}, {1, 6, 0}, {1, -2, 0}};
  int32_t queue = 10;
  for (const Insert &i : inserts) {
    SCOPED_TRACE(std::to_string(i.id) + " " + std::to_string(i.extra));
    ASSERT_EQ(cc.call("AddMove", ++queue, MOVE_NEXTFRAME, i.id, 30, 40, i.extra).code, 0);
    const int before = layers();
    const int32_t code = cc.call("DoMove", queue).code;
    if (i.shown == 0) {
      EXPECT_EQ(code, ERR_ANIMFRAME);
      EXPECT_EQ(layers(), before);
      continue;
    }
    ASSERT_EQ(code, 0);
    ASSERT_EQ(layers(), before + 1);
    EXPECT_EQ(attr(layers(), ATTR_CURFRAME), i.shown);
    EXPECT_EQ(rect(dump(), 30, 40, 20, 12), frame_rgb(i.id, i.shown - 1));
    ASSERT_EQ(cc.call("RemoveLayer", layers()).code, 0);
  }
  // Shown by two layers: the lower one steps and moves; the upper stays.
  ASSERT_EQ(cc.call("InsertLayer", 0, kAnimType, 1, 0, 0).code, 0);
  ASSERT_EQ(cc.call("InsertLayer", 0, kAnimType, 1, 100, 100).code, 0);
  ASSERT_EQ(cc.call("AddMove", 1, MOVE_NEXTFRAME, 1, 60, 10).code, 0);
  ASSERT_EQ(cc.call("DoMove", 1).code, 0);
  EXPECT_EQ(attr(1, ATTR_CURFRAME), 2);
  EXPECT_EQ(attr(1, ATTR_XPOS), 60);
  EXPECT_EQ(attr(2, ATTR_CURFRAME), 1);
  const std::vector<uint32_t> shown = dump();
  EXPECT_EQ(rect(shown, 60, 10, 20, 12), frame_rgb(1, 1));
  EXPECT_EQ(rect(shown, 100, 100, 20, 12), frame_rgb(1, 0));
  ASSERT_EQ(cc.call("DoMove", 1).code, 0);
  EXPECT_EQ(attr(1, ATTR_CURFRAME), 3);
  EXPECT_EQ(rect(dump(), 60, 10, 20, 12), frame_rgb(1, 2));
  EXPECT_EQ(layers(), 2);
}

TEST_F(AnimLayerCommands, ModifyLayerFramesChangesTheLayersOwnCopy) {
  load_strip(1, 3);
  ASSERT_EQ(cc.call("InsertLayer", 0, kAnimType, 1, 10, 10).code, 0);
  ASSERT_EQ(cc.call("NextFrame", 1, 100000, 100000, 2).code, 0);
  const std::vector<uint32_t> before = dump();
  ASSERT_EQ(cc.call("ModifyLayerFrames", 1, 2).code, 0);
  EXPECT_EQ(attr(1, ATTR_CURFRAME), 2);
  EXPECT_EQ(attr(1, ATTR_NUMFRAMES), 5);
  EXPECT_EQ(dump(), before);
  // The script's anim is as it was: the layer took a copy of its own.
  EXPECT_EQ(cc.call("GetAttribute", kAnimType, 1, ATTR_NUMFRAMES)[0].num(), 3);
  EXPECT_NE(layer_get_nth(pic(), 1)->object.handle, nullptr);
  // Removing the shown frame shows frame 1 again.
  const std::vector<uint32_t> first = frame_rgb(1, 0);
  ASSERT_EQ(cc.call("ModifyLayerFrames", 1, -1, 2).code, 0);
  EXPECT_EQ(attr(1, ATTR_CURFRAME), 1);
  EXPECT_EQ(attr(1, ATTR_NUMFRAMES), 4);
  EXPECT_EQ(rect(dump(), 10, 10, 20, 12), first);
  EXPECT_EQ(cc.call("ModifyLayerFrames", 1, -4).code, ERR_WRONGUSAGE);
  EXPECT_EQ(attr(1, ATTR_NUMFRAMES), 4);
  EXPECT_EQ(cc.call("ModifyLayerFrames", 3, 1).code, ERR_LAYERRANGE);
  // Frames of a disk-based anim do not change.
  ASSERT_EQ(cc.call("OpenAnim", 2, play_fixture("play_delays.gif")).code, 0);
  ASSERT_EQ(cc.call("InsertLayer", 0, kAnimType, 2, 0, 0).code, 0);
  EXPECT_EQ(cc.call("ModifyLayerFrames", 2, 1).code, ERR_ANIMDISK);
  // One copy for the layer, the script's two anims: nothing more.
  EXPECT_EQ(anims(), 3);
}

TEST_F(AnimLayerCommands, FrameRowsOfGetAttribute) {
  ASSERT_EQ(cc.call("LoadAnim", 2, play_fixture("play_delays.gif")).code, 0);
  ASSERT_EQ(cc.call("InsertLayer", 0, kAnimType, 2, 0, 0).code, 0);
  ASSERT_EQ(cc.call("NextFrame", 1, 100000, 100000, 2).code, 0);
  EXPECT_EQ(attr(1, ATTR_NUMFRAMES), 4);
  EXPECT_EQ(attr(1, ATTR_CURFRAME), 2);
  EXPECT_EQ(attr(1, ATTR_FRAMEDELAY), 70);
  ASSERT_EQ(cc.call("NextFrame", 1).code, 0);
  EXPECT_EQ(attr(1, ATTR_FRAMEDELAY), 30);
  ASSERT_EQ(cc.call("CreateLayer", 0, 0, 5, 5).code, 0);
  EXPECT_EQ(cc.call("GetAttribute", ATTR_TYPE_LAYER, 2, ATTR_NUMFRAMES).code, ERR_BADLAYERTYPE);
  EXPECT_EQ(cc.call("GetAttribute", ATTR_TYPE_LAYER, 2, ATTR_CURFRAME).code, ERR_BADLAYERTYPE);
  EXPECT_EQ(cc.call("GetAttribute", ATTR_TYPE_LAYER, 2, ATTR_FRAMEDELAY).code, ERR_NOANMLAYER);
}

TEST_F(AnimLayerCommands, PlaybackWithLayersStepsTheAnimsLayerAndLeavesTheLastFrame) {
  load_strip(1, 5);
  ASSERT_EQ(cc.call("PlayAnim", 1, 30, 20, ANIM_FASTSPEED, 2).code, 0);
  ASSERT_EQ(layers(), 1);
  EXPECT_EQ(attr(1, ATTR_CURFRAME), 5);
  EXPECT_EQ(rect(dump(), 30, 20, 20, 12), frame_rgb(1, 4));
  EXPECT_EQ(anim(1)->header.lock_count, 0);

  // Asynchronous: the job's layer is the new one, it follows a
  // replacement and names it when asked.
  const qvCallResult r = cc.call("PlayAnim", 1, 60, 40, qvCallTable{{"async", true}});
  ASSERT_EQ(r.code, 0);
  auto *job = static_cast<qvAsyncDraw *>(r.pointer(0));
  ASSERT_EQ(layers(), 2);
  qvLayer *layer = layer_get_nth(pic(), 2);
  void *named = nullptr;
  disp_query_async_draw(job, ADQ_LAYER, reinterpret_cast<intptr_t>(&named));
  EXPECT_EQ(named, layer);
  EXPECT_EQ(cc.call("RemoveLayer", 2).code, ERR_REMADLAYER);
  EXPECT_EQ(cc.call("CopyLayer", 2, 0).code, ERR_WRONGUSAGE);
  // A layer put in just below it stands for its replacement.
  ASSERT_EQ(cc.call("InsertLayer", 2, kAnimType, 1, 0, 0).code, 0);
  qvLayer *copy = layer_get_nth(pic(), 2);
  ASSERT_NE(copy, layer);
  EXPECT_EQ(disp_query_async_draw(job, ADQ_LAYER_REMOVED, reinterpret_cast<intptr_t>(layer)), 0);
  disp_query_async_draw(job, ADQ_LAYER, reinterpret_cast<intptr_t>(&named));
  EXPECT_EQ(named, copy);
  bool done = false;
  for (int i = 0; i < 20 && !done; ++i) done = cc.call("AsyncDrawFrame", job)[0].boolean_value();
  ASSERT_TRUE(done);
  EXPECT_EQ(attr(2, ATTR_CURFRAME), 5);
  EXPECT_EQ(attr(3, ATTR_CURFRAME), 1);
  EXPECT_EQ(anim(1)->header.lock_count, 0);
}

}  // namespace
