// The tuned swirl and ripple kernels against their plain per-pixel
// mappings, bit for bit, over every frame the transitions draw. A source
// whose pixels number their own positions makes each destination pixel
// name the source position it came from, so equal frames mean equal
// mappings; blended frames then check the mix.
#include "gfx/filters/displace.h"

#include "gfx/store/gfx_formats.h"
#include "gfx/store/gfx_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Sizes with tails of every length after the vector steps of 4 and 8, both
// stretch directions, the odd centres and the 2:1 and 1:1 shapes, and a
// strip whose distances pass 2^24, where single precision no longer holds
// every one of them.
const std::pair<int, int> kSizes[] = {{37, 23}, {23, 37}, {64, 64}, {100, 50}, {161, 90}, {1, 9}, {9, 1}, {12002, 2}};

uint32_t noise(uint32_t &x) { return (x = x * 1664525u + 1013904223u) >> 8; }

// Three pictures of one size: the numbered source, a noise picture to blend
// with, and the destinations of the tuned and plain kernels. Rows are
// padded so that the pitches differ from the width.
struct Frames {
  int w, h, pitch;
  std::vector<uint32_t> src, second, tuned, plain;
  std::vector<uint16_t> src16, second16, tuned16, plain16;
  Frames(int width, int height) : w(width), h(height), pitch(width + 3) {
    const size_t n = static_cast<size_t>(pitch) * h;
    src.resize(n), second.resize(n), tuned.resize(n), plain.resize(n);
    src16.resize(n), second16.resize(n), tuned16.resize(n), plain16.resize(n);
    uint32_t x = 5;
    for (size_t i = 0; i < n; ++i) {
      src[i] = static_cast<uint32_t>(i);
      second[i] = noise(x);
      src16[i] = static_cast<uint16_t>(i);
      second16[i] = static_cast<uint16_t>(noise(x));
    }
  }
  // The job's pictures for 32-bit (blend: with the second picture) or
  // 16-bit pixels, writing to the tuned destination.
  template <typename Job>
  void point(Job &job, bool wide, bool blend) {
    job.width = w, job.height = h;
    job.src_pitch = job.second_pitch = job.dst_pitch = pitch;
    job.format = wide ? PIXFMT_ARGB32 : PIXFMT_RGB565;
    job.src = wide ? static_cast<const void *>(src.data()) : src16.data();
    job.second = !blend ? nullptr : wide ? static_cast<const void *>(second.data()) : second16.data();
    job.dst = wide ? static_cast<void *>(tuned.data()) : tuned16.data();
  }
  template <typename Job>
  void to_plain(Job &job, bool wide) {
    job.dst = wide ? static_cast<void *>(plain.data()) : plain16.data();
  }
  bool same(bool wide) const { return wide ? tuned == plain : tuned16 == plain16; }
};

// Every frame STRUDEL draws (0..720) and every angle the swirl filter takes
// (-359..359), 32-bit; blended and 16-bit at a spread of them.
TEST(DisplaceTuned, SwirlMatchesThePlainMappingAtEveryAngle) {
  std::vector<double> sine(kGfxTrigEntries), cosine(kGfxTrigEntries);
  qvSwirlJob tables{};
  tables.sine = sine.data(), tables.cosine = cosine.data();
  gfx_swirl_setup(&tables);
  for (auto [w, h] : kSizes) {
    Frames f(w, h);
    for (int degrees = -359; degrees <= 720; ++degrees)
      for (bool blend : {false, true})
        for (bool wide : {true, false}) {
          if ((blend && degrees % 7 != 0) || (!wide && degrees % 17 != 0)) continue;
          qvSwirlJob job = tables;
          f.point(job, wide, blend);
          ASSERT_EQ(wide ? gfx_swirl_render32(job, degrees) : gfx_swirl_render16(job, degrees), 0);
          f.to_plain(job, wide);
          ASSERT_EQ(gfx_swirl_render_plain(job, degrees, wide ? 4 : 2), 0);
          ASSERT_TRUE(f.same(wide)) << w << "x" << h << " at " << degrees << (blend ? " blended" : "")
                                    << (wide ? "" : " 16-bit");
        }
  }
}

