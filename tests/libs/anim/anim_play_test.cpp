// PlayAnim and PlayAnimDisk in a display window without layers: when the
// frames are shown (a hook records it on the monotonic clock), what the
// window shows afterwards (dumped with xwd), the asynchronous job driven by
// AsyncDrawFrame, the anim's lock and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "anim_play_window_fixture.h"
#include "display/events/event.h"
#include "display/window/async_draw.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "platform/os/os_time.h"
#include "quorvanta/error_codes.h"
#include "runtime/registry/object_attributes.h"
#include "runtime/startup/startup.h"
#include "support/asm/qvasm.h"
#include "vm/vm.h"
#include "vm/vm_api.h"
#include "vm/vm_debug_api.h"

namespace {

// When the hook saw each frame.
std::vector<int64_t> shown_at;
std::vector<int32_t> shown_frames;

void record(int32_t frame, int64_t shown_us) {
  shown_at.push_back(shown_us);
  shown_frames.push_back(frame);
}

class AnimPlay : public qvAnimPlayWindowTest {
 protected:
  void SetUp() override {
    qvAnimPlayWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    shown_at.clear();
    shown_frames.clear();
    anim_play_set_test_seams(record, 0);
  }
  // The strip's five 20 x 12 frames, without delays.
  void load_strip(int32_t id) {
    ASSERT_EQ(cc.call("LoadAnim", id, play_fixture("play_strip.png"),
                      qvCallTable{{"width", 20}, {"height", 12}, {"frames", 5}, {"fpr", 5}})
                  .code,
              0);
  }
  // The gaps between the frames shown, in milliseconds.
  static std::vector<double> gaps() {
    std::vector<double> out;
    for (size_t i = 1; i < shown_at.size(); ++i) out.push_back((shown_at[i] - shown_at[i - 1]) / 1000.0);
    return out;
  }
  // The anims there are, kept for layers or not.
  static int anims() { return static_cast<int>(std::ranges::distance(rt_objects(anim_first()))); }
  static int64_t now_us() {
    qvTimeVal t{};
    os_get_monotonic_time(&t);
    return int64_t{t.seconds} * 1000000 + t.microseconds;
  }
  static double mean(const std::vector<double> &v) {
    return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
  }
  // The noisy ground over the whole window, and its pixels as pngtopam
  // reads the file.
  std::vector<uint32_t> show_ground() {
    EXPECT_EQ(cc.call("LoadBrush", 9, play_fixture("play_ground.png")).code, 0);
    EXPECT_EQ(cc.call("DisplayBrush", 9, 0, 0).code, 0);
    return qv_netpbm_rgb(qv_netpbm_of({"pngtopam", play_fixture("play_ground.png")}));
  }
};

using AnimPlayTimed = AnimPlay;

TEST_F(AnimPlayTimed, SpeedFiveShowsFramesAHundredMillisecondsApartThoughDrawingTakesThirty) {
  load_strip(1);
  anim_play_set_test_seams(record, 30);
  ASSERT_EQ(cc.call("PlayAnim", 1, 0, 0, 5, 2).code, 0);
  ASSERT_EQ(shown_at.size(), 10u);
  const std::vector<double> g = gaps();
  for (double gap : g) EXPECT_GE(gap, 99.0);
  EXPECT_GE(mean(g), 100.0);
  EXPECT_LE(mean(g), 110.0);
}

TEST_F(AnimPlayTimed, NamedSpeedsAndFrameDelays) {
  load_strip(1);
  ASSERT_EQ(cc.call("LoadAnim", 2, play_fixture("play_delays.gif")).code, 0);
  struct Case {
    const char *name;
    int32_t id, speed;
    std::vector<double> least;  // per gap
    double most_mean;
  };
  const Case cases[] = {
      {"NORMALSPEED", 1, ANIM_NORMALSPEED, std::vector<double>(4, 59.0), 70.0},
      {"SLOWSPEED", 1, ANIM_SLOWSPEED, std::vector<double>(4, 159.0), 170.0},
      {"DEFAULTSPEED of the GIF's delays", 2, ANIM_DEFAULTSPEED, {29.0, 69.0, 29.0}, 60.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    shown_at.clear();
    ASSERT_EQ(cc.call("PlayAnim", c.id, 0, 0, c.speed).code, 0);
    const std::vector<double> g = gaps();
    ASSERT_EQ(g.size(), c.least.size());
    for (size_t i = 0; i < g.size(); ++i) EXPECT_GE(g[i], c.least[i]) << i;
    EXPECT_LE(mean(g), c.most_mean);
  }
  // Without a delay the frames come at the frame wait's pace: frames
  // without delays at DEFAULTSPEED, and any anim at FASTSPEED.
  for (int32_t speed : {ANIM_DEFAULTSPEED, ANIM_FASTSPEED}) {
    shown_at.clear();
    ASSERT_EQ(cc.call("PlayAnim", 1, 0, 0, speed).code, 0);
    EXPECT_LT(mean(gaps()), 30.0) << speed;
  }
}

TEST_F(AnimPlay, TimesPlaysTheFramesThatOftenAndTheLastFrameStays) {
  load_strip(1);
  ASSERT_EQ(cc.call("PlayAnim", 1, 10, 20, ANIM_FASTSPEED, 3).code, 0);
  std::vector<int32_t> expected;
  for (int pass = 0; pass < 3; ++pass)
    for (int32_t f = 1; f <= 5; ++f) expected.push_back(f);
  EXPECT_EQ(shown_frames, expected);
  EXPECT_EQ(rect(dump(), 10, 20, 20, 12), frame_rgb(1, 4));
  // The lock went with the playback.
  EXPECT_EQ(anim(1)->header.lock_count, 0);
  EXPECT_EQ(cc.call("FreeAnim", 1).code, 0);
}

// The core called outside any command, its stack empty, plays without a
// table of options: no slot of the empty stack is read (a read there
// would raise with no protected run to catch it).
TEST_F(AnimPlay, TheCorePlaysWithoutOptionsForACallerWithAnEmptyStack) {
  load_strip(1);
  qvVmState *L = cc.state();
  vm_set_top(L, 0);
  qvAnimPlayRequest r{};
  r.ref = qvObjectRef{1, nullptr};
  r.x = 10;
  r.y = 20;
  r.speed = ANIM_FASTSPEED;
  r.times = 1;
  ASSERT_EQ(anim_play(L, r, nullptr), 0);
  EXPECT_EQ(shown_frames, (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(rect(dump(), 10, 20, 20, 12), frame_rgb(1, 4));
}

TEST_F(AnimPlay, TimesZeroPlaysUntilTheRunIsStopped) {
  load_strip(1);
  // The run is stopped from another thread, as a quit request stops it.
  std::thread stopper([] {
    usleep(300000);
    vm_words.abort.store(1);
  });
  const int32_t code = cc.call("PlayAnim", 1, 0, 0, 1, 0).code;
  stopper.join();
  vm_words.abort.store(0);
  EXPECT_EQ(code, 0);
  // More frames than one pass, in order, the anim free again.
  ASSERT_GT(shown_frames.size(), 5u);
  for (size_t i = 0; i < shown_frames.size(); ++i) EXPECT_EQ(shown_frames[i], static_cast<int32_t>(i % 5) + 1);
  EXPECT_EQ(anim(1)->header.lock_count, 0);
}

// A script that plays anim 1 for ever as a job its own loop advances,
// keeping AsyncDrawFrame's answer in "done", while CheckEvent runs the
// handlers: interval 1 calls End after 300 ms, three passes of the anim.
// The loop's lines let the line hook read the timers, as in a run.
// (Handlers run only in the event library's waiting commands, so a
// synchronous playback for ever ends only when the run is stopped.)
constexpr const char *kPlayUntilEnd = R"(
  .function stop
    .params 1
    GETGLOBAL r1 k"end"
    CALL r1 1 1
    RETURN r0 1
  .end
  GETGLOBAL r0 k"setinterval"
  LOADK r1 k1
  CLOSURE r2 stop
  LOADK r3 k300
  CALL r0 4 1
  GETGLOBAL r0 k"playanim"
  LOADK r1 k1
  LOADK r2 k0
  LOADK r3 k0
  NEWTABLE r4 0 0
  LOADBOOL r5 1 0
  SETTABLE r4 k"async" r5
  SETTABLE r4 k"speed" k1
  SETTABLE r4 k"times" k0
  CALL r0 5 2
  SETGLOBAL r0 k"job"
  .line 1
  loop: GETGLOBAL r1 k"asyncdrawframe"
  MOVE r2 r0
  CALL r1 2 2
  SETGLOBAL r1 k"done"
  .line 2
  GETGLOBAL r1 k"checkevent"
  CALL r1 1 1
  JMP loop
  SETGLOBAL r0 k"reached"
  RETURN r0 1
)";

TEST_F(AnimPlayTimed, TimesZeroPlaysUntilAnIntervalHandlerCallsEnd) {
  ASSERT_EQ(os_install_timer_signal(), 0);
  load_strip(1);
  qvVmState *L = cc.state();
  const std::vector<uint8_t> chunk = qvasm_bytes(kPlayUntilEnd);
  ASSERT_EQ(vm_load_buffer(L, chunk.data(), chunk.size(), "play"), 0);
  rt_install_line_hook(L);
  const int64_t start = now_us();
  const int32_t rc = vm_protected_call(L, 0, 0, 0);
  const int64_t took = now_us() - start;
  vm_set_hook(L, nullptr, 0, 0);
  EXPECT_NE(vm_words.abort.load(), 0);
  vm_words.abort.store(0);
  EXPECT_EQ(rc, ERR_USERABORT);
  EXPECT_EQ(cc.call("ClearInterval", 1).code, 0);
  os_free_timer_system();
  EXPECT_GE(took, 290000);
  auto global = [&](const char *name, int *type) {
    vm_get_global(L, name);
    *type = vm_type_of(L, -1);
    const void *value = vm_to_pointer(L, -1);
    const bool truth = vm_to_boolean(L, -1) != 0;
    vm_pop(L, 1);
    return std::make_pair(const_cast<void *>(value), truth);
  };
  int type = -1;
  global("reached", &type);
  EXPECT_EQ(type, VM_TNIL);
  // Three passes in, the job had not reported done, and it is there still,
  // holding the anim, until it is cancelled.
  EXPECT_FALSE(global("done", &type).second);
  EXPECT_EQ(type, VM_TBOOLEAN);
  void *job = global("job", &type).first;
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(anim(1)->header.lock_count, 1);
  EXPECT_EQ(cc.call("AsyncDrawFrame", job)[0].boolean_value(), false);
  ASSERT_EQ(cc.call("CancelAsyncDraw", job).code, 0);
  EXPECT_EQ(anim(1)->header.lock_count, 0);
}

TEST_F(AnimPlay, TransparentFramesAreLaidOverTheSavedGroundSoNothingSmears) {
  const std::vector<uint32_t> ground = show_ground();
  // Pen 0 is black and transparent: black is the mask's colour key.
  ASSERT_EQ(cc.call("LoadAnim", 2, play_fixture("play_masked.gif"), qvCallTable{{"transparency", 0}}).code, 0);
  ASSERT_EQ(anim(2)->count, 3);
  ASSERT_NE(anim(2)->frames[2].image.mask, nullptr);
  ASSERT_EQ(cc.call("PlayAnim", 2, 30, 20, ANIM_FASTSPEED).code, 0);
  // The ground with the last frame's square (pen 3 at 16, 8) over it:
  // the squares of the frames before are gone.
  std::vector<uint32_t> expected = ground;
  for (int y = 28; y < 36; ++y)
    for (int x = 46; x < 54; ++x) expected[static_cast<size_t>(y) * kWidth + x] = 0x2828FA;
  EXPECT_EQ(dump(), expected);
}

// An asynchronous job stepped by hand, with the picture beneath it changed
// between its frames and the job cancelled before its last: every step
// shows the frame over the ground saved when playback began, as restoring
// that ground and then drawing the frame through its mask would, clipped
// where the area leaves the display on any side, and where a clip region
// shaped by a speckled mask is set only inside it.
TEST_F(AnimPlay, EachStepShowsItsFrameOverTheGroundSavedAtTheStartWhateverIsDrawnBeneath) {
  const std::vector<uint32_t> ground = show_ground();
  const std::vector<uint32_t> green(ground.size(), 0x10E010);
  ASSERT_EQ(cc.call("CreateBrush", 5, kWidth, kHeight, 0x10E010).code, 0);
  ASSERT_EQ(cc.call("LoadAnim", 2, play_fixture("play_speckled.gif"), qvCallTable{{"transparency", 0}}).code, 0);
  const int32_t w = anim(2)->width, h = anim(2)->height;
  ASSERT_EQ(anim(2)->count, 3);
  // Each frame's colours and whether its mask shows them; the third
  // frame's mask is the clip region's shape.
  std::vector<std::vector<uint32_t>> colours;
  std::vector<std::vector<bool>> shown;
  for (int32_t k = 0; k < 3; ++k) {
    colours.push_back(frame_rgb(2, k));
    const qvImage &image = anim(2)->frames[k].image;
    ASSERT_NE(image.mask, nullptr);
    qvScopedPlane bits(image.mask, false);
    ASSERT_TRUE(bits);
    std::vector<bool> on;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) on.push_back(gfx_mask_bit(bits.data + static_cast<size_t>(y) * bits.row_bytes, x));
    ASSERT_NE(std::count(on.begin(), on.end(), false), 0);
    ASSERT_NE(std::count(on.begin(), on.end(), true), 0);
    shown.push_back(on);
  }
  constexpr int32_t kAnim = 4, kMaskRegion = 28;
  ASSERT_EQ(cc.call("ConvertToBrush", kAnim, 2, 6, 3).code, 0);
  struct Case {
    int32_t x, y;
    bool clipped;  // the clip region's corner at (x + 3, y + 2)
  };
  for (const Case &c :
       {Case{37, 50, false}, Case{-5, -3, false}, Case{kWidth - 19, kHeight - 11, false}, Case{37, 50, true}}) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + (c.clipped ? " clipped" : ""));
    const int cx = c.x + 3, cy = c.y + 2;
    auto in_clip = [&](int px, int py) {
      const int x = px - cx, y = py - cy;
      return !c.clipped || (x >= 0 && y >= 0 && x < w && y < h && shown[2][static_cast<size_t>(y) * w + x]);
    };
    // The ground restored over the area, then frame k through its mask.
    auto model = [&](std::vector<uint32_t> picture, int32_t k) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const int px = c.x + x, py = c.y + y;
          if (px < 0 || py < 0 || px >= kWidth || py >= kHeight || !in_clip(px, py)) continue;
          const size_t at = static_cast<size_t>(py) * kWidth + px, in = static_cast<size_t>(y) * w + x;
          picture[at] = shown[k][in] ? colours[k][in] : ground[at];
        }
      return picture;
    };
    auto clip = [&](bool on) {
      if (on) {
        ASSERT_EQ(cc.call("CreateClipRegion", 3, kMaskRegion, 6, cx, cy).code, 0);
      }
      ASSERT_EQ(cc.call("SetClipRegion", on ? 3 : 0).code, 0);
    };
    ASSERT_EQ(cc.call("DisplayBrush", 9, 0, 0).code, 0);
    clip(c.clipped);
    const qvCallResult r = cc.call("PlayAnim", 2, c.x, c.y, qvCallTable{{"async", true}, {"speed", ANIM_FASTSPEED}});
    ASSERT_EQ(r.code, 0);
    void *job = r.pointer(0);
    usleep(1000);
    EXPECT_EQ(cc.call("AsyncDrawFrame", job)[0].boolean_value(), false);
    EXPECT_EQ(dump(), model(ground, 0));
    // A new picture beneath: the next frame's transparent parts still show
    // the ground saved at the start, the rest of the window the new one.
    clip(false);
    ASSERT_EQ(cc.call("DisplayBrush", 5, 0, 0).code, 0);
    if (c.clipped) {
      ASSERT_EQ(cc.call("SetClipRegion", 3).code, 0);
    }
    usleep(1000);
    EXPECT_EQ(cc.call("AsyncDrawFrame", job)[0].boolean_value(), false);
    EXPECT_EQ(dump(), model(green, 1));
    ASSERT_EQ(cc.call("CancelAsyncDraw", job).code, 0);
    EXPECT_EQ(anim(2)->header.lock_count, 0);
    EXPECT_EQ(dump(), model(green, 1));
    clip(false);
  }
}

