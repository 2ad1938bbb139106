// The playback engine: opening through the back-end walk, playing CDXL
// files with their sound on the paced test device and the test plugin's
// YUV frames, the end, pause, resume, seek, resize and frame grabs, and the
// workers' shutdown over many cycles.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <thread>

#include "../audio/test_audio_adapter.h"
#include "audio/channels/sound_channel.h"
#include "display/layers/layer.h"
#include "display/window/display_present.h"
#include "gfx/image/image_scale.h"
#include "gfx/kernels/yuv.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_formats.h"
#include "media/pictures/picture_save.h"
#include "runtime/applet/preload.h"
#include "support/hang_margin.h"
#include "support/wait_for.h"
#include "video_engine_fixture.h"

using namespace video_test;

namespace {

constexpr int32_t kCdxlFrames = 31;

// The 16-bit samples the engine makes of a CDXL file's 8-bit sound.
std::string cdxl_pcm(const std::string &path) {
  std::string out;
  for (const Chunk &c : chunks_of(path))
    for (char s : c.sound) {
      const auto v = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(s) * 256));
      out += static_cast<char>(v & 0xFF);
      out += static_cast<char>(v >> 8);
    }
  return out;
}

// The 16-bit samples of a recording that are not zero, in order.
std::vector<int16_t> nonzero_samples(const std::string &pcm) {
  std::vector<int16_t> out;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
    const auto v = static_cast<int16_t>(static_cast<uint8_t>(pcm[i]) | static_cast<uint8_t>(pcm[i + 1]) << 8);
    if (v != 0) out.push_back(v);
  }
  return out;
}

// The test plugin's frame f as the host converts it (bytes 0, R, G, B).
std::string tvid_frame_rgb24(int32_t w, int32_t h, int32_t f) {
  const int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  std::vector<uint8_t> y(static_cast<size_t>(w) * h), u(static_cast<size_t>(cw) * ch), v(u.size());
  for (int32_t j = 0; j < h; j++)
    for (int32_t i = 0; i < w; i++) y[j * w + i] = static_cast<uint8_t>(i + 2 * j + f);
  for (int32_t j = 0; j < ch; j++)
    for (int32_t i = 0; i < cw; i++) {
      u[j * cw + i] = static_cast<uint8_t>(64 + i + f);
      v[j * cw + i] = static_cast<uint8_t>(192 + j + f);
    }
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  gfx_yuv420_to_rgb(qvYuvPlanes{y.data(), u.data(), v.data(), w, cw, cw}, out.data(), w, PIXFMT_BGRA32, 4, w, h);
  return rgb24_of(std::vector<uint8_t>(reinterpret_cast<uint8_t *>(out.data()),
                                       reinterpret_cast<uint8_t *>(out.data() + out.size())));
}

// Grabbed pixels (ARGB words) as rgb24.
std::string grabbed_rgb24(const uint32_t *pixels, int32_t w, int32_t h, int32_t pitch) {
  std::string out;
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      const uint32_t p = pixels[static_cast<size_t>(y) * pitch + x];
      out += static_cast<char>(p >> 16 & 0xFF);
      out += static_cast<char>(p >> 8 & 0xFF);
      out += static_cast<char>(p & 0xFF);
    }
  return out;
}

std::string doubled(const std::string &rgb, int32_t w, int32_t h) {
  std::string out;
  for (int32_t y = 0; y < 2 * h; y++)
    for (int32_t x = 0; x < 2 * w; x++) out += rgb.substr((static_cast<size_t>(y / 2) * w + x / 2) * 3, 3);
  return out;
}

int count_lines(const std::string &text, const std::string &prefix) {
  std::istringstream in(text);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
  return n;
}

struct Event {
  int32_t type;
  qvOsObjectRef ref;
  int32_t value, count;
};

std::vector<Event> posted_events() {
  std::vector<Event> out;
  Event e{};
  while (os_get_event(&e.type, &e.ref, &e.value, &e.count)) out.push_back(e);
  return out;
}

}  // namespace

// ---------------------------------------------------------------- opening

TEST_F(VideoEngineTest, OpeningWalksTheBackEndsAndReportsWhatNoneTakes) {
  const std::string cdxl = fixture("play_2s.cdxl");
  const std::string clip = tvid(8, 6, 4, 25);
  const std::string text = tmp.write("notes.txt", "not a video\n");
  const std::string missing = tmp.file("missing.cdxl");
  struct Case {
    std::string path;
    const char *loaders;
    int32_t code;
    bool plugin;
    bool plugin_asked;
  } cases[] = {
      {clip, nullptr, 0, true, true},
      {cdxl, nullptr, 0, false, true},
      {cdxl, "inbuilt", 0, false, false},
      {clip, "inbuilt", ERR_LOADVIDEO, false, false},
      {text, nullptr, ERR_LOADVIDEO, false, true},
      {missing, nullptr, ERR_READFILE, false, true},
  };
  setenv("QV_TEST_MARKERS", markers.c_str(), 1);
  const int fds = descriptor_count();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path + " " + (c.loaders != nullptr ? c.loaders : "(default)"));
    std::filesystem::remove(markers + "/tvideo.calls");
    backend = nullptr;
    EXPECT_EQ(open(c.path, c.loaders), c.code);
    EXPECT_EQ(backend != nullptr, c.plugin);
    EXPECT_EQ(count_lines(qv_read_file(markers + "/tvideo.calls"), "OpenVideo") > 0, c.plugin_asked);
    if (c.code != 0) {
      char message[512];
      rt_format_error(c.code, message, sizeof message);
      const std::string base = std::filesystem::path(c.path).filename();
      EXPECT_NE(std::string(message).find(base), std::string::npos) << message;
    }
    EXPECT_EQ(video_probe(c.path.c_str(), c.loaders, nullptr), c.code == 0);
  }
  video_engine_free(handle);
  handle = nullptr;
  EXPECT_EQ(descriptor_count(), fds);
}

