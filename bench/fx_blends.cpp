// The blending effects' frame cost, 1920x1080, each beside its peer in the
// same run. (a) A direct-mode CROSSFADE frame (the new image copied into
// the work image, the old picture blended over it, the work image drawn)
// beside pixman copying the new image into a work image (SRC) and
// compositing the old picture over it through a solid 8-bit mask of the
// frame's opacity (OVER); target within 2x. (b) A FADE frame beside pixman
// doing the same steps (the current picture copied, a solid fill OVER it at
// the frame's opacity, copied into the composite and out); target within
// 2x. (c) WATER1 and STRUDEL frames beside the bare ripple and swirl kernel
// calls on the same images; target within 1.2x (the renderer adds locks and
// one draw), and each frame within the 16.7 ms of a 60 Hz frame, on one
// core. (d) The WATER1 frame beside OpenCV doing the same ripple on one
// thread: float maps of the frame's displacement, both pictures remapped
// to their nearest pixels, and the two weighted together. (e) What a
// script pays for a CROSSFADE frame (see there), beside the renderer's
// frame of (a) timed in the same turns; target within 1.5x. (f) WATER1 and
// STRUDEL through a script the same way, beside their frames of (c):
// target 16.7 ms a frame each.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_fx.h"
#include "bench_process.h"
#include "display/window/display.h"
#include "display/window/draw_image.h"
#include "fx/effect_table.h"
#include "fx/effects/crossfade.h"
#include "fx/effects/fade.h"
#include "fx/effects/strudel.h"
#include "fx/effects/water.h"
#include "fx/transition.h"
#include "gfx/filters/displace.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/gfx_state.h"

#ifdef QV_HAVE_PIXMAN
#include <pixman.h>
#endif
#ifdef QV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kLevel = 130;  // a mid-run frame: the old picture at 255 - 130

qvImage noise_image(uint32_t seed) { return bench_fx_noise_image(kWidth, kHeight, seed); }

// A record of the effect over two noise pictures drawn into an explicit
// target through the off-screen display, initialised (state 0) and ready
// for frames.
struct Bench : BenchFxScene {
  qvTransition *t;
  explicit Bench(int32_t effect, int32_t speed) : BenchFxScene(kWidth, kHeight, 7, 11, 13) {
    t = bench_fx_record(effect, image, &target);
    t->step = t->speed = speed;
    t->parameter = 0x336699;
    t->old_image = old;
    t->renderer(t, nullptr);
    t->state = 1;
  }
  ~Bench() { end(t); }
  template <class Rewind>
  void frames(benchmark::State &state, Rewind rewind) {
    for (auto _ : state) {
      rewind();
      int32_t done = 0;
      t->renderer(t, &done);
      benchmark::ClobberMemory();
    }
  }
};

void BM_CrossfadeFrame(benchmark::State &state) {
  Bench b(115, 10);
  auto &c = *static_cast<qvCrossfadeState *>(b.t->private_data);
  b.frames(state, [&] { c.level = kLevel - 10; });
}

void BM_FadeFrame(benchmark::State &state) {
  Bench b(116, 10);
  auto &f = *static_cast<qvFadeState *>(b.t->private_data);
  b.frames(state, [&] { f.level = kLevel; });
}

void BM_Water1Frame(benchmark::State &state) {
  Bench b(134, FX_NORMALSPEED);
  auto &w = *static_cast<qvWaterState *>(b.t->private_data);
  b.frames(state, [&] { w.count = 24; });
}

void BM_StrudelFrame(benchmark::State &state) {
  Bench b(138, FX_NORMALSPEED);
  auto &s = *static_cast<qvStrudelState *>(b.t->private_data);
  b.frames(state, [&] { s.counter = 352; });
}

// The bare kernels on the same images, the jobs set up as the renderers do.
void BM_RippleKernel(benchmark::State &state) {
  qvImage image = noise_image(7), old = noise_image(11), out = noise_image(13);
  std::vector<int32_t> distance(static_cast<size_t>(kWidth) * kHeight);
  std::vector<double> sine(kGfxTrigEntries);
  qvRippleJob job{};
  job.distance = distance.data();
  job.sine = sine.data();
  job.wavelength = 32.0;
  job.amplitude_step = 0.05;
  job.half_period = 25;
  job.width = kWidth;
  job.height = kHeight;
  job.cx = kWidth / 2;
  job.cy = kHeight / 2;
  job.decay = kWidth / 2;
  gfx_ripple_setup(&job);
  {
    qvScopedLock src(image.rgb, BMP_LOCK_READ), second(old.rgb, BMP_LOCK_READ), dst(out.rgb, 0);
    job.src = src.lock.pixels;
    job.src_pitch = src.lock.pitch;
    job.second = second.lock.pixels;
    job.second_pitch = second.lock.pitch;
    job.dst = dst.lock.pixels;
    job.dst_pitch = dst.lock.pitch;
    job.format = dst.lock.format;
    for (auto _ : state) {
      gfx_ripple_render32(&job, 25);
      benchmark::ClobberMemory();
    }
  }
  for (qvImage *i : {&image, &old, &out}) img_free(i);
}

