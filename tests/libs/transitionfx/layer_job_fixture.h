// What the tests of effects run as jobs on a layer share: the layer's size
// and place on the display, noise pictures, the job's steps, the layer's
// box of the window as last presented, and the runs through the failing
// allocation seam.
#pragma once

#include <cstdint>
#include <vector>

#include "display/window/async_draw.h"
#include "transitionfx_fixture.h"

namespace fx_layer_job {

constexpr int32_t kW = 37, kH = 23, kAt = 4;  // the layer's size and place
constexpr int32_t kDisplayW = 80, kDisplayH = 60;

// The effects that move the old picture, but for the zooms.
inline std::vector<int32_t> mover_ids() {
  std::vector<int32_t> ids;
  for (int32_t id = 74; id <= 81; ++id) ids.push_back(id);
  for (int32_t id : {101, 102, 103, 104, 111, 112}) ids.push_back(id);
  for (int32_t id = 120; id <= 131; ++id) ids.push_back(id);
  return ids;
}

// An RGB picture filled with noise of the seed.
inline void fill_noise(const qvImage &picture, uint32_t seed) {
  qvScopedLock lock(picture.rgb, 0);
  auto *px = static_cast<uint32_t *>(lock.lock.pixels);
  for (int32_t y = 0; y < picture.height; ++y)
    for (int32_t x = 0; x < picture.width; ++x)
      px[static_cast<size_t>(y) * lock.lock.pitch + x] = 0xFF000000u | qvFxHarness::noise(seed, x, y);
}

}  // namespace fx_layer_job

class qvLayerJobTest : public qvTransitionFxTest {
 protected:
  static qvTransition *record(qvAsyncDraw *job) { return static_cast<qvTransition *>(job->user); }
  int32_t step(qvAsyncDraw *job) { return cc->call("AsyncDrawFrame", static_cast<void *>(job)).code; }
  void cancel(qvAsyncDraw *job) { ASSERT_EQ(cc->call("CancelAsyncDraw", static_cast<void *>(job)).code, 0); }

  // The layer's box of the window as it was last presented.
  std::vector<uint32_t> window_box() {
    using namespace fx_layer_job;
    const std::vector<uint32_t> all = window_pixels(d, false);
    std::vector<uint32_t> box;
    if (all.size() != static_cast<size_t>(kDisplayW) * kDisplayH) return box;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) box.push_back(all[static_cast<size_t>(y + kAt) * kDisplayW + x + kAt]);
    return box;
  }

  // With the allocation seam failing the k-th allocation of a ShowLayerFX
  // run with the options, for every k: the run ends with its code (1000
  // for blocks and the job, the bitmap, pen, alpha and mask codes for
  // images and scaled copies) at its start or from the frame that
  // allocates, the job goes, and the layer is left hidden without its work
  // set; nothing leaks.
  void expect_each_failing_allocation_ends_the_run(const qvCallTable &options) {
    fx_fail_allocation(0);
    const qvCallResult whole = cc->call("ShowLayerFX", 1, options);
    ASSERT_EQ(whole.code, 0);
    ASSERT_EQ(whole.size(), 1u);
    auto *job = static_cast<qvAsyncDraw *>(whole.pointer(0));
    while (disp_async_draw_alive(job)) ASSERT_EQ(step(job), 0);
    const int32_t allocations = fx_alloc_count();
    ASSERT_GT(allocations, 1);
    ASSERT_EQ(cc->call("HideLayer", 1).code, 0);
    for (int32_t k = 1; k <= allocations; ++k) {
      SCOPED_TRACE(testing::Message() << "allocation " << k);
      fx_fail_allocation(k);
      const qvCallResult r = cc->call("ShowLayerFX", 1, options);
      int32_t rc = r.code;
      if (rc == 0) {
        ASSERT_EQ(r.size(), 1u);
        job = static_cast<qvAsyncDraw *>(r.pointer(0));
        while (rc == 0 && disp_async_draw_alive(job)) rc = step(job);
        if (disp_async_draw_alive(job)) cancel(job);
      }
      fx_fail_allocation(0);
      EXPECT_TRUE(rc == 0 || rc == ERR_MEM || rc == ERR_BITMAP || rc == ERR_ALLOCCHUNKY || rc == ERR_ALLOCALPHA ||
                  rc == ERR_ALLOCMASK)
          << rc;
      EXPECT_TRUE(img_is_empty(layer->shown->xf));
      EXPECT_EQ(*disp_async_draw_list(), nullptr);
      ASSERT_EQ(cc->call("HideLayer", 1).code, 0);
    }
  }

  qvDisplay *d = nullptr;
  qvLayer *layer = nullptr;
};
