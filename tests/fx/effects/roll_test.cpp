// The roll and wallpaper against the curl mapping: with the roll at p, the
// line f = p + i - N + 1 of the curl shows the image's line
// p + trunc(angle_i / (2 pi / N)), angle_i = asin(v_i) + pi / 2 with v
// falling from 1 by 2 / N, lines outside the image skipped; above the curl
// the image lies flat, below the roll's front the old picture is untouched,
// and the last frame leaves the image whole.
#include <gtest/gtest.h>

#include <cmath>

#include "kernel_wipe_model.h"
#include "quorvanta/error_codes.h"

namespace {

using kernel_wipe::Fixture;
using kernel_wipe::new_at;
using kernel_wipe::old_at;

using kernel_wipe::by_columns;
using kernel_wipe::curl_at;
using kernel_wipe::kRollLeft;
using kernel_wipe::kRollTop;
using kernel_wipe::kWallpaperLeft;
using kernel_wipe::kWallpaperTop;
using kernel_wipe::lines_of;
using kernel_wipe::roll_step;

using FxRoll = Fixture;

// Only the setup call of the renderer runs here, and the step and frame count are read off the
// record after it. The count is the size along the rolling direction over the step: 480 lines at
// step 2 give 240 frames, at step 8 give 60.
TEST_F(FxRoll, LinesOnTheRollStepsAndFrames) {
  struct Case {
    // The long side lies along the roll, so height counts for the top effects and width for the
    // left ones.
    int32_t effect, w, h, speed, step, frames;
  } cases[] = {{kRollTop, 10, 480, FX_NORMALSPEED, 2, 240},
               {kRollTop, 10, 480, 100, 8, 60},
               {kRollTop, 10, 480, 1, 1, 480},
               {kRollTop, 10, 480, 9, 1, 480},
               {kRollLeft, 480, 10, FX_FASTSPEED, 5, 96},
               {kWallpaperLeft, 480, 10, FX_SLOWSPEED, 1, 480},
               {kWallpaperTop, 10, 100, 0, 1, 100}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.effect << " speed " << c.speed);
    qvTransition *t = make(c.effect, c.w, c.h, c.speed);
    ASSERT_EQ(t->renderer(t, nullptr), 0);
    EXPECT_EQ(t->step, c.step);
    EXPECT_EQ(t->frames, c.frames);
    fx_free_transition(t, 1);
  }
  // For the same 100 lines the wallpaper's curl is 50 lines long and the roll's 20.
  EXPECT_EQ(lines_of(kRollTop, 100), 20);
  EXPECT_EQ(lines_of(kWallpaperTop, 100), 50);
}