TEST_F(AnimPlay, AreasPartlyOffTheDisplayAreClippedAndAreasWhollyOffAreRefused) {
  ASSERT_EQ(cc.call("LoadAnim", 3, play_fixture("play_delays.gif")).code, 0);
  const int32_t w = anim(3)->width, h = anim(3)->height;
  ASSERT_EQ(cc.call("PlayAnim", 3, -20, 40, ANIM_FASTSPEED).code, 0);
  const std::vector<uint32_t> last = frame_rgb(3, 3);
  EXPECT_EQ(rect(dump(), 0, 40, w - 20, h), rect_of(last, w, 20, 0, w - 20, h));
  ASSERT_EQ(cc.call("PlayAnim", 3, 50, -10, ANIM_FASTSPEED).code, 0);
  EXPECT_EQ(rect(dump(), 50, 0, w, h - 10), rect_of(last, w, 0, 10, w, h - 10));
  struct Place {
    int32_t x, y;
  };
  for (const Place &p : {Place{-w, 0}, Place{0, -h}, Place{kWidth, 0}, Place{0, kHeight}}) {
    EXPECT_EQ(cc.call("PlayAnim", 3, p.x, p.y).code, ERR_WRONGUSAGE) << p.x << "," << p.y;
    EXPECT_EQ(cc.call("PlayAnim", 3, p.x, p.y, qvCallTable{{"async", true}}).code, ERR_WRONGUSAGE);
  }
  EXPECT_EQ(anim(3)->header.lock_count, 0);
  EXPECT_TRUE(shown_frames.size() == 8u);
}

