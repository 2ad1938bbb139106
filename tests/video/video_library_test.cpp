// The video library through its commands: video objects opened from the
// CDXL files of the set-up step, played straight on display 1 in a window
// of the test X server or as layers of its picture, their frames read back
// from the window and compared with ffmpeg's decoding.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "audio/channels/sound_channel.h"
#include "display/display_services.h"
#include "display/layers/layer.h"
#include "display/pictures/screen_sprite.h"
#include "display/window/display_geometry.h"
#include "display/window/display_open.h"
#include "display/window/display_present.h"
#include "display/window/display_refresh.h"
#include "gfx/image/image_scale.h"
#include "gfx/image/object_image.h"
#include "gfx/store/adapter_view.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "quorvanta/error_codes.h"
#include "runtime/errors/error_messages.h"
#include "support/display_satellite.h"
#include "support/run_process.h"
#include "support/size_limit.h"
#include "video/video.h"
#include "video_engine_fixture.h"
#include "vm/vm_words.h"

using namespace video_test;

namespace {

// Pictures compared without printing them.
testing::AssertionResult same_pixels(const std::string &got, const std::string &want) {
  if (got == want) return testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) at++;
  auto hex = [at](const std::string &s) {
    std::string out;
    char b[4];
    for (size_t i = at; i < at + 6 && i < s.size(); i++) {
      std::snprintf(b, sizeof b, "%02x", static_cast<uint8_t>(s[i]));
      out += b;
    }
    return out;
  };
  return testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size()
                                     << ", first difference at byte " << at << ": " << hex(got) << " against "
                                     << hex(want);
}

constexpr int32_t kCenter = -100000;
constexpr int32_t kKeepAspect = 100000;
constexpr int32_t kVideoType = 50, kLayerType = 22;
constexpr int32_t kAttrWidth = 0, kAttrHeight = 1, kAttrNumFrames = 11, kAttrDuration = 14, kAttrPosition = 18,
                  kAttrFormat = 19, kAttrCanSeek = 72, kAttrDriver = 75, kAttrPlaying = 83, kAttrPaused = 84,
                  kAttrLoader = 91;

class VideoLibraryTest : public VideoEngineTest {
 protected:
  void SetUp() override {
    VideoEngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(libs.add(cc, {"draw", "layers", "brush", "graphics", "video"}), 0);
    ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
    pump(5);
  }

  qvVideo *video(int32_t id) {
    qvVideo *v = nullptr;
    video_get(qvObjectRef{id, nullptr}, &v, VIDEO_GET_DETACHED);
    return v;
  }
  int32_t state(int32_t id) { return video(id) != nullptr ? video(id)->state.load() : -1; }

  // Flushes the videos' window updates until the condition holds (at most
  // five seconds).
  template <typename Done>
  bool flush_until(Done done) {
    for (int i = 0; i < 500; i++) {
      disp_flush_async_updates(cc.state());
      if (done()) return true;
      os_sleep_ms(10);
    }
    return done();
  }

  // The window's pixels of a rectangle as rgb24.
  std::string window_rgb(int x, int y, int w, int h, qvDisplay *on = nullptr) {
    XSync(inspector_, False);
    for (qvX11Connection *c = x11_driver.connections; c != nullptr; c = c->next) XSync(c->display, False);
    XImage *image = XGetImage(inspector_, (on != nullptr ? on : d)->x11.window->window, x, y, w, h, AllPlanes, ZPixmap);
    std::string out;
    if (image == nullptr) return out;
    for (int j = 0; j < h; j++)
      for (int i = 0; i < w; i++) {
        const unsigned long p = XGetPixel(image, i, j);
        out += static_cast<char>(p >> 16 & 0xFF);
        out += static_cast<char>(p >> 8 & 0xFF);
        out += static_cast<char>(p & 0xFF);
      }
    XDestroyImage(image);
    return out;
  }

  // The index of the ffmpeg frame equal to the pixels, or -1.
  static int frame_index(const std::vector<std::string> &frames, const std::string &rgb) {
    for (size_t i = 0; i < frames.size(); i++)
      if (frames[i] == rgb) return static_cast<int>(i);
    return -1;
  }

