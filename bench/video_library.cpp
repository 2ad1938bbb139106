// The video objects' share of presenting, each beside its peer in one run:
// - the overlay mask of a 1920x1080 display with four videos playing
//   straight on it, beside one memset of the mask's bytes (target: within
//   2x): as presenting asks for it, the videos in place (the kept mask
//   again), and with a video moving on every call (the mask made anew in
//   the same bytes);
// - a main-thread pump pass presenting one pending 640x480 video frame (the
//   refresh thread's post of it included), beside the very present the
//   pump makes of it (disp_present_clipped over disp_present) and the plain
//   disp_present any other caller makes of the bitmap (target: within
//   1.1x). These present to a recording satellite, where a present shows
//   no pixels and so costs least beside the pump's own work; the last pair
//   presents the same frame on a real 640x480 window (skipped without an X
//   server), as a user sees it;
// - what a script pays: the pass that presents each frame of a video
//   PlayVideo plays on that window, beside a present of a bitmap between
//   those passes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "display/window/display.h"
#include "display/window/display_mailbox.h"
#include "display/window/display_present.h"
#include "display/window/display_route.h"
#include "gfx/image/image.h"
#include "gfx/store/bitmap.h"
#include "platform/os/os_thread.h"
#include "video/video.h"

#include "bench_commands.h"
#include "bench_present.h"
#include "libs/bgpic/lib_bgpic.h"
#include "libs/brush/lib_brush.h"
#include "libs/display/lib_display.h"
#include "libs/draw/lib_draw.h"
#include "libs/graphics/lib_graphics.h"
#include "libs/layers/lib_layers.h"
#include "libs/video/lib_video.h"
#include "runtime/console.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kFrameWidth = 640, kFrameHeight = 480;

qvDisplay *bench_display(int width, int height) {
  disp_init();
  qvDisplay *display = nullptr;
  disp_new(&display);
  display->x11.width = width;
  display->x11.height = height;
  display->lock = os_new_mutex();
  return display;
}

void free_display(qvDisplay *display) {
  os_free_mutex(display->lock);
  display->lock = nullptr;
  disp_free_record(display);
}

// Four records as the list holds them while they play.
std::vector<qvVideo *> four_videos(qvDisplay *display) {
  std::vector<qvVideo *> videos;
  const int32_t places[4][4] = {{13, 7, 640, 480}, {700, 40, 320, 240}, {1001, 555, 800, 450}, {5, 600, 333, 201}};
  for (const auto &p : places) {
    auto *v = new qvVideo{};
    v->header.type = VIDEO_TYPE;
    v->header.id = static_cast<int32_t>(videos.size()) + 1;
    v->display = display;
    v->state = VIDEO_STATE_PLAYING;
    v->resolved_x = p[0];
    v->resolved_y = p[1];
    v->shown_width = p[2];
    v->shown_height = p[3];
    qvVideo **tail = video_list_head();
    while (*tail != nullptr) tail = reinterpret_cast<qvVideo **>(&(*tail)->header.next);
    *tail = v;
    videos.push_back(v);
  }
  return videos;
}

void free_videos(const std::vector<qvVideo *> &videos) {
  *video_list_head() = nullptr;
  for (qvVideo *v : videos) delete v;
}

void overlay_mask_bench(benchmark::State &state, bool moving) {
  qvDisplay *display = bench_display(kWidth, kHeight);
  video_init();
  const std::vector<qvVideo *> videos = four_videos(display);
  for (auto _ : state) {
    if (moving) videos[2]->resolved_x ^= 1;
    qvBitmap *mask = video_build_overlay_mask(nullptr, display);
    benchmark::DoNotOptimize(mask);
    bmp_free_mask(mask);
  }
  state.SetItemsProcessed(state.iterations());
  free_videos(videos);
  free_display(display);
}

void BM_OverlayMaskFourVideos(benchmark::State &state) { overlay_mask_bench(state, false); }
void BM_OverlayMaskFourVideosOneMoving(benchmark::State &state) { overlay_mask_bench(state, true); }