TEST_F(AnimPlay, ATurnedPlaybackShowsWhatTheDisplayRoutineShowsOfTheTurnedFrame) {
  const std::vector<uint32_t> ground = show_ground();
  ASSERT_EQ(cc.call("LoadAnim", 3, play_fixture("play_delays.gif")).code, 0);
  ASSERT_EQ(cc.call("PlayAnim", 3, 40, 30, qvCallTable{{"rotate", 90}, {"speed", ANIM_FASTSPEED}}).code, 0);
  const std::vector<uint32_t> played = dump();
  EXPECT_NE(played, ground);
  ASSERT_EQ(cc.call("DisplayBrush", 9, 0, 0).code, 0);
  ASSERT_EQ(cc.call("DisplayAnimFrame", 3, 40, 30, 4, qvCallTable{{"rotate", 90}}).code, 0);
  EXPECT_EQ(played, dump());
}

TEST_F(AnimPlay, AnAsynchronousJobShowsAFrameOnlyWhenItIsDueAndHoldsTheAnim) {
  load_strip(1);
  const qvCallResult r = cc.call("PlayAnim", 1, 0, 0, qvCallTable{{"async", true}, {"speed", 5}});
  ASSERT_EQ(r.code, 0);
  ASSERT_EQ(r.size(), 1u);
  void *job = r.pointer(0);
  EXPECT_EQ(cc.call("GetAttribute", ASYNCDRAW_TYPE, job, ATTR_TYPE)[0].num(), ADF_ANIM);
  EXPECT_EQ(cc.call("AsyncDrawFrame", job)[0].boolean_value(), false);
  // Frame 2 is due 100 ms after frame 1: nothing now.
  EXPECT_EQ(cc.call("AsyncDrawFrame", job)[0].boolean_value(), false);
  EXPECT_EQ(rect(dump(), 0, 0, 20, 12), frame_rgb(1, 0));
  EXPECT_EQ(cc.call("FreeAnim", 1).code, ERR_LOCKEDOBJ);
  EXPECT_EQ(cc.call("ScaleAnim", 1, 10, 10).code, ERR_LOCKEDOBJ);
  bool done = false;
  for (int i = 0; i < 40 && !done; ++i) {
    usleep(25000);
    done = cc.call("AsyncDrawFrame", job)[0].boolean_value();
  }
  ASSERT_TRUE(done);
  EXPECT_EQ(rect(dump(), 0, 0, 20, 12), frame_rgb(1, 4));
  EXPECT_EQ(cc.call("AsyncDrawFrame", job).code, ERR_FINDARRAY);
  EXPECT_EQ(cc.call("FreeAnim", 1).code, 0);
  // The asynchronous job runs while a plugin forbids modal waits.
  load_strip(1);
  evt_globals().waits_disabled = 1;
  EXPECT_EQ(cc.call("PlayAnim", 1, 0, 0, qvCallTable{{"async", true}}).code, 0);
  EXPECT_EQ(cc.call("PlayAnim", 1, 0, 0).code, ERR_FORBIDMODAL);
  evt_globals().waits_disabled = 0;
}