TEST_F(VideoEngineTest, ACdxlOpenReportsTheDriversSizeDurationAndSeekableFlag) {
  ASSERT_EQ(open(fixture("play_2s.cdxl")), 0);
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 16);
  EXPECT_EQ(duration, static_cast<int32_t>(kCdxlFrames / kCdxlRate * 1000));
  EXPECT_EQ(seekable, 1);
  EXPECT_EQ(engine()->audio_rate, 7680);
  EXPECT_EQ(engine()->audio_channels, 1);
}

// ---------------------------------------------------------------- playing

TEST_F(VideoEngineTest, ACdxlPlaysToItsEndWithEveryFrameDrawnAndItsSoundRecorded) {
  const std::string path = fixture("play_2s.cdxl");
  ASSERT_EQ(open(path), 0);
  log.keep_pixels = true;
  snd_state().onvideoend = 1;
  ASSERT_EQ(start(), 0);
  ASSERT_TRUE(wait_end());
  // The channel stops once the last sound went to the device.
  for (int i = 0; i < 300 && device_log().empty(); i++) os_sleep_ms(10);
  video_engine_stop(handle, false);
  EXPECT_EQ(end_calls.load(), 1);
  // Every frame is decoded once and drawn as ffmpeg decodes it, in order
  // (on a loaded machine a late one may be dropped: the timed case below
  // holds the idle machine to every one).
  qvVideoEngine *e = engine();
  EXPECT_EQ(e->counters.drawn.load() + e->counters.skipped.load() + e->counters.dropped.load(), kCdxlFrames);
  const std::vector<std::string> frames = ffmpeg_frames(path, 32, 16);
  ASSERT_EQ(frames.size(), static_cast<size_t>(kCdxlFrames));
  double last = -1;
  for (const DrawLog::Entry &entry : log.copy()) {
    const auto f = static_cast<size_t>(std::lround(entry.time * kCdxlRate));
    ASSERT_LT(f, frames.size());
    EXPECT_NEAR(entry.time, f / kCdxlRate, 1e-9);
    EXPECT_EQ(entry.rgb, frames[f]) << "frame " << f;
    EXPECT_GT(entry.time, last);
    last = entry.time;
  }
  const std::vector<qv_paced::DeviceOpen> opens = device_log();
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].format, "S16_LE");
  EXPECT_EQ(opens[0].rate, 7680);
  EXPECT_EQ(opens[0].channels, 1);
  const std::string expected = cdxl_pcm(path);
  const std::string recorded = device_recording(1);
  ASSERT_GE(recorded.size(), expected.size());
  EXPECT_TRUE(recorded.compare(0, expected.size(), expected) == 0);
  EXPECT_EQ(recorded.find_first_not_of('\0', expected.size()), std::string::npos);
  // One end event with the video's reference.
  const std::vector<Event> events = posted_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, OS_EVENT_VIDEO_END);
  EXPECT_EQ(events[0].ref.id, 7);
}

TEST_F(VideoEngineTest, ASilentVideoHasNoChannelNorSoundThreadAndPostsNoEventWithoutAHandler) {
  ASSERT_EQ(open(fixture("silent_2s.cdxl")), 0);
  const int before = settled_thread_count();
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(thread_count(), before + 3);
  EXPECT_EQ(snd_state().opened, 0);
  ASSERT_TRUE(wait_end());
  video_engine_stop(handle, false);
  EXPECT_EQ(thread_count_back_to(before), before);
  const qvVideoCounters &c = engine()->counters;
  EXPECT_EQ(c.drawn.load() + c.skipped.load() + c.dropped.load(), kCdxlFrames);
  EXPECT_TRUE(device_log().empty());
  EXPECT_TRUE(posted_events().empty());
}

TEST_F(VideoEngineTest, ThePluginsFramesAreItsPlanesConvertedAndItsSoundBufferStaysWithinTwoChunks) {
  static std::mutex mutex;
  static std::vector<std::pair<int32_t, int32_t>> levels;
  levels.clear();
  snd_video_set_fill_probe([](int32_t before, int32_t after) {
    std::lock_guard<std::mutex> lock(mutex);
    levels.emplace_back(before, after);
  });
  ASSERT_EQ(open(tvid(10, 6, 25, 25)), 0);
  log.keep_pixels = true;
  ASSERT_EQ(start(), 0);
  ASSERT_TRUE(wait_end());
  video_engine_stop(handle, false);
  const std::vector<DrawLog::Entry> drawn = log.copy();
  ASSERT_GE(drawn.size(), 20u);
  for (const DrawLog::Entry &entry : drawn) {
    const auto f = static_cast<int32_t>(std::lround(entry.time * 25));
    EXPECT_EQ(entry.rgb, tvid_frame_rgb24(10, 6, f)) << "frame " << f;
  }
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ(levels[0], std::make_pair(0, 4096));
  for (const auto &[before, after] : levels) {
    EXPECT_LE(before, 4096);
    EXPECT_LE(after, 8192);
    EXPECT_EQ(after - before, 4096);
  }
}