void BM_MemsetOfTheMasksBytes(benchmark::State &state) {
  std::vector<uint8_t> bytes(static_cast<size_t>(kWidth + 15) / 16 * 2 * kHeight);
  for (auto _ : state) {
    std::memset(bytes.data(), 0xFF, bytes.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

// The satellite of both present rows keeps the last block and counts the
// presents it saw: one a pass.
struct qvSeenPresents {
  qvSatellitePresent last;
  int64_t count;
};

void record_and_count(qvDisplayListener *listener, int32_t kind, const void *data, void *user) {
  auto *seen = static_cast<qvSeenPresents *>(user);
  bench_record_present(listener, kind, data, &seen->last);
  seen->count++;
}

// One pump pass a loop: what a video's refresh thread posts (its picture in
// the bitmap of one shown before; drawing the picture is the engine
// benchmark's), then the pass that presents it. The nodes going round hold
// the pixels of `frame`, shared, so every pass presents the pixels its peer
// presents.
void pump_passes(benchmark::State &state, qvDisplay *display, qvBitmap *frame) {
  qvFrameMailbox box;
  disp_attach_mailbox(&box, display);
  for (auto _ : state) {
    qvPendingUpdate *u = disp_mailbox_node(&box);
    if (u->frame.rgb == nullptr) {
      u->frame.rgb = bmp_share_rgb(frame);
      u->frame.width = u->width = kFrameWidth;
      u->frame.height = u->height = kFrameHeight;
      u->frame.depth = 24;
    }
    disp_mailbox_post(&box, u);
    benchmark::DoNotOptimize(disp_flush_async_updates(nullptr));
  }
  state.SetItemsProcessed(state.iterations());
  disp_detach_mailbox(&box);
}

void BM_PumpPassPresentsAPendingFrame(benchmark::State &state) {
  qvDisplay *display = bench_display(kFrameWidth, kFrameHeight);
  disp_globals().list.append(display);
  qvSeenPresents seen{};
  qvDisplayListener *satellite = disp_add_listener(display, record_and_count, &seen, nullptr, 0);
  qvBitmap *frame = bench_filled_bitmap(kFrameWidth, kFrameHeight);
  pump_passes(state, display, frame);
  state.counters["presents per pass"] = static_cast<double>(seen.count) / static_cast<double>(state.iterations());
  bmp_free_rgb(frame);
  disp_remove_listener(satellite);
  disp_globals().list.unlink(display);
  free_display(display);
}

// The frame presented once a loop by `present` to a counting satellite.
template <class Present>
void present_passes(benchmark::State &state, Present present) {
  qvDisplay *display = bench_display(kFrameWidth, kFrameHeight);
  qvSeenPresents seen{};
  qvDisplayListener *satellite = disp_add_listener(display, record_and_count, &seen, nullptr, 0);
  qvBitmap *frame = bench_filled_bitmap(kFrameWidth, kFrameHeight);
  for (auto _ : state) {
    present(frame, display);
    benchmark::DoNotOptimize(seen);
  }
  state.counters["presents per pass"] = static_cast<double>(seen.count) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  disp_remove_listener(satellite);
  bmp_free_rgb(frame);
  free_display(display);
}

// The very present the pump makes of a frame.
void BM_DispPresentOfTheSameBitmap(benchmark::State &state) {
  present_passes(state, [](qvBitmap *frame, qvDisplay *display) {
    disp_present_clipped(frame, 0, 0, display, 0, 0, kFrameWidth, kFrameHeight);
  });
}

// The present any other caller makes of the bitmap, with the program's
// services in place (it asks them for the overlay of videos).
void BM_DispPresentPlainOfTheSameBitmap(benchmark::State &state) {
  qv_bench_wire();
  present_passes(state, [](qvBitmap *frame, qvDisplay *display) {
    disp_present(frame, 0, 0, display, 0, 0, kFrameWidth, kFrameHeight, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, -1,
                 nullptr);
  });
}

// Display 1 open at the frame's size under the X server, with the
// libraries a script that plays a video has, once a process; a NULL
// display without an X server, and the row is skipped.
struct qvWindow {
  qvVmState *L = nullptr;
  qvDisplay *display = nullptr;
};

qvWindow &window(benchmark::State &state) {
  static qvWindow w = [] {
    qvWindow made;
    if (std::getenv("DISPLAY") == nullptr) return made;
    made.L = vm_open();
    rt_console_set_quiet(1);
    for (auto reg : {display_register, bgpic_register, graphics_register, draw_register, brush_register,
                     layers_register, video_register})
      if (qv_bench_add_library(made.L, reg) != 0) return made;
    qv_bench_display(made.L, kFrameWidth, kFrameHeight);
    qv_bench_call(made.L, "opendisplay", {1});
    made.display = disp_globals().current;
    return made;
  }();
  if (w.display == nullptr) state.SkipWithError("no X server (DISPLAY)");
  return w;
}

void BM_PumpPassPresentsAPendingFrameOnAWindow(benchmark::State &state) {
  qvDisplay *display = window(state).display;
  if (display == nullptr) return;
  qvBitmap *frame = bench_filled_bitmap(kFrameWidth, kFrameHeight);
  pump_passes(state, display, frame);
  bmp_free_rgb(frame);
}

void BM_DispPresentOfTheSameBitmapOnAWindow(benchmark::State &state) {
  qvDisplay *display = window(state).display;
  if (display == nullptr) return;
  qvBitmap *frame = bench_filled_bitmap(kFrameWidth, kFrameHeight);
  for (auto _ : state)
    benchmark::DoNotOptimize(disp_present_clipped(frame, 0, 0, display, 0, 0, kFrameWidth, kFrameHeight));
  state.SetItemsProcessed(state.iterations());
  bmp_free_rgb(frame);
}

// What a script pays for each frame of a playing video: PlayVideo of the
// generator's 320x200 CDXL file sized to 640x480 on the window, the
// video's own threads decoding, scaling and posting its frames; each
// iteration is the main loop's pass that presents the next frame, timed
// alone (the passes before it find nothing). Beside it, between those
// passes, disp_present_clipped of a 640x480 bitmap on the same window
// ("present_us", and "pass_per_present").
void BM_PlayVideoPumpPassOnAWindow(benchmark::State &state) {
  qvWindow &w = window(state);
  if (w.display == nullptr) return;
  const std::string dir = "/tmp/qv-bench-video";
  if (std::system(("python3 " QV_SOURCE_DIR "/tests/tools/mkcdxl.py " + dir + " bench").c_str()) != 0) {
    state.SkipWithError("mkcdxl.py failed");
    return;
  }
  vm_get_global(w.L, "openvideo");
  vm_push_number(w.L, 1);
  vm_push_string(w.L, (dir + "/bench.cdxl").c_str());
  if (vm_call(w.L, 2, 0) != 0) {
    state.SkipWithError("OpenVideo failed");
    return;
  }
  qv_bench_call(w.L, "setvideosize", {1, kFrameWidth, kFrameHeight});
  qv_bench_call(w.L, "playvideo", {1, 0, 0});
  qvSeenPresents seen{};
  qvDisplayListener *counter = disp_add_listener(w.display, record_and_count, &seen, nullptr, 0);
  qvBitmap *frame = bench_filled_bitmap(kFrameWidth, kFrameHeight);
  using Clock = std::chrono::steady_clock;
  const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  double passes = 0, presents = 0;
  for (auto _ : state) {
    const int64_t before = seen.count;
    Clock::duration pass{};
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(2);
    while (seen.count == before && Clock::now() < give_up) {
      // As a main loop waits for its events, the video's threads get the
      // processor between the passes.
      std::this_thread::yield();
      const Clock::time_point start = Clock::now();
      disp_flush_async_updates(w.L);
      pass = Clock::now() - start;
    }
    if (seen.count == before) {
      state.SkipWithError("no frame came");
      break;
    }
    const Clock::time_point start = Clock::now();
    disp_present_clipped(frame, 0, 0, w.display, 0, 0, kFrameWidth, kFrameHeight);
    presents += seconds(Clock::now() - start);
    passes += seconds(pass);
    state.SetIterationTime(seconds(pass));
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["present_us"] = presents / n * 1e6;
  state.counters["pass_per_present"] = presents > 0 ? passes / presents : 0;
  qv_bench_call(w.L, "stopvideo", {1});
  qv_bench_call(w.L, "closevideo", {1});
  disp_remove_listener(counter);
  bmp_free_rgb(frame);
}

BENCHMARK(BM_OverlayMaskFourVideos);
BENCHMARK(BM_OverlayMaskFourVideosOneMoving);
BENCHMARK(BM_MemsetOfTheMasksBytes);
BENCHMARK(BM_PumpPassPresentsAPendingFrame);
BENCHMARK(BM_DispPresentOfTheSameBitmap);
BENCHMARK(BM_DispPresentPlainOfTheSameBitmap);
BENCHMARK(BM_PumpPassPresentsAPendingFrameOnAWindow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DispPresentOfTheSameBitmapOnAWindow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlayVideoPumpPassOnAWindow)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);

}  // namespace