TEST_F(FxRoll, TheCurlShowsTheLinesAheadOfTheRoll) {
  struct Size {
    int32_t w, h;
  } sizes[] = {{320, 200}, {37, 23}, {23, 37}, {5, 5}, {1, 1}};
  for (int32_t effect : {kRollTop, kRollLeft, kWallpaperTop, kWallpaperLeft})
    for (const Size &s : sizes)
      for (int32_t speed : {int32_t{FX_NORMALSPEED}, 40}) {
        SCOPED_TRACE(testing::Message() << effect << " " << s.w << "x" << s.h << " speed " << speed);
        const bool columns = by_columns(effect);
        // One model serves both directions: size, curl and front are measured in columns for a
        // left effect and in rows for a top one.
        const int32_t size = columns ? s.w : s.h, n = lines_of(effect, size), step = roll_step(speed);
        qvTransition *t = make(effect, s.w, s.h, speed);
        int32_t drawn = 0;
        bool ok = true;
        ASSERT_EQ(fx.run(t,
                         [&](const qvTransition &r) {
                           // Counted before the early return below, so that frames whose pixels
                           // are not compared still enter the total checked after the run.
                           ++drawn;
                           const int32_t p = r.frame * step;
                           const bool last = r.frame == r.frames;
                           // Only the 320 x 200 image exceeds 2000 pixels; of its frames 1, 11, 21
                           // and so on are compared, and the last. After a mismatch no later frame
                           // is compared.
                           if (!ok || (s.w * s.h > 2000 && !last && r.frame % 10 != 1)) return;
                           const std::vector<int32_t> curl = curl_at(n, size, p);
                           // The first line on which the curl shows something, or -1 when it shows
                           // nothing inside the image.
                           int32_t first = -1;
                           for (int32_t f = 0; f < size && first < 0; ++f)
                             if (curl[static_cast<size_t>(f)] >= 0) first = f;
                           const std::vector<uint32_t> px = fx.target_pixels();
                           for (int32_t y = 0; y < s.h && ok; ++y)
                             for (int32_t x = 0; x < s.w && ok; ++x) {
                               const int32_t line = columns ? x : y;
                               const int32_t shows = curl[static_cast<size_t>(line)];
                               uint32_t want = 0;
                               // Cleared for lines up to the front that neither show the curl nor
                               // count as flat image, such as those before the curl in frame 1;
                               // the model makes no claim about them.
                               bool known = true;
                               if (last || p >= size)
                                 want = new_at(x, y);
                               else if (shows >= 0)
                                 want = columns ? new_at(shows, y) : new_at(x, shows);
                               else if (first >= 0 && line < first && r.frame > 1)
                                 want = new_at(x, y);
                               else if (line > p)
                                 want = old_at(x, y);
                               else
                                 known = false;
                               const uint32_t got = px[static_cast<size_t>(y) * s.w + x];
                               if (known && got != want) {
                                 ADD_FAILURE() << "frame " << r.frame << " pixel " << x << "," << y;
                                 ok = false;
                               }
                             }
                         }),
                  0);
        // Holds the loop to the announced length even where the size is no multiple of the step.
        EXPECT_EQ(drawn, fx_frame_count(size, step, 1));
      }
}

// A masked image rolls over the old picture and ends laid over it through
// its mask.
TEST_F(FxRoll, AMaskedImageEndsOverTheOldPicture) {
  // One effect by rows and one by columns; only the state after the whole run is compared, not the
  // frames on the way.
  for (int32_t effect : {kRollTop, kWallpaperLeft}) {
    qvTransition *t = make(effect, 37, 23, 40, true);
    ASSERT_EQ(fx.run(t), 0);
    const std::vector<int8_t> now = states(37, 23);
    for (int32_t y = 0; y < 23; ++y)
      for (int32_t x = 0; x < 37; ++x)
        ASSERT_EQ(now[static_cast<size_t>(y) * 37 + x], kernel_wipe::masked_on(x, y) ? 1 : 0) << x << "," << y;
  }
}

// A jump to frame k shows the flat image above the curl and the curl at
// step x k, with the old picture below it.
TEST_F(FxRoll, AJumpShowsTheFlatImageAndTheCurlOfItsFrame) {
  // The curl length and step that a height of 100 at normal speed gives, written out; changing the
  // height or the speed means changing these too.
  const int32_t w = 30, h = 100, n = 20, step = 2;
  // From a curl still mostly above the image at frame 1 to frame 50, where the roll's position 100
  // reaches the height and the whole image is expected.
  for (int32_t k : {1, 5, 20, 45, 49, 50}) {
    SCOPED_TRACE(k);
    qvTransition *t = make(kRollTop, w, h, FX_NORMALSPEED);
    ASSERT_EQ(t->renderer(t, nullptr), 0);
    jump(t, k);
    const int32_t p = step * k;
    const std::vector<int32_t> curl = curl_at(n, h, p);
    const std::vector<uint32_t> px = fx.target_pixels();
    // An empty curl leaves first at h and last at -1, and the flat image is then expected only
    // above p.
    int32_t first = h, last = -1;
    for (int32_t f = 0; f < h; ++f)
      if (curl[static_cast<size_t>(f)] >= 0) first = std::min(first, f), last = std::max(last, f);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint32_t want = old_at(x, y);
        if (p >= h || (y < first && (last >= 0 || y < p)))
          want = new_at(x, y);
        else if (curl[static_cast<size_t>(y)] >= 0)
          want = new_at(x, curl[static_cast<size_t>(y)]);
        else if (last < 0 || y <= last)
          want = old_at(x, y);
        ASSERT_EQ(px[static_cast<size_t>(y) * w + x], want) << x << "," << y;
      }
    fx_free_transition(t, 1);
  }
}

}  // namespace