TEST_F(VideoEngineTest, PluginFramesWithoutTimesRepeatsFailedDecodesAndReadErrors) {
  // No frame time: the packet time; frame 3, 7, ... fail to decode and are
  // dropped; NextPacket's call 5 answers -2 and the stream goes on.
  setenv("TVID_NO_FRAME_TIME", "1", 1);
  setenv("TVID_DECODE_FAILS", "4", 1);
  setenv("TVID_ERROR_AT", "5", 1);
  setenv("TVID_ERROR_CODE", "-2", 1);
  setenv("TVID_NOAUDIO", "1", 1);
  ASSERT_EQ(open(tvid(8, 4, 12, 25)), 0);
  ASSERT_EQ(start(), 0);
  ASSERT_TRUE(wait_end());
  video_engine_stop(handle, false);
  std::vector<int32_t> shown;
  for (const DrawLog::Entry &entry : log.copy()) shown.push_back(static_cast<int32_t>(std::lround(entry.time * 25)));
  // A loaded machine may drop a late picture; none comes twice, out of
  // order or from a failed decode, and every picture is accounted for.
  const std::vector<int32_t> decoded{0, 1, 2, 4, 5, 6, 8, 9, 10};
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()) &&
              std::adjacent_find(shown.begin(), shown.end()) == shown.end() &&
              std::includes(decoded.begin(), decoded.end(), shown.begin(), shown.end()))
      << ::testing::PrintToString(shown);
  const qvVideoCounters &c = engine()->counters;
  EXPECT_EQ(c.drawn.load() + c.skipped.load() + c.dropped.load(), static_cast<int32_t>(decoded.size()));
}

TEST_F(VideoEngineTest, SoundCountedBeyondTheCapacityIsCut) {
  // Each packet counts 4,096 bytes more than the buffer holds: the engine
  // plays the buffer's worth (four seconds a packet) and reads no further.
  setenv("TVID_OVERPRODUCE", "1", 1);
  ASSERT_EQ(open(tvid(8, 4, 5, 25)), 0);
  ASSERT_EQ(start(), 0);
  os_sleep_ms(500);
  const double clock = video_master_clock(engine());
  video_engine_stop(handle, false);
  EXPECT_GE(engine()->counters.drawn.load(), 1);
  EXPECT_LT(clock, 1.0);
}

// ---------------------------------------------------------------- controls

TEST_F(VideoEngineTest, PauseAndResumeInsertSilenceWithoutLosingOrRepeatingSound) {
  const std::string path = fixture("play_2s.cdxl");
  ASSERT_EQ(open(path), 0);
  ASSERT_EQ(start(), 0);
  os_sleep_ms(600);
  video_engine_pause(handle);
  EXPECT_EQ(engine()->paused.load(), 1);
  const int32_t drawn = engine()->counters.drawn.load();
  os_sleep_ms(400);
  EXPECT_EQ(engine()->counters.drawn.load(), drawn);
  video_engine_resume(handle);
  ASSERT_TRUE(wait_end());
  for (int i = 0; i < 300 && device_log().empty(); i++) os_sleep_ms(10);
  video_engine_stop(handle, false);
  const qvVideoCounters &c = engine()->counters;
  EXPECT_EQ(c.drawn.load() + c.skipped.load() + c.dropped.load(), kCdxlFrames);
  EXPECT_EQ(nonzero_samples(device_recording(1)), nonzero_samples(cdxl_pcm(path)));
}

TEST_F(VideoEngineTest, ASeekWhileStoppedOnlySetsTheNextStart) {
  const std::string path = fixture("silent_2s.cdxl");
  ASSERT_EQ(open(path), 0);
  ASSERT_EQ(video_engine_seek(handle, 1000), 0);
  EXPECT_EQ(video_position_ms(handle), 1000);
  EXPECT_EQ(engine()->playing.load(), 0);
  expect_play_from_frame(15);
}