TEST_F(AnimPlay, PlayAnimDiskLeavesNoAnimBehind) {
  const std::string gif = play_fixture("play_delays.gif");
  ASSERT_EQ(cc.call("PlayAnimDisk", gif, 5, 5, nil, ANIM_FASTSPEED).code, 0);
  EXPECT_EQ(anims(), 0);
  ASSERT_EQ(cc.call("LoadAnim", 3, gif).code, 0);
  EXPECT_EQ(rect(dump(), 5, 5, 24, 16), frame_rgb(3, 3));
  ASSERT_EQ(cc.call("FreeAnim", 3).code, 0);
  // Asynchronous: the job frees the anim once it is done.
  const qvCallResult r = cc.call("PlayAnimDisk", gif, 0, 0, qvCallTable{{"async", true}});
  ASSERT_EQ(r.code, 0);
  void *job = r.pointer(0);
  EXPECT_EQ(anims(), 1);
  bool done = false;
  for (int i = 0; i < 20 && !done; ++i) done = cc.call("AsyncDrawFrame", job)[0].boolean_value();
  ASSERT_TRUE(done);
  EXPECT_EQ(anims(), 0);
  // A refused playback does not keep the anim either; a cancelled job
  // frees it too.
  ASSERT_EQ(cc.call("PlayAnimDisk", gif, -100, 0).code, ERR_WRONGUSAGE);
  EXPECT_EQ(anims(), 0);
  const qvCallResult c = cc.call("PlayAnimDisk", gif, 0, 0, qvCallTable{{"async", true}});
  ASSERT_EQ(c.code, 0);
  ASSERT_EQ(cc.call("CancelAsyncDraw", c.pointer(0)).code, 0);
  EXPECT_EQ(anims(), 0);
  EXPECT_EQ(cc.call("PlayAnimDisk", play_fixture("missing.gif")).code != 0, true);
}