void BM_SwirlKernel(benchmark::State &state) {
  qvImage image = noise_image(7), old = noise_image(11), out = noise_image(13);
  std::vector<double> sine(kGfxTrigEntries), cosine(kGfxTrigEntries);
  qvSwirlJob job{};
  job.sine = sine.data();
  job.cosine = cosine.data();
  job.width = kWidth;
  job.height = kHeight;
  gfx_swirl_setup(&job);
  {
    qvScopedLock src(image.rgb, BMP_LOCK_READ), second(old.rgb, BMP_LOCK_READ), dst(out.rgb, 0);
    job.src = src.lock.pixels;
    job.src_pitch = src.lock.pitch;
    job.reserved = 4;
    job.second = second.lock.pixels;
    job.second_pitch = second.lock.pitch;
    job.dst = dst.lock.pixels;
    job.dst_pitch = dst.lock.pitch;
    job.format = dst.lock.format;
    for (auto _ : state) {
      gfx_swirl_render32(job, 360);
      benchmark::ClobberMemory();
    }
  }
  for (qvImage *i : {&image, &old, &out}) img_free(i);
}

#ifdef QV_HAVE_OPENCV
// WATER1's frame 25 of 50 as OpenCV would draw it: the displacement of
// each distance from the centre (wavelength 32, the crest's amplitude, a
// decay over half the width) spread into float maps per frame, the new and
// the old picture remapped through them, and the two mixed by the frame's
// 127 / 256.
void BM_Water1FrameOpenCV(benchmark::State &state) {
  std::vector<uint32_t> image(static_cast<size_t>(kWidth) * kHeight), old(image.size()), out(image.size());
  uint32_t seed = 7;
  for (uint32_t &v : image) v = bench_fx_random(&seed) & 0xFFFFFF;
  for (uint32_t &v : old) v = bench_fx_random(&seed) & 0xFFFFFF;
  const cv::Mat new_mat(kHeight, kWidth, CV_8UC4, image.data()), old_mat(kHeight, kWidth, CV_8UC4, old.data());
  cv::Mat out_mat(kHeight, kWidth, CV_8UC4, out.data());
  cv::Mat map_x(kHeight, kWidth, CV_32FC1), map_y(kHeight, kWidth, CV_32FC1), new_moved, old_moved;
  const int cx = kWidth / 2, cy = kHeight / 2;
  std::vector<int> distance(image.size());
  int dmax = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int d = static_cast<int>(std::sqrt(double((x - cx) * (x - cx) + (y - cy) * (y - cy))));
      distance[static_cast<size_t>(y) * kWidth + x] = d;
      dmax = std::max(dmax, d);
    }
  std::vector<float> factor(static_cast<size_t>(dmax) + 1);
  const double wavelength = 32, decay = cx, amplitude = 25 * 0.05, phase = 25;
  cv::setNumThreads(1);
  for (auto _ : state) {
    for (int d = 0; d <= dmax; ++d) {
      const double w = (decay - d) / decay * amplitude * std::sin(d / wavelength * 6.28318530717959 - phase);
      factor[static_cast<size_t>(d)] = static_cast<float>(d == 0 ? w : w * wavelength / d);
    }
    for (int y = 0; y < kHeight; ++y) {
      float *mx = map_x.ptr<float>(y), *my = map_y.ptr<float>(y);
      const int *dist = &distance[static_cast<size_t>(y) * kWidth];
      for (int x = 0; x < kWidth; ++x) {
        const float k = factor[static_cast<size_t>(dist[x])];
        mx[x] = static_cast<float>(x) + static_cast<float>(x - cx) * k;
        my[x] = static_cast<float>(y) + static_cast<float>(y - cy) * k;
      }
    }
    cv::remap(new_mat, new_moved, map_x, map_y, cv::INTER_NEAREST, cv::BORDER_REPLICATE);
    cv::remap(old_mat, old_moved, map_x, map_y, cv::INTER_NEAREST, cv::BORDER_REPLICATE);
    cv::addWeighted(new_moved, 127 / 256.0, old_moved, 129 / 256.0, 0, out_mat);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Water1FrameOpenCV)->Unit(benchmark::kMillisecond);
#endif