// A stopped video that a layer shows: the seek shows the target frame in
// the layer at once and the next start begins there; a layer that no
// display shows is an internal fault.
TEST_F(VideoEngineTest, ASeekOfAStoppedLayerVideoShowsTheTargetInTheLayer) {
  const std::string path = fixture("silent_2s.cdxl");
  const std::vector<std::string> frames = ffmpeg_frames(path, 32, 16);
  ASSERT_EQ(libs.add(cc, {"draw", "layers"}), 0);
  ASSERT_EQ(cc.call("OpenDisplay", 1).code, 0);
  ASSERT_EQ(cc.call("EnableLayers").code, 0);
  ASSERT_EQ(cc.call("Box", 10, 10, 32, 16, 0xFF0000).code, 0);
  qvLayer *layer = layer_first(d->bgpic);
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(open(path), 0);
  int gone = 0;
  video_set_layer_link(handle, &gone);
  EXPECT_EQ(video_engine_seek(handle, 1000), ERR_INTERNAL);
  video_set_layer_link(handle, layer);
  ASSERT_EQ(video_engine_seek(handle, 1000), 0);
  EXPECT_EQ(engine()->playing.load(), 0);
  EXPECT_EQ(engine()->slots[0].pixels, nullptr);
  EXPECT_EQ(disp_flush_async_updates(cc.state()), 0);
  const qvImage &shown = layer->base->image;
  ASSERT_NE(shown.rgb, nullptr);
  std::string rgb;
  {
    qvScopedLock lock(shown.rgb, 0);
    ASSERT_TRUE(lock);
    ASSERT_EQ(lock.lock.bytes_per_pixel, 4);
    for (int32_t y = 0; y < 16; y++)
      for (int32_t x = 0; x < 32; x++) {
        const auto *row = static_cast<const uint8_t *>(lock.lock.pixels) +
                          static_cast<size_t>(y) * lock.lock.pitch * lock.lock.bytes_per_pixel;
        uint32_t word = 0;
        std::memcpy(&word, row + x * 4, 4);
        const qvRgb8 c = gfx_split32(lock.lock.format, word);
        rgb += static_cast<char>(c.r);
        rgb += static_cast<char>(c.g);
        rgb += static_cast<char>(c.b);
      }
  }
  EXPECT_EQ(rgb, frames[static_cast<size_t>(1.0 * kCdxlRate)]);
  video_set_layer_link(handle, nullptr);
  expect_play_from_frame(15);
}

TEST_F(VideoEngineTest, ASeekThatTheDriverRefusesFailsTheStartAndLeavesTheEngineUsable) {
  setenv("TVID_SEEK_FAILS", "1", 1);
  setenv("TVID_NOAUDIO", "1", 1);
  ASSERT_EQ(open(tvid(8, 4, 5, 25)), 0);
  ASSERT_EQ(video_engine_seek(handle, 100), 0);
  EXPECT_EQ(start(), ERR_SEEKRANGE);
  EXPECT_EQ(engine()->playing.load(), 0);
  ASSERT_EQ(video_engine_seek(handle, 0), 0);
  ASSERT_EQ(start(), 0);
  ASSERT_TRUE(wait_end());
  // Every picture is played: drawn, or skipped or dropped when a loaded
  // machine makes it late.
  const auto &c = engine()->counters;
  EXPECT_GT(c.drawn.load(), 0);
  EXPECT_EQ(c.drawn.load() + c.skipped.load() + c.dropped.load(), 5);
}

TEST_F(VideoEngineTest, DoubleSizeWhilePlayingScalesTheFramesNearestOrSmooth) {
  const std::string path = fixture("silent_2s.cdxl");
  const std::vector<std::string> frames = ffmpeg_frames(path, 32, 16);
  for (int32_t smooth : {0, 1}) {
    SCOPED_TRACE(smooth);
    log.entries.clear();
    end_calls = 0;
    ASSERT_EQ(open(path), 0);
    log.keep_pixels = true;
    ASSERT_EQ(start(), 0);
    os_sleep_ms(200);
    ASSERT_EQ(video_engine_set_geometry(handle, d, 0, 0, 64, 32, smooth), 0);
    ASSERT_TRUE(wait_end());
    video_engine_stop(handle, false);
    int scaled = 0;
    for (const DrawLog::Entry &entry : log.copy()) {
      if (entry.rgb.size() != 64u * 32 * 3) continue;
      scaled++;
      const size_t f = static_cast<size_t>(std::lround(entry.time * kCdxlRate));
      std::string expected;
      if (smooth) {
        // The bilinear scaler over the frame's words.
        std::vector<uint32_t> src(32 * 16), dst(64 * 32);
        for (size_t i = 0; i < src.size(); i++)
          src[i] = static_cast<uint32_t>(static_cast<uint8_t>(frames[f][i * 3])) << 16 |
                   static_cast<uint32_t>(static_cast<uint8_t>(frames[f][i * 3 + 1])) << 8 |
                   static_cast<uint8_t>(frames[f][i * 3 + 2]);
        for (uint32_t &w : src) w = __builtin_bswap32(w);
        gfx_scale_pixels(src.data(), 0, 0, 32, 16, dst.data(), 0, 0, 64, 32, 32, 64, PIXFMT_ARGB32, true);
        expected = rgb24_of(std::vector<uint8_t>(reinterpret_cast<uint8_t *>(dst.data()),
                                                 reinterpret_cast<uint8_t *>(dst.data() + dst.size())));
      } else {
        expected = doubled(frames[f], 32, 16);
      }
      EXPECT_EQ(entry.rgb, expected) << "frame " << f;
    }
    EXPECT_GT(scaled, 10);
  }
}