TEST_F(AnimPlay, DrawingTargetsAndModesRefuseThePlayback) {
  load_strip(1);
  load_strip(2);
  ASSERT_EQ(cc.call("CreateBrush", 8, 10, 10).code, 0);
  ASSERT_EQ(cc.call("LoadBGPic", 6, play_fixture("play_ground.png")).code, 0);
  struct Case {
    const char *name;
    std::vector<qvCallValue> begin;
    std::vector<qvCallValue> end;
    int32_t code;
  };
  const Case cases[] = {
      {"SelectBGPic", {"SelectBGPic", 6, 0}, {"EndSelect"}, ERR_SELECTBG},
      {"SelectBrush", {"SelectBrush", 8}, {"EndSelect"}, ERR_SELECTBRUSH},
      {"SelectAnim", {"SelectAnim", 2, 1}, {"EndSelect"}, ERR_SELECTANIM},
      {"SelectMask", {"SelectMask", 8}, {"EndSelect"}, ERR_SELECTMASK},
      {"SelectAlphaChannel", {"SelectAlphaChannel", 8}, {"EndSelect"}, ERR_SELECTALPHACHANNEL},
      {"double buffering", {"BeginDoubleBuffer"}, {"EndDoubleBuffer"}, ERR_ENDDOUBLEBUFFER},
  };
  const std::string gif = play_fixture("play_delays.gif");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<qvCallValue> begin_args(c.begin.begin() + 1, c.begin.end());
    ASSERT_EQ(cc.call_values(c.begin[0].str().c_str(), begin_args).code, 0);
    EXPECT_EQ(cc.call("PlayAnim", 1, 0, 0).code, c.code);
    EXPECT_EQ(cc.call("PlayAnim", 1, 0, 0, qvCallTable{{"async", true}}).code, c.code);
    EXPECT_EQ(cc.call("PlayAnimDisk", gif).code, c.code);
    ASSERT_EQ(cc.call_values(c.end[0].str().c_str(), {}).code, 0);
  }
  EXPECT_EQ(anims(), 2);
  // Selecting a frame of the played anim itself ends the selection first.
  ASSERT_EQ(cc.call("SelectAnim", 1, 2).code, 0);
  EXPECT_EQ(cc.call("PlayAnim", 1, 0, 0, ANIM_FASTSPEED).code, 0);
  EXPECT_EQ(cc.call("EndSelect").code != 0, true);
  // Inside BeginRefresh.
  display(1)->refresh_mode = 1;
  EXPECT_EQ(cc.call("PlayAnim", 1, 0, 0).code, ERR_BEGINREFRESH);
  display(1)->refresh_mode = 0;
  EXPECT_EQ(cc.call("PlayAnim", 7).code, ERR_FINDANIM);
  EXPECT_EQ(cc.call("PlayAnim").code, ERR_MISSINGPARAMTR);
  EXPECT_EQ(cc.call("PlayAnim", 1, 0, 0, 0, 1, 0).code, ERR_TOOMANYARGS);
  EXPECT_EQ(anim(1)->header.lock_count, 0);
}

