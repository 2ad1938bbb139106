// The playback engine under test: a display window under the test X
// server, the sound library playing through the paced test device (real
// time, every open recorded), the video test plugin loaded, and helpers to
// open, start and watch a video.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../display/display_window_fixture.h"
#include "gfx/kernels/scale_kernel.h"
#include "platform/dynlib/desktop_libs.h"
#include "platform/os/os_worker_queue.h"
#include "plugins/plugins.h"
#include "runtime/console.h"
#include "runtime/errors/error_messages.h"
#include "runtime/options/config.h"
#include "runtime/registry/registry.h"
#include "support/alsa_test_config.h"
#include "support/paced_device_log.h"
#include "support/temp_dir.h"
#include "video/video_engine.h"
#include "video_fixture.h"

namespace video_test {

// The generator's frame rate: chunks of 20,000 bytes.
inline constexpr double kCdxlRate = 15.36;

inline const char *const kPluginSwitches[] = {
    "TVID_BYTESEEK", "TVID_NOSEEK",     "TVID_SEEK_FAILS", "TVID_NO_FRAME_TIME", "TVID_REPEAT", "TVID_DECODE_FAILS",
    "TVID_ERROR_AT", "TVID_ERROR_CODE", "TVID_NOAUDIO",    "TVID_OVERPRODUCE",   "TVID_WIDTH",  "QV_TEST_MARKERS"};

// The plugin's own format: the magic and {width, height, frames, fps}.
inline std::string tvid_header(int32_t width, int32_t height, int32_t frames, int32_t fps) {
  std::string head = "TVID";
  for (int32_t v : {width, height, frames, fps})
    for (int i = 0; i < 4; i++) head += static_cast<char>(v >> (8 * i));
  return head;
}

inline int thread_count() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/task")) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') n++;
    closedir(d);
  }
  return n;
}

// The count once threads that earlier cases stopped have left: a sound
// device's own thread may still be on its way out when the next case starts.
inline int settled_thread_count() {
  int last = thread_count();
  for (int quiet = 0, i = 0; quiet < 10 && i < 300; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int now = thread_count();
    quiet = now == last ? quiet + 1 : 0;
    last = now;
  }
  return last;
}

// Waits up to three seconds for the count to come back to `expected`.
inline int thread_count_back_to(int expected) {
  int now = thread_count();
  for (int i = 0; i < 300 && now != expected; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = thread_count();
  }
  return now;
}

inline int descriptor_count() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/fd")) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') n++;
    closedir(d);
  }
  return n;
}

// The slot's picture as rgb24 at width x height (slots hold bytes 0, R, G,
// B); a picture the slot holds at another size, as the scaler's nearest
// pick of its pixels.
inline std::string slot_rgb24(const qvVideoPicture &p, int32_t width, int32_t height) {
  std::vector<int32_t> columns(static_cast<size_t>(width)), rows(static_cast<size_t>(height));
  for (int32_t x = 0; x < width; x++) columns[static_cast<size_t>(x)] = x;
  for (int32_t y = 0; y < height; y++) rows[static_cast<size_t>(y)] = y;
  if (p.width != width) gfx_nearest_columns(p.width, width, columns.data());
  if (p.height != height) gfx_nearest_rows(p.height, height, rows.data());
  std::string out;
  for (int32_t y : rows)
    for (int32_t x : columns) {
      const auto *b = reinterpret_cast<const uint8_t *>(p.pixels + static_cast<size_t>(y) * p.pitch + x);
      out.append(reinterpret_cast<const char *>(b + 1), 3);
    }
  return out;
}

// What the refresh thread drew: each picture's presentation time, the
// master clock and the wall clock at the draw, and its pixels.
struct DrawLog {
  struct Entry {
    double time, clock, now;
    std::string rgb;
  };
  std::mutex mutex;
  std::vector<Entry> entries;
  qvVideoEngine *engine = nullptr;
  bool keep_pixels = false;
  static void hook(void *user, const qvVideoPicture &p, double now) {
    auto *log = static_cast<DrawLog *>(user);
    Entry e{p.time, video_master_clock(log->engine), now, {}};
    if (log->keep_pixels) e.rgb = slot_rgb24(p, log->engine->target_width, log->engine->target_height);
    std::lock_guard<std::mutex> lock(log->mutex);
    log->entries.push_back(std::move(e));
  }
  std::vector<Entry> copy() {
    std::lock_guard<std::mutex> lock(mutex);
    return entries;
  }
};

}  // namespace video_test