TEST_F(VideoEngineTest, GrabsReadOnWithoutRewindingAndByTimeSkipFrames) {
  setenv("QV_TEST_MARKERS", markers.c_str(), 1);
  ASSERT_EQ(open(tvid(6, 4, 40, 25)), 0);
  std::filesystem::remove(markers + "/tvideo.calls");
  uint32_t *pixels = nullptr;
  int32_t w = 0, h = 0, pitch = 0;
  for (int32_t frame : {0, 1, 2}) {
    ASSERT_EQ(video_engine_grab_frame(handle, frame, false, 0, true, &pixels, &w, &h, &pitch), 0);
    EXPECT_EQ(grabbed_rgb24(pixels, w, h, pitch), tvid_frame_rgb24(6, 4, frame)) << frame;
  }
  EXPECT_EQ(count_lines(qv_read_file(markers + "/tvideo.calls"), "SeekVideo"), 0);
  ASSERT_EQ(video_engine_grab_frame(handle, 0, false, 0, true, &pixels, &w, &h, &pitch), 0);
  EXPECT_EQ(grabbed_rgb24(pixels, w, h, pitch), tvid_frame_rgb24(6, 4, 0));
  EXPECT_EQ(count_lines(qv_read_file(markers + "/tvideo.calls"), "SeekVideo"), 1);
  // By time: 0 gives the second frame read, 400 ms with 15 skipped the
  // 16th after the seek.
  ASSERT_EQ(video_engine_grab_frame(handle, 0, true, 0, true, &pixels, &w, &h, &pitch), 0);
  EXPECT_EQ(grabbed_rgb24(pixels, w, h, pitch), tvid_frame_rgb24(6, 4, 1));
  ASSERT_EQ(video_engine_grab_frame(handle, 400, true, 15, true, &pixels, &w, &h, &pitch), 0);
  EXPECT_EQ(grabbed_rgb24(pixels, w, h, pitch), tvid_frame_rgb24(6, 4, 10 + 15));
  EXPECT_EQ(video_engine_grab_frame(handle, 60, false, 0, true, &pixels, &w, &h, &pitch), ERR_VIDEOFRAME);
}

// ---------------------------------------------------------------- channel

TEST_F(VideoEngineTest, TheVideosChannelIsOfTypeVideoAndStopsOnce) {
  ASSERT_EQ(open(fixture("play_2s.cdxl")), 0);
  ASSERT_EQ(start(), 0);
  const int32_t index = engine()->sound.channel_index;
  int32_t type = 0;
  qvObjectRef owner{};
  ASSERT_EQ(snd_query_channel(index, &type, &owner, nullptr), 0);
  EXPECT_EQ(type, SND_TYPE_VIDEO);
  EXPECT_EQ(owner.id, 7);
  // State 7 until the first chunk went out, then 5.
  for (int i = 0; i < 200 && snd_state().channels[index].state.load() != SND_CH_VIDEO; i++) os_sleep_ms(10);
  EXPECT_EQ(snd_state().channels[index].state.load(), SND_CH_VIDEO);
  ASSERT_EQ(snd_query_channel(index, &type, &owner, nullptr), 0);
  EXPECT_EQ(type, SND_TYPE_VIDEO);
  video_engine_stop(handle, false);
  EXPECT_EQ(snd_state().channels[index].state.load(), SND_CH_FREE);
  EXPECT_EQ(snd_state().channels[index].video, nullptr);
  EXPECT_EQ(device_log().size(), 1u);
}

// Through an audio adapter: the adapter pulls in real time as a device
// would; each pull gets every frame it asked for (silence where the feed is
// short), the sound arrives whole, and the channel is freed once, by the
// stop, not again by the engine's free.
TEST_F(VideoEngineTest, ThroughAnAdapterEveryPullIsServedAndTheChannelFreedOnce) {
  using namespace test_audio_adapter;
  TestAdapter adapter;
  g_adapter = &adapter;
  qvPluginBase record = adapter_record();
  const qvTagItem no_tags[] = {{0, 0}};
  rt_set_plugin_startup_open(true);
  ASSERT_EQ(snd_set_audio_adapter(&record, 0, no_tags), 0);
  rt_set_plugin_startup_open(false);
  const std::string path = fixture("play_2s.cdxl");
  ASSERT_EQ(open(path), 0);
  ASSERT_EQ(start(), 0);
  // The video's sound thread makes its channel with the first sound it
  // decodes, a moment after the start; the engine stops before the adapter
  // goes out of scope.
  const bool made = qv_wait_for(
      [&] {
        std::lock_guard<std::mutex> lock(adapter.mutex);
        return !adapter.channels.empty();
      },
      std::chrono::seconds(10));
  if (!made) video_engine_stop(handle, false);
  ASSERT_TRUE(made);
  AdapterChannel *c = nullptr;
  {
    std::lock_guard<std::mutex> lock(adapter.mutex);
    ASSERT_EQ(adapter.channels.size(), 1u);
    c = adapter.channels.back();
  }
  EXPECT_EQ(c->rate, engine()->audio_rate);
  const int32_t frames = std::max(1, engine()->audio_rate / 100);
  std::string got;
  int short_pulls = 0;
  // On past the end: the buffer may still hold the last chunks.
  for (int i = 0, after_end = 0; i < 1000 && after_end < 30; i++) {
    after_end += end_calls.load() > 0;
    std::vector<uint8_t> out(static_cast<size_t>(frames) * 2, 0xEE);
    const int32_t n = c->fill(nullptr, nullptr, out.data(), frames, c->user);
    short_pulls += n != frames;
    got.append(reinterpret_cast<const char *>(out.data()), static_cast<size_t>(n) * 2);
    os_sleep_ms(10);
  }
  ASSERT_GT(end_calls.load(), 0);
  EXPECT_EQ(short_pulls, 0);
  const std::vector<int16_t> want = nonzero_samples(cdxl_pcm(path)), heard = nonzero_samples(got);
  EXPECT_EQ(heard.size(), want.size());
  EXPECT_TRUE(heard == want);
  video_engine_stop(handle, false);
  EXPECT_EQ(adapter.count("FreeAudioChannel"), 1);
  video_engine_free(handle);
  handle = nullptr;
  EXPECT_EQ(adapter.count("FreeAudioChannel"), 1);
  libs.free_all();
  for (AdapterChannel *channel : adapter.channels) delete channel;
  g_adapter = nullptr;
}