  static std::string rgb_of(qvBitmap *bitmap, int32_t w, int32_t h) {
    std::string out;
    qvScopedLock lock(bitmap, 0);
    if (!lock) return out;
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++) {
        const auto *row = static_cast<const uint8_t *>(lock.lock.pixels) +
                          static_cast<size_t>(y) * lock.lock.pitch * lock.lock.bytes_per_pixel;
        uint32_t word = 0;
        std::memcpy(&word, row + x * 4, 4);
        const qvRgb8 c = gfx_split32(lock.lock.format, word);
        out += static_cast<char>(c.r);
        out += static_cast<char>(c.g);
        out += static_cast<char>(c.b);
      }
    return out;
  }

  // A PNG's pixels as rgb24, read by ImageMagick.
  static std::string png_rgb(const std::string &path) {
    qvProcessResult r = qv_run_process({"convert", path, "-depth", "8", "rgb:-"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  const std::string silent = fixture("silent_2s.cdxl");  // 32 x 16, 31 frames
  const std::string pal8 = fixture("pal8.cdxl");         // 36 x 20, 4 frames
};

TEST_F(VideoLibraryTest, OpeningClosingAndProbingObjects) {
  rt_console_set_quiet(0);
  testing::internal::CaptureStdout();
  ASSERT_EQ(cc.call("OpenVideo", 1, silent).code, 0);
  const std::string printed = testing::internal::GetCapturedStdout();
  rt_console_set_quiet(1);
  EXPECT_NE(printed.find("Loading video"), std::string::npos) << printed;
  EXPECT_NE(printed.find("done"), std::string::npos) << printed;

  qvCallResult handle = cc.call("OpenVideo", nil, pal8);
  ASSERT_EQ(handle.code, 0);
  ASSERT_NE(handle.pointer(0), nullptr);
  qvVideo *first = video(1);
  // An id in use replaces the old video.
  ASSERT_EQ(cc.call("OpenVideo", 1, pal8).code, 0);
  EXPECT_EQ(cc.call("GetAttribute", kVideoType, 1, kAttrWidth).num(0), 36);
  (void)first;

  const std::string png = tmp.file("p.png");
  ASSERT_EQ(qv_run_process({"convert", "-size", "4x4", "xc:red", png}).status, 0);
  EXPECT_EQ(cc.call("OpenVideo", 2, png).code, ERR_LOADVIDEO);
  EXPECT_EQ(cc.call("OpenVideo", 2, tmp.file("missing.cdxl")).code, ERR_READFILE);
  EXPECT_EQ(video(2), nullptr);

  EXPECT_EQ(cc.call("CloseVideo", 7).code, ERR_FINDVIDEO);
  int stray = 0;
  EXPECT_EQ(cc.call("CloseVideo", &stray).code, ERR_FINDARRAY);
  EXPECT_EQ(cc.call("CloseVideo", handle.pointer(0)).code, 0);

  EXPECT_EQ(cc.call("IsVideo", silent).num(0), 1);
  EXPECT_EQ(cc.call("IsVideo", png).num(0), 0);
  EXPECT_EQ(cc.call("IsVideoPlaying", 1).num(0), 0);
  EXPECT_EQ(cc.call("ForceVideoMode").code, ERR_UNSUPPORTEDFEAT);
  EXPECT_EQ(cc.call("ForceVideoMode", 1, 2).code, ERR_UNSUPPORTEDFEAT);

  // 2 changes nothing; 0 leaves only the operating system's back end,
  // which opens nothing here; 1 the system's own again.
  ASSERT_EQ(cc.call("ForceVideoDriver", 2).code, 0);
  EXPECT_EQ(cc.call("OpenVideo", 3, silent).code, 0);
  ASSERT_EQ(cc.call("ForceVideoDriver", 0).code, 0);
  EXPECT_EQ(cc.call("OpenVideo", 4, silent).code, ERR_LOADVIDEO);
  ASSERT_EQ(cc.call("ForceVideoDriver", 1).code, 0);
  EXPECT_EQ(cc.call("OpenVideo", 4, silent).code, 0);
  EXPECT_EQ(cc.call("CloseVideo", 1).code, 0);
  EXPECT_EQ(video(1), nullptr);
}

TEST_F(VideoLibraryTest, StatesFollowTheCommands) {
  ASSERT_EQ(cc.call("OpenVideo", 1, silent).code, 0);
  EXPECT_EQ(cc.call("StopVideo", 1).code, ERR_VIDSTOPPED);
  EXPECT_EQ(cc.call("PauseVideo", 1).code, ERR_VIDNOTPLAYING);
  EXPECT_EQ(cc.call("SeekVideo", 1, video(1)->duration).code, ERR_SEEKRANGE);
  EXPECT_EQ(cc.call("SeekVideo", 1, -1).code, ERR_SEEKRANGE);  // read unsigned
  ASSERT_EQ(cc.call("PlayVideo", 1).code, 0);
  EXPECT_EQ(state(1), VIDEO_STATE_PLAYING);
  EXPECT_EQ(cc.call("IsVideoPlaying", 1).num(0), 1);
  EXPECT_EQ(cc.call("GetAttribute", kVideoType, 1, kAttrPlaying).num(0), 1);
  EXPECT_EQ(cc.call("PlayVideo", 1).code, ERR_VIDPLAYING);
  EXPECT_EQ(cc.call("ResumeVideo", 1).code, ERR_VIDNOTPAUSED);
  ASSERT_EQ(cc.call("PauseVideo", 1).code, 0);
  EXPECT_EQ(state(1), VIDEO_STATE_PAUSED);
  EXPECT_EQ(cc.call("IsVideoPlaying", 1).num(0), 0);
  EXPECT_EQ(cc.call("PlayVideo", 1).code, ERR_VIDPAUSED);
  ASSERT_EQ(cc.call("ResumeVideo", 1).code, 0);
  EXPECT_EQ(state(1), VIDEO_STATE_PLAYING);
  // The end: state 4 without a handler, stopping it succeeds.
  ASSERT_TRUE(flush_until([&] { return state(1) == VIDEO_STATE_ENDED; }));
  EXPECT_EQ(cc.call("StopVideo", 1).code, 0);
  EXPECT_EQ(state(1), VIDEO_STATE_STOPPED);
  EXPECT_EQ(cc.call("StopVideo", 1).code, ERR_VIDSTOPPED);

  // Volume: a percentage of 64, clamped.
  ASSERT_EQ(cc.call("SetVideoVolume", 1, "50%").code, 0);
  EXPECT_EQ(video(1)->volume, 32);
  ASSERT_EQ(cc.call("SetVideoVolume", 1, 100).code, 0);
  EXPECT_EQ(video(1)->volume, 64);

  // Sizes: below 1 refused, KEEPASPRAT from the source's aspect (2:1).
  EXPECT_EQ(cc.call("SetVideoSize", 1, 0, 10).code, ERR_BADDIMENSIONS);
  ASSERT_EQ(cc.call("SetVideoSize", 1, 64, kKeepAspect).code, 0);
  EXPECT_EQ(video(1)->requested_width, 64);
  EXPECT_EQ(video(1)->requested_height, 32);
  ASSERT_EQ(cc.call("SetVideoSize", 1, "50%", "50%").code, 0);
  EXPECT_EQ(video(1)->requested_width, 16);
  EXPECT_EQ(video(1)->requested_height, 8);
}

TEST_F(VideoLibraryTest, SeekingAStoppedVideoSetsTheNextStart) {
  const std::vector<std::string> frames = ffmpeg_frames(silent, 32, 16);
  ASSERT_EQ(frames.size(), 31u);
  ASSERT_EQ(cc.call("OpenVideo", 1, silent).code, 0);
  ASSERT_EQ(cc.call("SeekVideo", 1, 1000).code, 0);
  EXPECT_EQ(cc.call("GetAttribute", kVideoType, 1, kAttrPosition).num(0), 1000);
  ASSERT_EQ(cc.call("PlayVideo", 1, 0, 0).code, 0);
  // The first frame shown is frame 1000 / 1000 x rate, truncated.
  const int first = static_cast<int>(1.0 * kCdxlRate);
  int seen = -1;
  ASSERT_TRUE(flush_until([&] { return (seen = frame_index(frames, window_rgb(0, 0, 32, 16))) >= 0; }));
  EXPECT_GE(seen, first);
  EXPECT_LE(seen, first + 3);
  ASSERT_EQ(cc.call("StopVideo", 1).code, 0);
}

TEST_F(VideoLibraryTest, ADirectVideoShowsItsFramesWhereItWasPut) {
  const std::vector<std::string> frames = ffmpeg_frames(silent, 32, 16);
  ASSERT_EQ(cc.call("OpenVideo", 1, silent).code, 0);
  ASSERT_EQ(cc.call("PlayVideo", 1, kCenter, kCenter).code, 0);
  const int x = (320 - 32) / 2, y = (240 - 16) / 2;
  EXPECT_EQ(video(1)->resolved_x, x);
  EXPECT_EQ(video(1)->resolved_y, y);
  ASSERT_TRUE(flush_until([&] { return frame_index(frames, window_rgb(x, y, 32, 16)) >= 0; }));
  ASSERT_EQ(cc.call("PauseVideo", 1).code, 0);
  // A refresh of the display shows the paused picture again, and only it.
  ASSERT_EQ(gfx_refresh_display(cc.state(), d, 0), 0);
  const int paused = frame_index(frames, window_rgb(x, y, 32, 16));
  EXPECT_GE(paused, 0);
  os_sleep_ms(200);
  disp_flush_async_updates(cc.state());
  ASSERT_EQ(gfx_refresh_display(cc.state(), d, 0), 0);
  EXPECT_EQ(frame_index(frames, window_rgb(x, y, 32, 16)), paused);

  // Moved and doubled while paused: the picture follows (nearest
  // neighbour: each pixel twice).
  ASSERT_EQ(cc.call("SetVideoPosition", 1, 10, 20).code, 0);
  ASSERT_EQ(cc.call("SetVideoSize", 1, 64, 32).code, 0);
  EXPECT_EQ(video(1)->shown_width, 64);
  ASSERT_EQ(cc.call("ResumeVideo", 1).code, 0);
  std::string doubled;
  ASSERT_TRUE(flush_until([&] {
    const std::string rgb = window_rgb(10, 20, 64, 32);
    std::string half;
    for (int j = 0; j < 32; j += 2)
      for (int i = 0; i < 64; i += 2) half += rgb.substr((static_cast<size_t>(j) * 64 + i) * 3, 3);
    return frame_index(frames, half) >= 0;
  }));
  ASSERT_EQ(cc.call("StopVideo", 1).code, 0);
  // The picture is shown again where the video was (black).
  EXPECT_TRUE(same_pixels(window_rgb(10, 20, 64, 32), std::string(64 * 32 * 3, '\0')));
}

TEST_F(VideoLibraryTest, ADrawingCommandLeavesTheVideosRectangleToTheVideo) {
  ASSERT_EQ(cc.call("OpenVideo", 1, silent).code, 0);
  ASSERT_EQ(cc.call("PlayVideo", 1, 0, 0).code, 0);
  const std::vector<std::string> frames = ffmpeg_frames(silent, 32, 16);
  ASSERT_TRUE(flush_until([&] { return frame_index(frames, window_rgb(0, 0, 32, 16)) >= 0; }));
  // Paused, or ended on a loaded machine: either keeps its rectangle.
  const int32_t paused = cc.call("PauseVideo", 1).code;
  ASSERT_TRUE(paused == 0 || state(1) == VIDEO_STATE_ENDED) << paused;
  ASSERT_EQ(gfx_refresh_display(cc.state(), d, 0), 0);
  const std::string before = window_rgb(0, 0, 32, 16);
  // A line through the video and beyond it.
  ASSERT_EQ(cc.call("Line", 0, 8, 100, 8, 0xFFFFFF).code, 0);
  EXPECT_TRUE(same_pixels(window_rgb(0, 0, 32, 16), before));
  EXPECT_EQ(window_rgb(50, 8, 1, 1), std::string("\xFF\xFF\xFF", 3));
  // Double buffering is refused while it plays.
  EXPECT_EQ(cc.call("BeginDoubleBuffer").code, ERR_VIDATTACHED);
  ASSERT_EQ(cc.call("StopVideo", 1).code, 0);
}

TEST_F(VideoLibraryTest, TheOverlayMaskIsSetExactlyOverTheDirectVideos) {
  ASSERT_EQ(cc.call("OpenVideo", 1, silent).code, 0);
  ASSERT_EQ(cc.call("OpenVideo", 2, pal8).code, 0);
  ASSERT_EQ(cc.call("PlayVideo", 1, 5, 7).code, 0);
  ASSERT_EQ(cc.call("PlayVideo", 2, 300, 230).code, 0);  // cut by the display's edge
  auto inside = [](int x, int y) {
    return (x >= 5 && x < 37 && y >= 7 && y < 23) || (x >= 300 && x < 336 && y >= 230 && y < 250);
  };
  qvBitmap *set = disp_services()->media.overlay_mask(d->bgpic, d);
  qvBitmap *cleared = video_build_overlay_mask(nullptr, d);
  ASSERT_NE(set, nullptr);
  ASSERT_NE(cleared, nullptr);
  {
    qvScopedPlane a(set, false), b(cleared, false);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    int wrong = 0;
    for (int y = 0; y < 240; y++)
      for (int x = 0; x < 320; x++) {
        const bool on = (a.data[y * a.row_bytes + x / 8] & (0x80 >> (x & 7))) != 0;
        const bool off = (b.data[y * b.row_bytes + x / 8] & (0x80 >> (x & 7))) == 0;
        if (on != inside(x, y) || off != inside(x, y)) wrong++;
      }
    EXPECT_EQ(wrong, 0);
  }
  bmp_free_mask(set);
  bmp_free_mask(cleared);
  ASSERT_EQ(cc.call("StopVideo", 1).code, 0);
  ASSERT_EQ(cc.call("StopVideo", 2).code, 0);
  EXPECT_EQ(disp_services()->media.overlay_mask(d->bgpic, d), nullptr);
}

TEST_F(VideoLibraryTest, AVideoPlaysAsALayerAndStopsWithTheLayers) {
  const std::vector<std::string> frames = ffmpeg_frames(silent, 32, 16);
  ASSERT_EQ(cc.call("OpenVideo", 1, silent).code, 0);
  EXPECT_EQ(cc.call("PlayVideo", 1, 0, 0, qvCallTable{{"uselayer", true}}).code, ERR_NOLAYERS);
  ASSERT_EQ(cc.call("EnableLayers").code, 0);
  ASSERT_EQ(cc.call("PlayVideo", 1, 40, 30, qvCallTable{{"uselayer", true}}).code, 0);
  qvLayer *layer = layer_first(d->bgpic);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->type, static_cast<uint32_t>(LAYER_VIDEO));
  EXPECT_EQ(cc.call("GetAttribute", kLayerType, 1, kAttrPlaying).num(0), 1);
  EXPECT_EQ(cc.call("GetAttribute", kLayerType, 1, kAttrFormat).str(0), "CDXL");
  ASSERT_TRUE(flush_until([&] {
    return layer->base->image.rgb != nullptr && frame_index(frames, rgb_of(layer->base->image.rgb, 32, 16)) >= 0;
  }));
  ASSERT_TRUE(flush_until([&] { return frame_index(frames, window_rgb(40, 30, 32, 16)) >= 0; }));
  // A layer shows it: not playable straight on the display.
  ASSERT_EQ(cc.call("PauseLayer", 1).code, 0);
  EXPECT_EQ(state(1), VIDEO_STATE_PAUSED);
  EXPECT_EQ(cc.call("PlayVideo", 1).code, ERR_VIDPAUSED);
  ASSERT_EQ(cc.call("ResumeLayer", 1).code, 0);
  ASSERT_EQ(cc.call("SetLayerVolume", 1, "50%").code, 0);
  EXPECT_EQ(video(1)->volume, 32);
  EXPECT_EQ(cc.call("SetVideoSize", 1, 10, 10).code, ERR_VIDLAYERFUNC);
  // A second layer play opens a private instance for a second layer.
  ASSERT_EQ(cc.call("PlayVideo", 1, 100, 30, qvCallTable{{"uselayer", true}}).code, 0);
  EXPECT_EQ(layer_count(d->bgpic), 2);
  int detached = 0;
  for (const qvVideo &v : rt_objects(video_first())) detached += v.detached;
  EXPECT_EQ(detached, 1);
  // Closing detaches: the id is free at once, the layers keep playing.
  ASSERT_EQ(cc.call("CloseVideo", 1).code, 0);
  EXPECT_EQ(cc.call("IsVideoPlaying", 1).code, ERR_FINDVIDEO);
  ASSERT_EQ(cc.call("OpenVideo", 1, pal8).code, 0);
  // DisableLayers stops every layer video.
  ASSERT_EQ(cc.call("DisableLayers").code, 0);
  for (const qvVideo &v : rt_objects(video_first())) EXPECT_EQ(v.state.load(), VIDEO_STATE_STOPPED);
  ASSERT_EQ(cc.call("EnableLayers").code, 0);
  // Removing the layers frees the detached ones.
  ASSERT_EQ(cc.call("RemoveLayer", 2).code, 0);
  ASSERT_EQ(cc.call("RemoveLayer", 1).code, 0);
  int left = 0;
  for (const qvVideo &v : rt_objects(video_first())) left += 1 + v.detached * 100;
  EXPECT_EQ(left, 1);
}

TEST_F(VideoLibraryTest, StopLayerAndSeekLayerActOnTheLayersVideo) {
  ASSERT_EQ(cc.call("OpenVideo", 1, silent).code, 0);
  ASSERT_EQ(cc.call("EnableLayers").code, 0);
  ASSERT_EQ(cc.call("PlayVideo", 1, 0, 0, qvCallTable{{"uselayer", true}}).code, 0);
  EXPECT_EQ(cc.call("PlayVideo", 1, 0, 0).code, ERR_VIDPLAYING);
  ASSERT_EQ(cc.call("StopLayer", 1).code, 0);
  EXPECT_EQ(state(1), VIDEO_STATE_STOPPED);
  EXPECT_EQ(cc.call("PlayVideo", 1, 0, 0).code, ERR_DBVIDEOLAYER);
  ASSERT_EQ(cc.call("SeekLayer", 1, 500).code, 0);
  ASSERT_EQ(cc.call("PlayLayer", 1).code, 0);
  EXPECT_EQ(state(1), VIDEO_STATE_PLAYING);
  EXPECT_GE(cc.call("GetAttribute", kLayerType, 1, kAttrPosition).num(0), 0);
  ASSERT_EQ(cc.call("StopLayer", 1).code, 0);
}

TEST_F(VideoLibraryTest, GrabbedFramesAreFfmpegsFrames) {
  const std::vector<std::string> frames = ffmpeg_frames(pal8, 36, 20);
  ASSERT_EQ(frames.size(), 4u);
  ASSERT_EQ(cc.call("OpenVideo", 1, pal8).code, 0);
  qvCallResult grabbed = cc.call("GetVideoFrame", nil, 1, 1);
  ASSERT_EQ(grabbed.code, 0);
  for (int n : {2, 3, 1}) ASSERT_EQ(cc.call("GetVideoFrame", 10 + n, n, 1).code, 0) << n;
  auto brush_rgb = [&](qvObjectRef ref) {
    qvShownImage shown{};
    EXPECT_EQ(rt_object_image(3, ref, 0, 0, &shown), 0);
    return shown.image.rgb != nullptr ? rgb_of(shown.image.rgb, 36, 20) : std::string();
  };
  EXPECT_TRUE(same_pixels(brush_rgb(qvObjectRef{0, grabbed.pointer(0)}), frames[0]));
  EXPECT_TRUE(same_pixels(brush_rgb(qvObjectRef{12, nullptr}), frames[1]));
  EXPECT_TRUE(same_pixels(brush_rgb(qvObjectRef{13, nullptr}), frames[2]));
  EXPECT_TRUE(same_pixels(brush_rgb(qvObjectRef{11, nullptr}), frames[0]));

  EXPECT_EQ(cc.call("GetVideoFrame", 2, 0, 1).code, ERR_VIDEOFRAME);
  EXPECT_EQ(cc.call("GetVideoFrame", 2, 1, 1, 2).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("GetVideoFrame", 2, video(1)->duration, 1, 1).code, ERR_SEEKRANGE);
  ASSERT_EQ(cc.call("OpenVideo", 2, silent).code, 0);
  ASSERT_EQ(cc.call("PlayVideo", 2).code, 0);
  EXPECT_EQ(cc.call("GetVideoFrame", 3, 1, 2).code, ERR_FGRABVIDSTATE);
  ASSERT_EQ(cc.call("StopVideo", 2).code, 0);
}

TEST_F(VideoLibraryTest, AFrameLayerShowsTheFrameWhileTheVideoPlaysOn) {
  const std::vector<std::string> frames = ffmpeg_frames(silent, 32, 16);
  ASSERT_EQ(cc.call("OpenVideo", 1, silent).code, 0);
  EXPECT_EQ(cc.call("DisplayVideoFrame", 1, 10, 10, 500).code, ERR_NOLAYERS);
  ASSERT_EQ(cc.call("EnableLayers").code, 0);
  ASSERT_EQ(cc.call("PlayVideo", 1, 200, 100).code, 0);
  ASSERT_EQ(cc.call("DisplayVideoFrame", 1, 10, 10, 500).code, 0);
  EXPECT_EQ(state(1), VIDEO_STATE_PLAYING);
  ASSERT_EQ(layer_count(d->bgpic), 1);
  // By time, as every grab by time: the seek's frame (500 / 1000 x rate,
  // truncated), then the 15 frames of the skip count passed over.
  EXPECT_EQ(frame_index(frames, window_rgb(10, 10, 32, 16)), static_cast<int>(0.5 * kCdxlRate) + 15);
  EXPECT_EQ(cc.call("SeekVideo", 1, 5000).code, ERR_SEEKRANGE);
  ASSERT_EQ(cc.call("StopVideo", 1).code, 0);
}

TEST_F(VideoLibraryTest, ADumpWritesFfmpegsFramesAndTheSound) {
  const std::string path = fixture("pal5_sound.cdxl");
  const std::vector<std::string> frames = ffmpeg_frames(path, 50, 30);
  ASSERT_EQ(frames.size(), 5u);
  ASSERT_EQ(cc.call("OpenVideo", 1, path).code, 0);
  EXPECT_EQ(cc.call("DumpVideo", 1, 0, 0, tmp.file("x"), 5).code, ERR_WRONGUSAGE);
  const std::string base = tmp.file("d");
  ASSERT_EQ(cc.call("DumpVideo", 1, 0, 0, base, 1).code, 0);
  for (int n = 0; n < 5; n++) EXPECT_TRUE(same_pixels(png_rgb(base + std::to_string(n) + ".png"), frames[n])) << n;
  EXPECT_EQ(qv_run_process({"soxi", base + ".wav"}).status, 0);
  ASSERT_EQ(cc.call("PlayVideo", 1).code, 0);
  EXPECT_EQ(cc.call("DumpVideo", 1).code, ERR_WRONGUSAGE);
  ASSERT_EQ(cc.call("StopVideo", 1).code, 0);
}

TEST_F(VideoLibraryTest, AttributesOfAVideo) {
  ASSERT_EQ(cc.call("OpenVideo", 1, silent).code, 0);
  EXPECT_EQ(cc.call("GetAttribute", kVideoType, 1, kAttrFormat).str(0), "CDXL");
  EXPECT_EQ(cc.call("GetAttribute", kVideoType, 1, kAttrWidth).num(0), 32);
  EXPECT_EQ(cc.call("GetAttribute", kVideoType, 1, kAttrHeight).num(0), 16);
  EXPECT_EQ(cc.call("GetAttribute", kVideoType, 1, kAttrNumFrames).num(0), 31);
  EXPECT_EQ(cc.call("GetAttribute", kVideoType, 1, kAttrDuration).num(0), static_cast<int>(31 / kCdxlRate * 1000));
  EXPECT_EQ(cc.call("GetAttribute", kVideoType, 1, kAttrCanSeek).num(0), 1);
  EXPECT_EQ(cc.call("GetAttribute", kVideoType, 1, kAttrDriver).num(0), 1);
  EXPECT_EQ(cc.call("GetAttribute", kVideoType, 1, kAttrLoader).str(0), "inbuilt");
  EXPECT_EQ(cc.call("GetAttribute", kVideoType, 9, kAttrWidth).code, ERR_FINDVIDEO);
}

TEST_F(VideoLibraryTest, TheSoundSideStopsVideos) {
  ASSERT_EQ(cc.call("OpenVideo", 1, fixture("play_2s.cdxl")).code, 0);
  ASSERT_EQ(cc.call("OpenVideo", 2, silent).code, 0);
  ASSERT_EQ(cc.call("PlayVideo", 1).code, 0);
  ASSERT_EQ(cc.call("PlayVideo", 2, 100, 0).code, 0);
  snd_video_hooks().stop_by_ref(cc.state(), qvObjectRef{2, nullptr});
  EXPECT_EQ(state(2), VIDEO_STATE_STOPPED);
  EXPECT_EQ(state(1), VIDEO_STATE_PLAYING);
  ASSERT_EQ(cc.call("CloseAudio").code, 0);
  EXPECT_EQ(state(1), VIDEO_STATE_STOPPED);
}

}  // namespace