class VideoEngineTest : public qvDisplayWindowTest {
 protected:
  void SetUp() override {
    // The environment is set before the display's driver starts its
    // threads: a setenv beside their getenv (Xlib's, at connecting) can
    // free the environment under them.
    ASSERT_FALSE(tmp.path.empty());
    setenv("ALSA_CONFIG_PATH", tmp.write("alsa.conf", qv_alsa_test_config()).c_str(), 1);
    setenv("QV_TEST_SAMPLES", "paced", 1);
    setenv("QV_TEST_DEFAULT", "paced", 1);
    setenv("QV_TEST_RECORD", tmp.file("paced").c_str(), 1);
    setenv("QV_TEST_SPEED", "1", 1);
    qvDisplayWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    markers = tmp.file("markers");
    std::filesystem::create_directories(markers);
    os_bind_optional_libraries();
    rt_console_set_quiet(1);
    rt_reset_error_state();
    snd_reset_state();
    std::snprintf(rt_run_options()->audio_device, sizeof rt_run_options()->audio_device, "qvsamples");
    ASSERT_EQ(os_init_worker_queue(), 0);
    ASSERT_EQ(libs.add(cc, {"dos", "memblock", "sound"}), 0);
    qvPluginNode *node = nullptr;
    ASSERT_EQ(plugin_load(QV_TVIDEO_PLUGIN, 0, &node), 0);
    ASSERT_EQ(plugin_load(QV_TVFOREIGN_PLUGIN, 0, &node), 0);
    ASSERT_EQ(create(1, qvCallTable{{"width", 320}, {"height", 240}, {"title", "qv-video"}}), 0);
    d = display(1);
    ASSERT_NE(d, nullptr);
  }
  void TearDown() override {
    if (handle != nullptr) video_engine_free(handle);
    handle = nullptr;
    if (started) {
      libs.free_all();
      plugin_unload_all();
      snd_video_set_fill_probe(nullptr);
      snd_alsa_calls() = qvAlsaCalls{};
      snd_reset_state();
      os_free_worker_queue();
      rt_console_reset();
    }
    qvDisplayWindowTest::TearDown();
    for (const char *v : video_test::kPluginSwitches) unsetenv(v);
    for (const char *name : {"QV_TEST_SAMPLES", "QV_TEST_DEFAULT", "QV_TEST_RECORD", "QV_TEST_SPEED"}) unsetenv(name);
  }

  // Opens a file into `handle`: 0 or the error.
  int32_t open(const std::string &path, const char *loaders = nullptr) {
    if (handle != nullptr) video_engine_free(handle);
    handle = nullptr;
    return video_engine_open(path.c_str(), loaders, nullptr, &handle, &width, &height, &duration, &seekable, &backend);
  }
  qvVideoEngine *engine() { return video_engine_of(handle); }
  // Starts at 0, 0 at the source size (or the size given) on the window.
  int32_t start(int32_t w = 0, int32_t h = 0, int32_t smooth = 0) {
    log.engine = engine();
    engine()->counters.on_draw = video_test::DrawLog::hook;
    engine()->counters.user = &log;
    video_set_state_hook(handle, on_state, this);
    return video_engine_start(cc.state(), handle, qvObjectRef{7, nullptr}, d, 0, 0, w, h, 64, smooth, -1, nullptr);
  }
  static void on_state(void *owner, int32_t state) {
    auto *t = static_cast<VideoEngineTest *>(owner);
    if (state == VIDEO_STATE_ENDED) t->end_calls++;
  }
  // Waits for the end (at most `ms`), pumping the window.
  bool wait_end(int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 10) {
      if (end_calls.load() > 0) return true;
      os_sleep_ms(10);
    }
    return false;
  }
  // Plays the CDXL video to its end: the first picture drawn is `frame`.
  void expect_play_from_frame(int32_t frame) {
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(wait_end());
    video_engine_stop(handle, false);
    const std::vector<video_test::DrawLog::Entry> drawn = log.copy();
    ASSERT_FALSE(drawn.empty());
    EXPECT_NEAR(drawn.front().time, frame / video_test::kCdxlRate, 1e-9);
  }
  std::string tvid(int32_t w, int32_t h, int32_t frames, int32_t fps) {
    return tmp.write("clip.tvid", video_test::tvid_header(w, h, frames, fps));
  }
  std::string device_recording(int n) const { return qv_read_file(tmp.file("paced." + std::to_string(n))); }
  std::vector<qv_paced::DeviceOpen> device_log() const {
    return qv_paced::parse_device_log(qv_read_file(tmp.file("paced.log")));
  }

  qvTempDir tmp;
  std::string markers;
  qvDisplay *d = nullptr;
  qvVideoHandle *handle = nullptr;
  int32_t width = 0, height = 0, duration = 0, seekable = 0;
  qvPluginBase *backend = nullptr;
  std::atomic<int> end_calls{0};
  video_test::DrawLog log;
};