// ---------------------------------------------------------------- threads

TEST_F(VideoEngineTest, StartAndStopCyclesLeaveNoThreadBehind) {
  ASSERT_EQ(open(fixture("play_2s.cdxl")), 0);
  ASSERT_EQ(start(), 0);
  video_engine_stop(handle, false);
  const int after_first = settled_thread_count();
  for (int i = 0; i < 100; i++) {
    ASSERT_EQ(start(), 0) << i;
    video_engine_stop(handle, false);
  }
  EXPECT_EQ(thread_count_back_to(after_first), after_first);
}

TEST_F(VideoEngineTest, ControlCyclesBesideOtherSoundsEndWithoutAHang) {
  ASSERT_EQ(open(fixture("play_2s.cdxl")), 0);
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 6000 * kQvHangMarginFactor && !done.load(); i++) os_sleep_ms(10);
    if (!done.load()) {
      ADD_FAILURE() << "hang";
      std::abort();
    }
  });
  for (int i = 0; i < 200; i++) {
    ASSERT_EQ(start(), 0) << i;
    video_engine_pause(handle);
    video_engine_seek(handle, (i * 37) % 1800);
    video_engine_resume(handle);
    video_engine_stop(handle, false);
  }
  done = true;
  watchdog.join();
}

// ---------------------------------------------------------------- timing

using VideoEngineTimed = VideoEngineTest;

// Played on from the target, the frames come on the wall clock: an engine
// kept from running on a loaded machine drops the late ones.
TEST_F(VideoEngineTimed, ASeekWhilePausedShowsTheTargetAtOnceAndReportsIt) {
  const std::string path = fixture("silent_2s.cdxl");
  const std::vector<std::string> frames = ffmpeg_frames(path, 32, 16);
  ASSERT_EQ(open(path), 0);
  ASSERT_EQ(start(), 0);
  os_sleep_ms(300);
  video_engine_pause(handle);
  ASSERT_EQ(video_engine_seek(handle, 1000), 0);
  qvVideoEngine *e = engine();
  EXPECT_EQ(slot_rgb24(e->slots[e->current_slot], 32, 16), frames[static_cast<size_t>(1.0 * kCdxlRate)]);
  EXPECT_EQ(video_position_ms(handle), 1000);
  os_sleep_ms(100);
  EXPECT_EQ(video_position_ms(handle), 1000);
  video_engine_resume(handle);
  ASSERT_TRUE(wait_end());
  // Played on from the target.
  const std::vector<DrawLog::Entry> drawn = log.copy();
  ASSERT_FALSE(drawn.empty());
  EXPECT_NEAR(drawn.back().time, (kCdxlFrames - 1) / kCdxlRate, 1e-9);
  EXPECT_LT(drawn.size(), static_cast<size_t>(kCdxlFrames));
}

TEST_F(VideoEngineTimed, EveryPictureComesOnTheAudioClock) {
  ASSERT_EQ(open(fixture("play_2s.cdxl")), 0);
  ASSERT_EQ(start(), 0);
  ASSERT_TRUE(wait_end());
  video_engine_stop(handle, false);
  // With the picture queue full the skip factor stays at its floor.
  EXPECT_EQ(engine()->counters.drawn.load(), kCdxlFrames);
  EXPECT_EQ(engine()->counters.skipped.load(), 0);
  EXPECT_EQ(engine()->counters.dropped.load(), 0);
  // Each picture is drawn on the audio clock: the gap between the clock and
  // the picture's time keeps within 40 ms of its median, which is the sound
  // device's start-up latency (up to 100 ms on a loaded machine).
  std::vector<double> gaps;
  for (const DrawLog::Entry &entry : log.copy()) gaps.push_back(entry.clock - entry.time);
  ASSERT_FALSE(gaps.empty());
  std::vector<double> sorted = gaps;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double median = sorted[sorted.size() / 2];
  EXPECT_LT(std::fabs(median), 0.100);
  // The first picture waits for the refresh thread, which starts last.
  for (size_t i = 1; i < gaps.size(); ++i) EXPECT_NEAR(gaps[i], median, 0.040) << "picture " << i;
}