namespace {

TEST_F(VideoLibraryTest, TargetsAndDisplaysThatRefuseOrStopVideos) {
  ASSERT_EQ(cc.call("OpenVideo", 1, silent).code, 0);
  ASSERT_EQ(cc.call("CreateBrush", 1, 10, 10).code, 0);
  ASSERT_EQ(cc.call("SelectBrush", 1).code, 0);
  EXPECT_EQ(cc.call("PlayVideo", 1).code, ERR_SELECTBRUSH);
  EXPECT_EQ(cc.call("DisplayVideoFrame", 1, 0, 0, 0).code, ERR_SELECTBRUSH);
  ASSERT_EQ(cc.call("EndSelect").code, 0);
  // A display that videos play on, straight or as a layer, is not closed
  // under them.
  ASSERT_EQ(cc.call("PlayVideo", 1, 0, 0).code, 0);
  EXPECT_TRUE(disp_services()->media.videos_busy(d, true, false));
  EXPECT_EQ(cc.call("CloseDisplay", 1).code, ERR_VIDATTACHED);
  EXPECT_EQ(state(1), VIDEO_STATE_PLAYING);
  ASSERT_EQ(cc.call("StopVideo", 1).code, 0);
  EXPECT_FALSE(disp_services()->media.videos_busy(d, false, true));
  ASSERT_EQ(cc.call("EnableLayers").code, 0);
  ASSERT_EQ(cc.call("PlayVideo", 1, 0, 0, qvCallTable{{"uselayer", true}}).code, 0);
  EXPECT_FALSE(disp_services()->media.videos_busy(d, true, false));
  EXPECT_TRUE(disp_services()->media.videos_busy(d, false, false));
  EXPECT_EQ(cc.call("CloseDisplay", 1).code, ERR_VIDATTACHED);
  ASSERT_EQ(cc.call("StopLayer", 1).code, 0);
  ASSERT_EQ(cc.call("RemoveLayer", 1).code, 0);
  ASSERT_EQ(cc.call("DisableLayers").code, 0);
  // The window closing for good (as at the program's end) stops the videos
  // playing on it.
  ASSERT_EQ(cc.call("PlayVideo", 1, 0, 0).code, 0);
  ASSERT_EQ(disp_close_window(cc.state(), d, nullptr, DISP_CLOSE_BACKFILL), 0);
  EXPECT_EQ(state(1), VIDEO_STATE_STOPPED);
  EXPECT_EQ(cc.call("StopVideo", 1).code, ERR_VIDSTOPPED);
  // A closed display has no window to play on.
  EXPECT_EQ(cc.call("PlayVideo", 1, 0, 0).code, ERR_WRONGUSAGE);
}

TEST_F(VideoLibraryTest, PlotLeavesTheWindowPixelToAVideoThatCoversIt) {
  const std::vector<std::string> frames = ffmpeg_frames(silent, 32, 16);
  ASSERT_EQ(cc.call("OpenVideo", 1, silent).code, 0);
  ASSERT_EQ(cc.call("PlayVideo", 1, 40, 20).code, 0);
  ASSERT_TRUE(flush_until([&] { return frame_index(frames, window_rgb(40, 20, 32, 16)) >= 0; }));
  const int32_t paused = cc.call("PauseVideo", 1).code;
  ASSERT_TRUE(paused == 0 || state(1) == VIDEO_STATE_ENDED) << paused;
  disp_flush_async_updates(cc.state());
  // The shown rectangle is [40, 72) x [20, 36).
  struct Point {
    int32_t x, y;
    bool covered;
  };
  for (const Point &p :
       {Point{40, 20, true}, Point{71, 35, true}, Point{72, 20, false}, Point{40, 36, false}, Point{39, 25, false}})
    EXPECT_EQ(disp_services()->media.video_covers(d, p.x, p.y), p.covered) << p.x << "," << p.y;
  const std::string before = window_rgb(50, 25, 1, 1);
  ASSERT_EQ(cc.call("Plot", 50, 25, 0xFFFFFF).code, 0);
  ASSERT_EQ(cc.call("Plot", 100, 100, 0xFFFFFF).code, 0);
  EXPECT_EQ(window_rgb(50, 25, 1, 1), before);
  EXPECT_EQ(window_rgb(100, 100, 1, 1), std::string("\xFF\xFF\xFF", 3));
  // The picture got the point: it shows once the video is gone.
  ASSERT_EQ(cc.call("StopVideo", 1).code, 0);
  EXPECT_EQ(window_rgb(50, 25, 1, 1), std::string("\xFF\xFF\xFF", 3));
  EXPECT_FALSE(disp_services()->media.video_covers(d, 50, 25));
}

TEST_F(VideoLibraryTest, InsertLayerShowsAVideosFirstFrame) {
  const std::vector<std::string> frames = ffmpeg_frames(silent, 32, 16);
  ASSERT_EQ(cc.call("OpenVideo", 1, silent).code, 0);
  ASSERT_EQ(cc.call("EnableLayers").code, 0);
  const int video_layer = static_cast<int>(LAYER_VIDEO);
  EXPECT_EQ(cc.call("InsertLayer", 0, video_layer, 9, 0, 0).code, ERR_FINDVIDEO);
  // A stopped video shows its own first frame.
  ASSERT_EQ(cc.call("InsertLayer", 0, video_layer, 1, 10, 10).code, 0);
  ASSERT_EQ(layer_count(d->bgpic), 1);
  EXPECT_EQ(layer_first(d->bgpic)->type, static_cast<uint32_t>(LAYER_VIDEO));
  EXPECT_TRUE(same_pixels(window_rgb(10, 10, 32, 16), frames[0]));
  EXPECT_EQ(cc.call("GetVideoFrame", nil, 1, 1).code, ERR_WRONGUSAGE);
  // A playing one goes on undisturbed: a private instance shows the frame,
  // here hidden and at the bottom of the stack.
  ASSERT_EQ(cc.call("OpenVideo", 2, silent).code, 0);
  ASSERT_EQ(cc.call("PlayVideo", 2, 200, 100).code, 0);
  ASSERT_EQ(cc.call("InsertLayer", 1, video_layer, 2, 60, 10, 1).code, 0);
  EXPECT_EQ(state(2), VIDEO_STATE_PLAYING);
  ASSERT_EQ(layer_count(d->bgpic), 2);
  EXPECT_EQ(layer_first(d->bgpic)->hidden, 1);
  int detached = 0;
  for (const qvVideo &v : rt_objects(video_first())) detached += v.detached;
  EXPECT_EQ(detached, 1);
  ASSERT_EQ(cc.call("ShowLayer", 1).code, 0);
  EXPECT_TRUE(same_pixels(window_rgb(60, 10, 32, 16), frames[0]));
  ASSERT_EQ(cc.call("StopVideo", 2).code, 0);
  // The private instance goes with its layer.
  ASSERT_EQ(cc.call("RemoveLayer", 1).code, 0);
  detached = 0;
  for (const qvVideo &v : rt_objects(video_first())) detached += v.detached;
  EXPECT_EQ(detached, 0);
}

TEST_F(VideoLibraryTest, TransparentPicturesAndUnseekableVideosRefuse) {
  const std::string png = tmp.file("red.png");
  ASSERT_EQ(qv_run_process({"convert", "-size", "320x240", "xc:red", png}).status, 0);
  ASSERT_EQ(cc.call("OpenVideo", 1, silent).code, 0);
  ASSERT_EQ(cc.call("LoadBGPic", 2, png, qvCallTable{{"transparency", 0xFF0000}}).code, 0);
  ASSERT_EQ(cc.call("DisplayBGPic", 2).code, 0);
  EXPECT_EQ(cc.call("PlayVideo", 1).code, ERR_VIDEOTRANS);
  EXPECT_EQ(state(1), VIDEO_STATE_STOPPED);

  // The test plugin's stream that cannot seek.
  setenv("TVID_NOSEEK", "1", 1);
  ASSERT_EQ(cc.call("OpenVideo", 2, tvid(8, 6, 30, 25)).code, 0);
  EXPECT_EQ(cc.call("GetAttribute", kVideoType, 2, kAttrCanSeek).num(0), 0);
  EXPECT_EQ(cc.call("SeekVideo", 2, 0).code, ERR_SEEKFORMAT);
  EXPECT_EQ(cc.call("GetVideoFrame", nil, 100, 2, 1).code, ERR_SEEKFORMAT);
  ASSERT_EQ(cc.call("EnableLayers").code, 0);
  EXPECT_EQ(cc.call("DisplayVideoFrame", 2, 0, 0, 100).code, ERR_SEEKFORMAT);
  // Its first frame needs no seek.
  EXPECT_EQ(cc.call("DisplayVideoFrame", 2, 0, 0, 0).code, 0);
}

TEST_F(VideoLibraryTest, OnVideoEndReachesTheHandlerOncePerPlay) {
  ASSERT_EQ(rt_init_input_queue(), 0);
  ASSERT_EQ(libs.add(cc, {"event"}), 0);
  static int ends = 0;
  ends = 0;
  qvVmCFunction handler = [](qvVmState *) -> int32_t {
    ++ends;
    return 0;
  };
  ASSERT_EQ(cc.call("InstallEventHandler", qvCallTable{{"onvideoend", handler}}).code, 0);
  ASSERT_EQ(cc.call("OpenVideo", 1, silent).code, 0);
  for (int play = 1; play <= 2; play++) {
    // An ended video plays again from the start.
    ASSERT_EQ(cc.call("PlayVideo", 1).code, 0) << play;
    ASSERT_TRUE(flush_until([&] { return state(1) == VIDEO_STATE_ENDED; })) << play;
    qvCallTable report;
    for (int i = 0; i < 100 && report.entries.empty(); i++) {
      qvCallResult r = cc.call("CheckEvent");
      ASSERT_EQ(r.code, 0);
      if (r.size() == 1 && r[0].kind == qvCallKind::Table) report = r[0].tab();
      if (report.entries.empty()) os_sleep_ms(10);
    }
    EXPECT_EQ(report["action"].str(), "OnVideoEnd") << play;
    EXPECT_EQ(report["id"].num(), 1) << play;
    // Once: nothing more follows while it stays ended.
    os_sleep_ms(100);
    ASSERT_EQ(cc.call("CheckEvent").code, 0);
    EXPECT_EQ(ends, play);
    EXPECT_EQ(state(1), VIDEO_STATE_ENDED);
  }
  ASSERT_EQ(cc.call("StopVideo", 1).code, 0);
  rt_reset_input_queue();
}

TEST_F(VideoLibraryTest, StopChannelOnTheVideosChannelStopsTheVideo) {
  ASSERT_EQ(cc.call("OpenVideo", 1, fixture("play_2s.cdxl")).code, 0);
  ASSERT_EQ(cc.call("PlayVideo", 1).code, 0);
  qvVideoEngine *e = video_engine_of(video(1)->engine);
  int32_t index = -1;
  for (int i = 0; i < 300 && (index = e->sound.channel_index) < 0; i++) os_sleep_ms(10);
  ASSERT_GE(index, 0);
  int32_t type = 0;
  qvObjectRef owner{};
  ASSERT_EQ(snd_query_channel(index, &type, &owner, nullptr), 0);
  EXPECT_EQ(type, SND_TYPE_VIDEO);
  EXPECT_EQ(owner.id, 1);
  ASSERT_EQ(cc.call("StopChannel", index + 1).code, 0);
  EXPECT_EQ(state(1), VIDEO_STATE_STOPPED);
  EXPECT_EQ(snd_state().channels[index].state.load(), SND_CH_FREE);
}

// The window of an auto-scaled display (a 100x100 picture in a 200x200
// window) is made 300x300: the playing video follows the new factors.
TEST_F(VideoLibraryTest, AResizedAutoScaledDisplayMovesAndScalesItsVideo) {
  const std::vector<std::string> frames = ffmpeg_frames(silent, 32, 16);
  ASSERT_EQ(create(2, qvCallTable{{"title", "qv-video-scaled"},
                                  {"width", 100},
                                  {"height", 100},
                                  {"scalemode", 1},
                                  {"scalewidth", 200},
                                  {"scaleheight", 200}}),
            0);
  ASSERT_EQ(cc.call("OpenDisplay", 2).code, 0);
  qvDisplay *scaled = display(2);
  ASSERT_NE(scaled, nullptr);
  pump(5);
  ASSERT_EQ(cc.call("OpenVideo", 1, silent).code, 0);
  ASSERT_EQ(cc.call("PlayVideo", 1, 10, 5).code, 0);
  EXPECT_EQ(video(1)->shown_width, 64);
  EXPECT_EQ(video(1)->resolved_x, 20);
  // Through the path of the window's size event.
  ASSERT_EQ(disp_resize(cc.state(), scaled, KEEPPOSITION, KEEPPOSITION, 300, 300, scaled->x11.smooth_scale, 0, 0, 0),
            0);
  ASSERT_EQ(scaled->scale_x, 3.0);
  const qvVideo *v = video(1);
  EXPECT_EQ(v->shown_width, 96);
  EXPECT_EQ(v->shown_height, 48);
  EXPECT_EQ(v->resolved_x, 30);
  EXPECT_EQ(v->resolved_y, 15);
  const qvVideoEngine *e = video_engine_of(v->engine);
  EXPECT_EQ(e->target_width, 96);
  EXPECT_EQ(e->target_height, 48);
  // Each frame scaled by the engine's rule (the display's smoothing) to
  // the new size, at the new place.
  std::vector<std::string> scaled_frames;
  for (const std::string &f : frames) {
    std::vector<uint32_t> argb(32 * 16), out(96 * 48);
    for (size_t i = 0; i < argb.size(); i++)
      argb[i] = static_cast<uint8_t>(f[i * 3]) << 16 | static_cast<uint8_t>(f[i * 3 + 1]) << 8 |
                static_cast<uint8_t>(f[i * 3 + 2]);
    gfx_scale_pixels(argb.data(), 0, 0, 32, 16, out.data(), 0, 0, 96, 48, 32, 96, PIXFMT_ARGB32, e->smooth != 0);
    std::string rgb;
    for (uint32_t p : out) rgb += {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
    scaled_frames.push_back(rgb);
  }
  EXPECT_EQ(e->smooth, scaled->x11.smooth_scale != 0 ? 1 : 0);
  ASSERT_TRUE(flush_until([&] { return frame_index(scaled_frames, window_rgb(30, 15, 96, 48, scaled)) >= 0; }));
  ASSERT_EQ(cc.call("StopVideo", 1).code, 0);
}

// The sound at half volume: every sample of the file x 256 / 2 (the
// samples x 256 halve exactly), in order, on the paced device.
TEST_F(VideoLibraryTest, HalfTheVolumeHalvesTheRecording) {
  const std::string path = fixture("play_2s.cdxl");
  ASSERT_EQ(cc.call("OpenVideo", 1, path).code, 0);
  ASSERT_EQ(cc.call("SetVideoVolume", 1, "50%").code, 0);
  ASSERT_EQ(video(1)->volume, 32);
  ASSERT_EQ(cc.call("PlayVideo", 1).code, 0);
  const qvVideoEngine *e = video_engine_of(video(1)->engine);
  ASSERT_TRUE(flush_until([&] { return state(1) == VIDEO_STATE_ENDED; }));
  // The channel stops itself once the device has taken every byte.
  const int32_t index = e->sound.channel_index;
  ASSERT_GE(index, 0);
  ASSERT_TRUE(flush_until([&] { return snd_state().channels[index].state.load() != SND_CH_VIDEO; }));
  ASSERT_EQ(cc.call("StopVideo", 1).code, 0);
  std::vector<int16_t> want;
  for (const Chunk &c : chunks_of(path))
    for (char sample : c.sound)
      if (sample != 0) want.push_back(static_cast<int16_t>(static_cast<int8_t>(sample) * 128));
  const std::string pcm = device_recording(1);
  std::vector<int16_t> got;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2)
    if (int16_t v = static_cast<int16_t>(static_cast<uint8_t>(pcm[i]) | static_cast<uint8_t>(pcm[i + 1]) << 8))
      got.push_back(v);
  ASSERT_FALSE(want.empty());
  size_t same = 0;
  while (same < got.size() && same < want.size() && got[same] == want[same]) same++;
  EXPECT_EQ(got, want) << got.size() << " " << want.size() << " same " << same;
}

// With a display adapter the video is composed from an entry at the end of
// the picture's list of sprites on screen: its frames go to the video's
// output, which the adapter is handed at the video's place.
TEST_F(VideoLibraryTest, WithADisplayAdapterTheVideoIsComposedFromItsScreenEntry) {
  const std::vector<std::string> frames = ffmpeg_frames(silent, 32, 16);
  ASSERT_EQ(cc.call("OpenVideo", 1, silent).code, 0);
  qvFakeDisplayAdapter adapter;
  ASSERT_EQ(adapter.register_with(0), 0);
  struct Unregister {
    ~Unregister() { disp_set_adapter(static_cast<qvPluginBase *>(nullptr)); }
  } unregister;
  ASSERT_EQ(cc.call("PlayVideo", 1, 10, 20).code, 0);
  qvVideo *v = video(1);
  ASSERT_NE(v->adapter_frame, nullptr);
  ASSERT_NE(v->sprite, nullptr);
  const qvScreenSprite *last = d->bgpic->sprites;
  while (last != nullptr && last->next != nullptr) last = last->next;
  ASSERT_EQ(last, v->sprite);
  EXPECT_EQ(last->video, v);
  EXPECT_EQ(last->x, 10);
  EXPECT_EQ(last->y, 20);
  EXPECT_EQ(last->width, 32);
  EXPECT_EQ(last->height, 16);
  ASSERT_TRUE(flush_until([&] {
    return v->adapter_frame->frame.rgb != nullptr &&
           frame_index(frames, rgb_of(v->adapter_frame->frame.rgb, 32, 16)) >= 0;
  }));
  EXPECT_EQ(v->adapter_frame->x, 10);
  EXPECT_EQ(v->adapter_frame->y, 20);
  EXPECT_EQ(v->adapter_frame->width, 32);
  bool handed = false;
  for (const qvFakeAdapterCall &c : qvFakeDisplayAdapter::calls())
    handed = handed || (c.word == QVPW_BltBitMap && c.block.dst_x == 10 && c.block.dst_y == 20);
  EXPECT_TRUE(handed);
  // Stopped: the entry leaves the list and the frame is freed.
  ASSERT_EQ(cc.call("StopVideo", 1).code, 0);
  EXPECT_EQ(v->sprite, nullptr);
  for (const qvScreenSprite *s = d->bgpic->sprites; s != nullptr; s = s->next) EXPECT_NE(s->video, v);
  EXPECT_TRUE(img_is_empty(v->adapter_frame->frame));
}

}  // namespace