// On a display whose picture takes 16 pens, in the pen mode: frames of
// 8-bit pens cannot go there, by the display routine's own check, and
// frames of 4-bit pens or any frames in the remapping mode can.
TEST_F(AnimPlay, PaletteFramesDeeperThanThePalettePictureAreRefused) {
  ASSERT_EQ(libs.add(cc, {"palette"}), 0);
  ASSERT_EQ(cc.call("CreateBGPic", 2, kWidth, kHeight, qvCallTable{{"palette", -990}}).code, 0);  // PALETTE_GRAY16
  ASSERT_EQ(cc.call("DisplayBGPic", 2).code, 0);
  ASSERT_NE(display(1)->pic.pixels, nullptr);
  const qvCallTable pens{{"loadpalette", true}};
  ASSERT_EQ(cc.call("LoadAnim", 8, play_fixture("play_pens8.gif"), pens).code, 0);
  ASSERT_EQ(cc.call("LoadAnim", 4, play_fixture("play_pens4.gif"), pens).code, 0);
  ASSERT_EQ(anim(8)->frames[1].depth, 8);
  ASSERT_EQ(anim(4)->frames[1].depth, 4);
  ASSERT_EQ(cc.call("SetPaletteMode", 0).code, 0);  // PALETTEMODE_PEN
  EXPECT_EQ(cc.call("PlayAnim", 8, 0, 0, ANIM_FASTSPEED).code, ERR_DEPTHMISMATCH);
  EXPECT_TRUE(shown_frames.empty());
  EXPECT_EQ(cc.call("DisplayAnimFrame", 8, 0, 0, 1).code, ERR_DEPTHMISMATCH);
  EXPECT_EQ(cc.call("PlayAnimDisk", play_fixture("play_pens8.gif"), 0, 0, pens, ANIM_FASTSPEED).code,
            ERR_DEPTHMISMATCH);
  const qvCallResult r = cc.call("PlayAnim", 8, 0, 0, qvCallTable{{"async", true}});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(cc.call("AsyncDrawFrame", r.pointer(0)).code, ERR_DEPTHMISMATCH);
  ASSERT_EQ(cc.call("CancelAsyncDraw", r.pointer(0)).code, 0);
  EXPECT_EQ(anim(8)->header.lock_count, 0);
  EXPECT_EQ(anims(), 2);
  EXPECT_EQ(cc.call("PlayAnim", 4, 0, 0, ANIM_FASTSPEED).code, 0);
  EXPECT_EQ(shown_frames, std::vector<int32_t>({1, 2}));
  ASSERT_EQ(cc.call("SetPaletteMode", 1).code, 0);  // PALETTEMODE_REMAP
  EXPECT_EQ(cc.call("PlayAnim", 8, 0, 0, ANIM_FASTSPEED).code, 0);
}

TEST(AnimPlaySpeeds, TheTableOfSpeeds) {
  EXPECT_EQ(anim_play_speed_delay(ANIM_FASTSPEED), 0);
  EXPECT_EQ(anim_play_speed_delay(ANIM_NORMALSPEED), 60);
  EXPECT_EQ(anim_play_speed_delay(ANIM_SLOWSPEED), 160);
  EXPECT_EQ(anim_play_speed_delay(ANIM_DEFAULTSPEED), ANIM_DEFAULTSPEED);
  EXPECT_EQ(anim_play_speed_delay(-5), 0);
  EXPECT_EQ(anim_play_speed_delay(0), 0);
  EXPECT_EQ(anim_play_speed_delay(5), 100);
  // 2^31 ticks would pass 32 bits; the delay stops at the largest.
  EXPECT_EQ(anim_play_speed_delay(INT32_MAX), INT32_MAX);
  EXPECT_EQ(anim_play_speed_delay(107374182), 2147483640);
  EXPECT_EQ(anim_play_speed_delay(107374183), INT32_MAX);
}

}  // namespace