TEST_F(VideoEngineTimed, WithoutSoundTheWallClockSpacesTheFrames) {
  ASSERT_EQ(open(fixture("silent_2s.cdxl")), 0);
  ASSERT_EQ(start(), 0);
  ASSERT_TRUE(wait_end());
  video_engine_stop(handle, false);
  const std::vector<DrawLog::Entry> drawn = log.copy();
  ASSERT_EQ(drawn.size(), static_cast<size_t>(kCdxlFrames))
      << engine()->counters.skipped.load() << " skipped, " << engine()->counters.dropped.load() << " dropped";
  // From the second picture on: the first one waits for the refresh
  // thread, which starts last. A draw late by a few milliseconds on a busy
  // machine (or under a sanitizer) shortens the interval after it by as much.
  for (size_t i = 2; i < drawn.size(); i++) EXPECT_GE(drawn[i].now - drawn[i - 1].now, 0.050) << i;
  const double mean = (drawn.back().now - drawn[1].now) / (drawn.size() - 2);
  EXPECT_GE(mean, 0.065);
  EXPECT_LE(mean, 0.070);
  // Between two pictures the refresh thread waits once, for the due time of
  // the next, and the video server once, for a free slot: neither wakes
  // every few milliseconds of the 65 to look again.
  EXPECT_LE(engine()->counters.queued_waits.load(), 3 * kCdxlFrames);
}

TEST_F(VideoEngineTimed, APauseAfterTheLastPacketReturnsAtOnce) {
  setenv("TVID_NOAUDIO", "1", 1);
  ASSERT_EQ(open(tvid(8, 4, 3, 25)), 0);
  ASSERT_EQ(start(), 0);
  ASSERT_TRUE(wait_end());
  const double before = video_now();
  video_engine_pause(handle);
  EXPECT_LT(video_now() - before, 0.100);
  EXPECT_EQ(engine()->paused.load(), 1);
}

TEST_F(VideoEngineTest, AChannelHandedToASampleAfterTheVideosEndKeepsItsSound) {
  ASSERT_EQ(open(fixture("play_2s.cdxl")), 0);
  ASSERT_EQ(start(), 0);
  const int32_t index = engine()->sound.channel_index;
  ASSERT_TRUE(wait_end());
  // The sound server stops the channel once the sound went out.
  for (int i = 0; i < 300 && snd_state().channels[index].state.load() != SND_CH_FREE; i++) os_sleep_ms(10);
  ASSERT_EQ(snd_state().channels[index].state.load(), SND_CH_FREE);
  int32_t reused = index;
  qvSoundChannel *c = nullptr;
  ASSERT_EQ(snd_alloc_channel(cc.state(), SND_CH_PREPARED, qvObjectRef{99, nullptr}, &reused, &c), 0);
  ASSERT_EQ(reused, index);
  video_engine_stop(handle, false);
  EXPECT_EQ(c->state.load(), SND_CH_PREPARED);
  EXPECT_EQ(c->owner.id, 99);
  snd_drop_prepared_channels();
  EXPECT_EQ(device_log().size(), 1u);
}

// ---------------------------------------------------------------- dump

TEST_F(VideoEngineTest, ADumpWritesEveryFrameAsAPictureAndTheSoundAsAWave) {
  if (!qv_have_program("soxi") || !qv_have_program("pngtopnm")) GTEST_SKIP() << "soxi or pngtopnm is missing";
  const std::string path = fixture("pal3_oddsound.cdxl");
  ASSERT_EQ(open(path), 0);
  const std::string base = tmp.file("d");
  ASSERT_EQ(video_engine_dump(cc.state(), handle, d, 0, 0, base.c_str(), IMGFMT_PNG, "png"), 0);
  const std::vector<std::string> frames = ffmpeg_frames(path, 20, 10);
  ASSERT_EQ(frames.size(), 3u);
  for (size_t i = 0; i < frames.size(); i++) {
    const qvProcessResult ppm = qv_run_process({"pngtopnm", base + std::to_string(i) + ".png"});
    ASSERT_EQ(ppm.status, 0) << ppm.err;
    EXPECT_EQ(ppm.out.substr(ppm.out.size() - frames[i].size()), frames[i]) << "frame " << i;
  }
  EXPECT_FALSE(std::filesystem::exists(base + "3.png"));
  const std::string wave = base + ".wav";
  const qvProcessResult info = qv_run_process({"soxi", "-r", wave});
  EXPECT_EQ(info.out, std::to_string(engine()->audio_rate) + "\n");
  EXPECT_EQ(qv_run_process({"soxi", "-c", wave}).out, "1\n");
  EXPECT_EQ(qv_run_process({"soxi", "-b", wave}).out, "16\n");
  const std::string bytes = qv_read_file(wave);
  const std::string pcm = cdxl_pcm(path);
  ASSERT_GE(bytes.size(), 44u);
  uint32_t data = 0;
  for (int i = 3; i >= 0; i--) data = data << 8 | static_cast<uint8_t>(bytes[40 + i]);
  EXPECT_EQ(data, pcm.size());
  EXPECT_EQ(bytes.substr(44, pcm.size()), pcm);
  EXPECT_EQ(pcm.size() % 4, 2u);
  EXPECT_EQ(bytes.size() % 4, 0u);
  EXPECT_EQ(bytes.size() - 44, (pcm.size() + 3) / 4 * 4);
}