#ifdef QV_HAVE_PIXMAN
struct PixmanFrame {
  std::vector<uint32_t> image, old, work, composite, out;
  pixman_image_t *p_image, *p_old, *p_work, *p_composite, *p_out;
  PixmanFrame() {
    const size_t n = static_cast<size_t>(kWidth) * kHeight;
    image.resize(n);
    old.resize(n);
    work.resize(n);
    composite.resize(n);
    out.resize(n);
    uint32_t x = 7;
    for (uint32_t &v : image) v = bench_fx_random(&x);
    for (uint32_t &v : old) v = bench_fx_random(&x);
    p_image = wrap(image);
    p_old = wrap(old);
    p_work = wrap(work);
    p_composite = wrap(composite);
    p_out = wrap(out);
  }
  ~PixmanFrame() {
    for (pixman_image_t *i : {p_image, p_old, p_work, p_composite, p_out}) pixman_image_unref(i);
  }
  static pixman_image_t *wrap(std::vector<uint32_t> &pixels) {
    return pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, pixels.data(), kWidth * 4);
  }
  static void copy(pixman_image_t *from, pixman_image_t *to) {
    pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
  }
};

void BM_PixmanCrossfadeFrame(benchmark::State &state) {
  PixmanFrame p;
  const pixman_color_t opacity{0, 0, 0, static_cast<uint16_t>((255 - kLevel) * 257)};
  pixman_image_t *mask = pixman_image_create_solid_fill(&opacity);
  for (auto _ : state) {
    PixmanFrame::copy(p.p_image, p.p_work);
    pixman_image_composite32(PIXMAN_OP_OVER, p.p_old, mask, p.p_work, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(mask);
}

void BM_PixmanFadeFrame(benchmark::State &state) {
  PixmanFrame p;
  const pixman_color_t colour{0x3333, 0x6666, 0x9999, static_cast<uint16_t>(kLevel * 257)};
  pixman_image_t *fill = pixman_image_create_solid_fill(&colour);
  for (auto _ : state) {
    PixmanFrame::copy(p.p_old, p.p_work);
    pixman_image_composite32(PIXMAN_OP_OVER, fill, nullptr, p.p_work, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    PixmanFrame::copy(p.p_work, p.p_composite);
    PixmanFrame::copy(p.p_composite, p.p_out);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(fill);
}

BENCHMARK(BM_PixmanCrossfadeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanFadeFrame)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_CrossfadeFrame)->Unit(benchmark::kMillisecond);

#ifdef QV_PLAYER
// (e) CROSSFADE through a script: the real player on
// bench/programs/crossfade.qvs, display 1 a 1920x1080 window, two 1920x1080
// pictures, TURNS turns of DisplayTransitionFX to the second picture and
// back with #CROSSFADE at the normal speed (26 frames each). A frame's cost
// is (CPU of the run - CPU of the run with no turns) / frames: the window,
// the loading and the first picture drop out. CPU is user + system time
// from wait4 of the player alone, pinned to one processor (taskset -c, the
// last one this benchmark may use, or QV_BENCH_CPU); the X server is not
// pinned and not counted. In the same turns this process draws the same
// number of renderer frames as (a) does and takes its CPU time a frame;
// medians of ROUNDS turns. Needs an X server whose screen holds the whole
// window (Xvfb -screen 0 1920x1080x24). TURNS is 5 (QV_FADE_TURNS); the
// player another build when QV_BENCH_PLAYER names one.
//
// x_renderer is the median of the rounds' own ratios: each round's run of
// TURNS turns, less the median of all the rounds' runs with no turns, beside
// the renderer frames drawn right after it. The frames are bound by memory,
// and where anything else runs on the machine the CPU time of a whole run
// moves by a tenth from one round to the next, and that of the run with no
// turns (start-up, two pictures decoded, the first one shown, six
// thousand pages faulted in) by a third and more, apart from the rest: a
// run is paired with the renderer frames of its own round, which saw the
// same load, and not with the baseline of its round, whose noise is its
// own; seven rounds, for the same reason.
//
// Counters: ours_ms and renderer_ms a frame, x_renderer (target at most
// 1.5), the medians of both runs, frames, and load1 when the row ended.
constexpr int kScriptRounds = 7;

int fade_turns() {
  const char *turns = std::getenv("QV_FADE_TURNS");
  const int n = turns != nullptr ? std::atoi(turns) : 0;
  return n > 0 ? n : 5;
}

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The scratch directory with the two pictures, made once; "" when convert
// failed.
const std::string &fade_dir() {
  static const std::string dir = []() -> std::string {
    char name[] = "/tmp/qv-fade-XXXXXX";
    if (mkdtemp(name) == nullptr) return "";
    const std::string d = name;
    for (const char *picture : {"gradient:#203060-#c0a080 fade-a.png", "gradient:#e0c020-#102040 fade-b.png"}) {
      const std::string spec = picture;
      const size_t space = spec.find(' ');
      if (!run_program({"convert", "-size", "1920x1080", spec.substr(0, space), "PNG24:" + d + "/" + spec.substr(space + 1)},
                       ""))
        return "";
    }
    return d;
  }();
  return dir;
}

// A transition effect through the player on bench/programs/crossfade.qvs
// with the effect's id in place of CROSSFADE's, beside the renderer frames
// `renderer` draws (`rewind` puts it back to a mid-run frame first),
// `frames` frames a run of TURNS turns.
template <class Rewind>
void through_a_script(benchmark::State &state, int32_t effect, Bench &renderer, int frames_a_transition,
                      Rewind rewind) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X server (DISPLAY)");
    return;
  }
  if (fade_dir().empty()) {
    state.SkipWithError("convert did not make the pictures");
    return;
  }
  const int turns = fade_turns();
  const std::string id = "k" + std::to_string(effect);
  const std::string base = fade_dir() + "/effect-" + std::to_string(effect) + "-";
  const std::string played = assemble_bench_applet(QV_BENCH_PROGRAMS, "crossfade",
                                                   {{"kCOUNT", "k" + std::to_string(turns)}, {"k115", id}}, QV_QVASM,
                                                   base + std::to_string(turns));
  const std::string baseline =
      assemble_bench_applet(QV_BENCH_PROGRAMS, "crossfade", {{"kCOUNT", "k0"}, {"k115", id}}, QV_QVASM, base + "0");
  if (played.empty() || baseline.empty()) {
    state.SkipWithError("the applet did not assemble");
    return;
  }
  const int frames = 2 * turns * frames_a_transition;
  std::vector<double> ours_f, ours_0, frame_cpu, ratios;
  for (auto _ : state) {
    for (int round = 0; round < kScriptRounds; round++) {
      const qvPinnedRun a = run_pinned_program({bench_player(QV_PLAYER), played, "-QUIET", "-NOSOUND"});
      const qvPinnedRun b = run_pinned_program({bench_player(QV_PLAYER), baseline, "-QUIET", "-NOSOUND"});
      if (!a.usage.ok || !b.usage.ok || a.out.find("done") == std::string::npos) {
        state.SkipWithError("the player failed");
        return;
      }
      ours_f.push_back(a.usage.cpu);
      ours_0.push_back(b.usage.cpu);
      const double before = process_cpu_seconds();
      for (int i = 0; i < frames; i++) {
        rewind();
        int32_t done = 0;
        renderer.t->renderer(renderer.t, &done);
        benchmark::ClobberMemory();
      }
      frame_cpu.push_back((process_cpu_seconds() - before) / frames);
    }
    state.SetIterationTime((median_of(ours_f) - median_of(ours_0)) / frames);
  }
  const double ours = (median_of(ours_f) - median_of(ours_0)) / frames, frame = median_of(frame_cpu);
  state.counters["ours_ms"] = ours * 1000;
  state.counters["renderer_ms"] = frame * 1000;
  const double none = median_of(ours_0);
  for (size_t i = 0; i < ours_f.size(); i++) ratios.push_back((ours_f[i] - none) / frames / frame_cpu[i]);
  state.counters["x_renderer"] = median_of(ratios);
  state.counters["ours_F_ms"] = median_of(ours_f) * 1000;
  state.counters["ours_0_ms"] = median_of(ours_0) * 1000;
  state.counters["frames"] = frames;
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
}

void BM_CrossfadeThroughAScript(benchmark::State &state) {
  Bench renderer(115, 10);
  auto &c = *static_cast<qvCrossfadeState *>(renderer.t->private_data);
  through_a_script(state, 115, renderer, fx_frame_count(255, 10, 1), [&] { c.level = kLevel - 10; });
}

// (f) WATER1 and STRUDEL through a script as (e) runs CROSSFADE, at the
// normal speed, beside their renderer frames of (c); target at most 16.7 ms
// a frame each.
void BM_Water1ThroughAScript(benchmark::State &state) {
  Bench renderer(134, FX_NORMALSPEED);
  auto &w = *static_cast<qvWaterState *>(renderer.t->private_data);
  through_a_script(state, 134, renderer, renderer.t->frames, [&] { w.count = 24; });
}

void BM_StrudelThroughAScript(benchmark::State &state) {
  Bench renderer(138, FX_NORMALSPEED);
  auto &s = *static_cast<qvStrudelState *>(renderer.t->private_data);
  through_a_script(state, 138, renderer, renderer.t->frames, [&] { s.counter = 352; });
}
BENCHMARK(BM_CrossfadeThroughAScript)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Water1ThroughAScript)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrudelThroughAScript)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_FadeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Water1Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RippleKernel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrudelFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwirlKernel)->Unit(benchmark::kMillisecond);

}  // namespace