namespace {

// Every picture the engine decoded for the video: drawn, dropped as late
// or passed over by the skip factor.
int32_t pictures_played(const qvVideoEngine *e) {
  return e->counters.drawn.load() + e->counters.dropped.load() + e->counters.skipped.load();
}

// Pause, seek and resume cycles of the test below, for each clip. A pause
// waits for a picture or two and a poll of the workers, some 40 ms a cycle
// under the sanitizers; while seeks could end the video they did so in one
// cycle of fifty or more often, in each clip.
constexpr int kPausedSeekCycles = 150;

uint32_t le32(const std::string &bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

// A grab that reads past the last frame leaves the driver at the end: the
// next play still starts at the first frame and plays them all. By frame
// number one past the last, and by time with a skip count past the end.
TEST_F(VideoLibraryTest, AGrabThatFailsLeavesTheNextPlayAtTheStart) {
  const std::vector<std::string> frames = ffmpeg_frames(silent, 32, 16);
  ASSERT_EQ(frames.size(), 31u);
  struct Grab {
    int32_t n, mode, skip;
  };
  for (const Grab &g : {Grab{32, 0, 0}, Grab{1900, 1, 15}}) {
    SCOPED_TRACE(g.mode);
    ASSERT_EQ(cc.call("OpenVideo", 1, silent).code, 0);
    EXPECT_EQ(cc.call("GetVideoFrame", nil, g.n, 1, g.mode, g.skip).code, ERR_VIDEOFRAME);
    ASSERT_EQ(cc.call("PlayVideo", 1, 0, 0).code, 0);
    const qvVideoEngine *e = video_engine_of(video(1)->engine);
    ASSERT_TRUE(flush_until([&] { return e->counters.drawn.load() > 0 || state(1) == VIDEO_STATE_ENDED; }));
    // Still playing: a second play is refused.
    EXPECT_EQ(cc.call("PlayVideo", 1, 0, 0).code, ERR_VIDPLAYING);
    ASSERT_TRUE(flush_until([&] { return state(1) == VIDEO_STATE_ENDED; }));
    EXPECT_EQ(pictures_played(e), 31);
    EXPECT_TRUE(same_pixels(window_rgb(0, 0, 32, 16), frames[30]));
    ASSERT_EQ(cc.call("CloseVideo", 1).code, 0);
  }
}

// ATTRPOSITION read as fast as the script can from the play to the end:
// never outside the stream nor stepping back, from the start or from a
// start position, with the wall clock (silent) or the sound as the clock.
TEST_F(VideoLibraryTest, ThePositionRunsForwardWithinTheStreamFromThePlayToTheEnd) {
  struct Case {
    std::string path;
    int32_t from;
  };
  const std::string sound = fixture("play_2s.cdxl");
  for (const Case &c : {Case{silent, 0}, Case{silent, 1000}, Case{sound, 0}, Case{sound, 1000}}) {
    SCOPED_TRACE(c.path + " from " + std::to_string(c.from));
    ASSERT_EQ(cc.call("OpenVideo", 1, c.path).code, 0);
    const int32_t length = cc.call("GetAttribute", kVideoType, 1, kAttrDuration).num(0);
    if (c.from > 0) {
      ASSERT_EQ(cc.call("SeekVideo", 1, c.from).code, 0);
    }
    const double played = video_now();
    ASSERT_EQ(cc.call("PlayVideo", 1, 0, 0).code, 0);
    int32_t last = -1, reads = 0, first = -1;
    double first_at = 0;
    bool ended = false;
    const double give_up = video_now() + 20;
    for (int i = 0; !ended && video_now() < give_up; i++) {
      ended = state(1) == VIDEO_STATE_ENDED;
      const int32_t at = static_cast<int32_t>(cc.call("GetAttribute", kVideoType, 1, kAttrPosition).num(0));
      if (first < 0) {
        first = at;
        first_at = video_now();
      }
      ASSERT_GE(at, c.from) << "read " << reads;
      ASSERT_LE(at, length) << "read " << reads;
      ASSERT_GE(at, last) << "read " << reads;
      last = at;
      reads++;
      if (i % 16 == 0) disp_flush_async_updates(cc.state());
      os_sleep_ms(0);
    }
    ASSERT_TRUE(ended);
    // The first read is the start position, or a picture's time that the
    // wall clock since the play allows (a loaded machine may show one first).
    EXPECT_LE(first, c.from + 100 + static_cast<int32_t>((first_at - played) * 1000));
    EXPECT_GT(last, c.from);
    ASSERT_EQ(cc.call("StopVideo", 1).code, 0);
    EXPECT_EQ(cc.call("GetAttribute", kVideoType, 1, kAttrPosition).num(0), last);
    // Stopped at once: the stopped position is the start position.
    if (c.from > 0) {
      ASSERT_EQ(cc.call("SeekVideo", 1, c.from).code, 0);
    }
    const double replayed = video_now();
    ASSERT_EQ(cc.call("PlayVideo", 1, 0, 0).code, 0);
    ASSERT_EQ(cc.call("StopVideo", 1).code, 0);
    const int32_t stopped = static_cast<int32_t>(cc.call("GetAttribute", kVideoType, 1, kAttrPosition).num(0));
    EXPECT_GE(stopped, c.from);
    EXPECT_LE(stopped, c.from + 200 + static_cast<int32_t>((video_now() - replayed) * 1000));
    ASSERT_EQ(cc.call("CloseVideo", 1).code, 0);
  }
}

// Play, pause, seek, resume, again and again: a seek of a paused video
// never ends it, whether the decoder has read the whole stream (a clip
// within its read-ahead) or reads on (a clip beyond it, seeks late enough
// for the read-ahead to reach the end).
TEST_F(VideoLibraryTest, SeeksOfAPausedVideoNeverEndIt) {
  struct Case {
    const char *name;
    int32_t low, high;  // the seek targets
  };
  for (const Case &c : {Case{"silent_4s.cdxl", 0, 2000}, Case{"silent_2mb.cdxl", 5000, 9000}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(cc.call("OpenVideo", 1, fixture(c.name)).code, 0);
    ASSERT_EQ(cc.call("PlayVideo", 1, 0, 0).code, 0);
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> target(c.low, c.high);
    for (int cycle = 0; cycle < kPausedSeekCycles; cycle++) {
      ASSERT_EQ(cc.call("PauseVideo", 1).code, 0) << "cycle " << cycle;
      ASSERT_EQ(cc.call("SeekVideo", 1, target(random)).code, 0) << "cycle " << cycle;
      ASSERT_EQ(cc.call("GetAttribute", kVideoType, 1, kAttrPaused).num(0), 1) << "cycle " << cycle;
      ASSERT_EQ(cc.call("ResumeVideo", 1).code, 0) << "cycle " << cycle;
      if (cycle % 8 == 0) disp_flush_async_updates(cc.state());
    }
    EXPECT_EQ(state(1), VIDEO_STATE_PLAYING);
    ASSERT_EQ(cc.call("StopVideo", 1).code, 0);
  }
}

// Resized again and again while seeks flush its pictures: each size shows
// the frames scaled to it (under ThreadSanitizer: without a race between
// the resize and the flush).
TEST_F(VideoLibraryTest, ResizingAPlayingVideoWhileItSeeks) {
  const std::string path = fixture("silent_4s.cdxl");
  const std::vector<std::string> frames = ffmpeg_frames(path, 32, 16);
  ASSERT_EQ(cc.call("OpenVideo", 1, path).code, 0);
  ASSERT_EQ(cc.call("PlayVideo", 1, 0, 0).code, 0);
  for (int i = 0; i < 40; i++) {
    ASSERT_EQ(cc.call("SeekVideo", 1, (i * 370) % 2500).code, 0) << i;
    ASSERT_EQ(cc.call("SetVideoSize", 1, i % 2 == 0 ? 64 : 32, i % 2 == 0 ? 32 : 16).code, 0) << i;
    disp_flush_async_updates(cc.state());
  }
  ASSERT_EQ(state(1), VIDEO_STATE_PLAYING);
  // The last size is the source's: the window shows whole frames of it.
  ASSERT_TRUE(flush_until([&] { return frame_index(frames, window_rgb(0, 0, 32, 16)) >= 0; }));
  ASSERT_EQ(cc.call("StopVideo", 1).code, 0);
}

// A dump whose sound does not fit on the disk reports it and leaves the
// sound file of an earlier dump as it was.
TEST_F(VideoLibraryTest, ADumpThatFailsLeavesTheOldSoundFile) {
  if (!qv_have_program("sox")) GTEST_SKIP() << "sox is missing";
  const std::string base = tmp.file("d");
  // The old file: a second of a tone written by sox (far beyond the limit).
  ASSERT_EQ(
      qv_run_process({"sox", "-n", "-r", "8000", "-b", "16", "-c", "1", base + ".wav", "synth", "1", "sine", "440"})
          .status,
      0);
  const std::string old = qv_read_file(base + ".wav");
  ASSERT_GT(old.size(), 1000u);
  // Three frames of 20 x 10 (PNGs of a few hundred bytes) and 44 + 3 x 202
  // bytes of sound, padded: only the sound passes 600 bytes.
  ASSERT_EQ(cc.call("OpenVideo", 1, fixture("pal3_oddsound.cdxl")).code, 0);
  int32_t code = 0;
  with_size_limit(600, [&] { code = cc.call("DumpVideo", 1, 0, 0, base, 1).code; });
  EXPECT_EQ(code, ERR_WRITEFILE);
  EXPECT_TRUE(qv_read_file(base + ".wav") == old) << "the old sound file changed";
  // Nothing else is left beside it.
  int wav_files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(tmp.path))
    wav_files += entry.path().string().find(".wav") != std::string::npos;
  EXPECT_EQ(wav_files, 1);
}

// An event handler ends the run while a dump goes on (through a display
// adapter, whose event pass runs the handlers): the dump stops there and
// every file written so far is whole.
TEST_F(VideoLibraryTest, EndFromAHandlerStopsADumpWithItsFilesWhole) {
  if (!qv_have_program("soxi")) GTEST_SKIP() << "soxi is missing";
  ASSERT_EQ(libs.add(cc, {"system"}), 0);
  const std::string path = fixture("pal5_sound.cdxl");
  const std::vector<std::string> frames = ffmpeg_frames(path, 50, 30);
  ASSERT_EQ(frames.size(), 5u);
  ASSERT_EQ(cc.call("OpenVideo", 1, path).code, 0);
  static qvCommandCall *commands = nullptr;
  static int passes = 0;
  static int32_t ended = 0;
  commands = &cc;
  passes = 0;
  ended = 0;
  qvFakeDisplayAdapter adapter;
  adapter.record.w[QVPW_HandleEvents] = reinterpret_cast<uintptr_t>(+[](qvVmState *, intptr_t) -> int {
    // The fifth pass runs a handler that calls End.
    if (++passes != 5) return 0;
    ended = commands->call("End").code;
    return ERR_USERABORT;
  });
  ASSERT_EQ(adapter.register_with(0), 0);
  struct Unregister {
    ~Unregister() {
      disp_set_adapter(static_cast<qvPluginBase *>(nullptr));
      vm_words.abort.store(0);
    }
  } unregister;
  const std::string base = tmp.file("d");
  cc.call("DumpVideo", 1, 0, 0, base, 1);
  vm_words.abort.store(0);
  EXPECT_EQ(ended, ERR_USERABORT);
  EXPECT_EQ(passes, 5);
  // Five packets were read: the pictures among them are whole PNGs of
  // their frames, the sound a whole WAVE of what came with them.
  int pictures = 0;
  while (std::filesystem::exists(base + std::to_string(pictures) + ".png")) {
    EXPECT_TRUE(same_pixels(png_rgb(base + std::to_string(pictures) + ".png"), frames[pictures])) << pictures;
    pictures++;
  }
  EXPECT_GE(pictures, 2);
  EXPECT_LT(pictures, 5);
  const std::string wave = qv_read_file(base + ".wav");
  ASSERT_GE(wave.size(), 44u);
  const uint32_t data = le32(wave, 40);
  EXPECT_EQ(le32(wave, 4), wave.size() - 8);
  EXPECT_EQ(wave.size() - 44, (data + 3) / 4 * 4);
  EXPECT_GT(data, 0u);
  const qvProcessResult samples = qv_run_process({"soxi", "-s", base + ".wav"});
  EXPECT_EQ(samples.status, 0) << samples.err;
  EXPECT_EQ(samples.out, std::to_string(data / 2) + "\n");
}

}  // namespace