TEST_F(VideoEngineTest, ASeekWhilePlayingGoesOnFromTheTarget) {
  const std::string path = fixture("play_2s.cdxl");
  ASSERT_EQ(open(path), 0);
  ASSERT_EQ(start(), 0);
  os_sleep_ms(300);
  ASSERT_EQ(video_engine_seek(handle, 1500), 0);
  ASSERT_TRUE(wait_end());
  video_engine_stop(handle, false);
  // The pictures after the seek's flush start at the target's frame.
  const std::vector<DrawLog::Entry> drawn = log.copy();
  const auto target = std::find_if(drawn.begin(), drawn.end(), [](const DrawLog::Entry &e) { return e.time > 1.4; });
  ASSERT_NE(target, drawn.end());
  // The target's frame, unless a loaded machine dropped it as late.
  const double want = static_cast<int32_t>(1.5 * kCdxlRate) / kCdxlRate;
  const qvVideoCounters &c = engine()->counters;
  EXPECT_GE(target->time, want - 1e-9);
  if (c.dropped.load() + c.skipped.load() == 0) {
    EXPECT_NEAR(target->time, want, 1e-9);
  }
  for (auto it = target; it != drawn.end(); ++it) EXPECT_GE(it->time, target->time);
  EXPECT_LT(drawn.size(), static_cast<size_t>(kCdxlFrames));
}

TEST_F(VideoEngineTest, ALayerVideosPicturesGoThroughItsMailboxAtTheSourceSize) {
  ASSERT_EQ(open(fixture("silent_2s.cdxl")), 0);
  int layer = 0;
  log.engine = engine();
  engine()->counters.on_draw = DrawLog::hook;
  engine()->counters.user = &log;
  video_set_state_hook(handle, on_state, this);
  ASSERT_EQ(video_engine_start(cc.state(), handle, qvObjectRef{7, nullptr}, d, 40, 30, 0, 0, 64, 0, -1, &layer), 0);
  EXPECT_EQ(video_get_layer_link(handle), &layer);
  for (int i = 0; i < 500 && engine()->counters.drawn.load() < 3; i++) os_sleep_ms(10);
  // Only the latest picture waits, in the engine's mailbox (taken here as
  // the pump takes it); it is the whole picture, for the layer.
  std::atomic<uintptr_t> &middle = engine()->mailbox.middle;
  for (int i = 0; i < 500 && (middle.load() & 1) == 0; i++) os_sleep_ms(10);
  auto *u = reinterpret_cast<qvPendingUpdate *>(middle.exchange(0) & ~uintptr_t{1});
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->target, &layer);
  EXPECT_EQ(u->owner, engine());
  EXPECT_EQ(u->frame.width, 32);
  EXPECT_EQ(u->frame.height, 16);
  img_free(&u->frame);
  std::free(u);
  EXPECT_EQ(d->pending, nullptr);
  // The layer is no layer of the display: the update's frame is freed.
  EXPECT_EQ(disp_flush_async_updates(cc.state()), 0);
  video_engine_stop(handle, true);
  EXPECT_EQ(video_get_layer_link(handle), nullptr);
  EXPECT_EQ(middle.load(), 0u);
}

// The slot-to-bitmap conversion, on widths around the vector steps: every
// pixel of the slot (bytes 0, R, G, B) arrives as its colour.
TEST(VideoPicture, TheBitmapOfASlotHoldsEveryPixelsColour) {
  for (int32_t width : {1, 3, 4, 7, 8, 9, 15, 16, 17, 33}) {
    SCOPED_TRACE(width);
    const int32_t height = 3, pitch = width + 5;
    std::vector<uint32_t> slot(static_cast<size_t>(pitch) * height);
    for (size_t i = 0; i < slot.size(); i++) {
      const uint8_t bytes[4] = {0, static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13 + 1),
                                static_cast<uint8_t>(255 - i)};
      std::memcpy(&slot[i], bytes, 4);
    }
    qvBitmap *bitmap = video_bitmap_of(slot.data(), pitch, width, height);
    ASSERT_NE(bitmap, nullptr);
    {
      qvScopedLock lock(bitmap, 0);
      ASSERT_TRUE(lock);
      ASSERT_EQ(lock.lock.bytes_per_pixel, 4);
      for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
          uint32_t word = 0;
          std::memcpy(&word,
                      static_cast<const uint8_t *>(lock.lock.pixels) +
                          (static_cast<size_t>(y) * lock.lock.pitch + x) * lock.lock.bytes_per_pixel,
                      4);
          const size_t i = static_cast<size_t>(y) * pitch + x;
          const qvRgb8 c = gfx_split32(lock.lock.format, word);
          EXPECT_EQ(c.r, static_cast<uint8_t>(i * 7));
          EXPECT_EQ(c.g, static_cast<uint8_t>(i * 13 + 1));
          EXPECT_EQ(c.b, static_cast<uint8_t>(255 - i));
        }
    }
    bmp_free_rgb(bitmap);
  }
}