// Every frame of WATER1..WATER4 at each speed's half period with the centre
// in the middle, as the transitions put it; blended frames, and centres in
// a corner and off the picture's axes, at a spread of them; the still
// ripple's frame -1 at a few phases.
TEST(DisplaceTuned, RippleMatchesThePlainMappingAtEveryFrame) {
  std::vector<double> sine(kGfxTrigEntries);
  for (auto [w, h] : kSizes) {
    if (w > 10000) continue;  // the strip is for the swirl's roots
    Frames f(w, h);
    std::vector<int32_t> distance(static_cast<size_t>(w) * h);
    for (auto [cx, cy] : {std::pair{w / 2, h / 2}, {0, 0}, {w - 1, h / 3}}) {
      qvRippleJob job{};
      job.sine = sine.data(), job.distance = distance.data();
      job.width = w, job.height = h, job.cx = cx, job.cy = cy;
      job.decay = std::max(cx, cy);
      job.amplitude_step = 0.05;
      gfx_ripple_setup(&job);
      for (double wavelength : {32.0, 64.0, 16.0, 8.0})
        for (int half_period : {10, 25, 50, 5, 100})
          for (int frame = -1; frame <= 2 * half_period; ++frame)
            for (bool blend : {false, true}) {
              if ((blend || cx != w / 2) && frame % 7 != 0) continue;
              job.wavelength = wavelength, job.half_period = half_period;
              job.amplitude = 20, job.phase = frame * 0.75;
              f.point(job, true, blend);
              ASSERT_EQ(gfx_ripple_render32(&job, frame), 0);
              f.to_plain(job, true);
              ASSERT_EQ(gfx_ripple_render_plain(&job, frame, 4), 0);
              ASSERT_TRUE(f.same(true)) << w << "x" << h << " centre " << cx << "," << cy << " wavelength "
                                        << wavelength << " frame " << frame << "/" << 2 * half_period
                                        << (blend ? " blended" : "");
            }
      for (int frame : {-1, 3, 7}) {
        job.wavelength = 16, job.half_period = 5, job.amplitude = 20, job.phase = 1.5;
        f.point(job, false, true);
        ASSERT_EQ(gfx_ripple_render16(&job, frame), 0);
        f.to_plain(job, false);
        ASSERT_EQ(gfx_ripple_render_plain(&job, frame, 2), 0);
        ASSERT_TRUE(f.same(false)) << w << "x" << h << " 16-bit frame " << frame;
      }
    }
  }
}

// The benchmarks' full-HD frames, whose rows and radius are far longer than
// the small pictures': the frames either side of the swirl's half turn and
// of the ripple's crest.
TEST(DisplaceTuned, FullHdFramesMatchThePlainOnes) {
  Frames f(1920, 1080);
  std::vector<double> sine(kGfxTrigEntries), cosine(kGfxTrigEntries);
  for (int degrees : {16, 352, 368, 704}) {
    qvSwirlJob job{};
    job.sine = sine.data(), job.cosine = cosine.data();
    gfx_swirl_setup(&job);
    f.point(job, true, true);
    ASSERT_EQ(gfx_swirl_render32(job, degrees), 0);
    f.to_plain(job, true);
    ASSERT_EQ(gfx_swirl_render_plain(job, degrees, 4), 0);
    ASSERT_TRUE(f.same(true)) << "swirl at " << degrees;
  }
  std::vector<int32_t> distance(static_cast<size_t>(1920) * 1080);
  qvRippleJob job{};
  job.sine = sine.data(), job.distance = distance.data();
  job.width = 1920, job.height = 1080, job.cx = 960, job.cy = 540, job.decay = 960;
  job.wavelength = 32, job.amplitude_step = 0.05, job.half_period = 25;
  gfx_ripple_setup(&job);
  for (int frame : {1, 24, 25, 26, 49}) {
    f.point(job, true, true);
    ASSERT_EQ(gfx_ripple_render32(&job, frame), 0);
    f.to_plain(job, true);
    ASSERT_EQ(gfx_ripple_render_plain(&job, frame, 4), 0);
    ASSERT_TRUE(f.same(true)) << "ripple frame " << frame;
  }
}

}  // namespace
