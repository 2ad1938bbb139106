// Every failure path of a run: the allocation seam fails the k-th
// allocation for every k a run makes; the command gives the allocation's
// error, the object is no longer locked, a layer the run inserted is gone,
// one it did not is left as the clean-up leaves it, a picture run leaves
// the display showing the picture it holds, and nothing leaks.
#include <set>

#include "transitionfx_fixture.h"

namespace {

using Failures = qvTransitionFxTest;

const std::set<int32_t> kAllocationErrors = {ERR_MEM, ERR_BITMAP, ERR_ALLOCALPHA, ERR_ALLOCMASK, ERR_ALLOCCHUNKY};

// How many allocations a whole run of the call makes.
template <class Call>
int32_t allocations_of(Call call) {
  fx_fail_allocation(0);
  EXPECT_EQ(call(), 0);
  return fx_alloc_count();
}

TEST_F(Failures, ABrushRunFailingAtEachAllocationLeavesNothingBehind) {
  qvDisplay *d = open(80, 60);
  ASSERT_NE(d, nullptr);
  make_noise_brush(1, 10, 8);
  ASSERT_EQ(cc->call("SetBrushTransparency", 1, 0x000000).code, 0);
  for (bool layers : {false, true}) {
    if (layers) {
      ASSERT_EQ(cc->call("EnableLayers").code, 0);
    }
    const auto run = [&] { return cc->call("DisplayBrushFX", 1, 20, 10, 0).code; };
    const int32_t n = allocations_of(run);
    EXPECT_GE(n, layers ? 2 : 4);  // record, private block; and flattening without layers
    if (layers) {
      ASSERT_EQ(cc->call("RemoveLayer", 1).code, 0);
    }
    for (int32_t k = 1; k <= n; ++k) {
      fx_fail_allocation(k);
      const int32_t rc = run();
      fx_fail_allocation(0);
      EXPECT_EQ(kAllocationErrors.count(rc), 1u) << "allocation " << k << " gave " << rc;
      EXPECT_EQ(layer_count(d->bgpic), 0) << "allocation " << k;
      EXPECT_EQ(rt_find_object(3, qvObjectRef{1, nullptr})->lock_count, 0) << "allocation " << k;
    }
  }
  // No run kept its lock.
  EXPECT_EQ(cc->call("FreeBrush", 1).code, 0);
}

TEST_F(Failures, ALayerTheRunDidNotMakeIsLeftAsTheCleanUpLeavesIt) {
  qvDisplay *d = open(80, 60);
  ASSERT_NE(d, nullptr);
  make_noise_brush(1, 10, 8);
  ASSERT_EQ(cc->call("EnableLayers").code, 0);
  ASSERT_EQ(cc->call("DisplayBrush", 1, 20, 10, qvCallTable{{"hidden", 1}}).code, 0);
  const auto run = [&] { return cc->call("ShowLayerFX", 1, 0).code; };
  const int32_t n = allocations_of(run);
  for (int32_t k = 1; k <= n; ++k) {
    ASSERT_EQ(cc->call("HideLayer", 1).code, 0);
    fx_fail_allocation(k);
    const int32_t rc = run();
    fx_fail_allocation(0);
    EXPECT_EQ(kAllocationErrors.count(rc), 1u) << "allocation " << k << " gave " << rc;
    ASSERT_EQ(layer_count(d->bgpic), 1);
    const qvLayer *layer = layer_get_nth(d->bgpic, 1);
    EXPECT_EQ(layer->hidden, 1);
    EXPECT_EQ(layer->shown->x, 20);
    EXPECT_EQ(layer->shown->y, 10);
  }
}

// A picture run that fails after the switch: the display holds the new
// picture, so its buffers and its window show it too.
TEST_F(Failures, APictureRunFailingAfterTheSwitchShowsTheNewPicture) {
  qvDisplay *d = open(64, 48);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(cc->call("CreateBGPic", 2, 64, 48, 0x00FF00).code, 0);
  ASSERT_EQ(cc->call("CreateBGPic", 3, 64, 48, 0xFF00FF).code, 0);
  // Always the picture the display does not show.
  const auto run = [&] {
    qvBGPic *two = nullptr;
    EXPECT_EQ(bgpic_get(qvObjectRef{2, nullptr}, 0, &two), 0);
    return cc->call("DisplayTransitionFX", d->bgpic == two ? 3 : 2, 0).code;
  };
  const int32_t n = allocations_of(run);
  EXPECT_GE(n, 2);
  for (int32_t k = 1; k <= n; ++k) {
    fx_fail_allocation(k);
    const int32_t rc = run();
    fx_fail_allocation(0);
    EXPECT_EQ(kAllocationErrors.count(rc), 1u) << "allocation " << k << " gave " << rc;
    const uint32_t colour = d->bgpic == nullptr ? 0 : bmp_read_pixel(d->bgpic->shown->rgb, 0, 0, false) & 0xFFFFFF;
    EXPECT_EQ(background(d), std::vector<uint32_t>(64 * 48, colour)) << "allocation " << k;
    EXPECT_EQ(window_pixels(d), std::vector<uint32_t>(64 * 48, colour)) << "allocation " << k;
    EXPECT_FALSE(fx_bgpic_transition_active());
  }
}

}  // namespace
