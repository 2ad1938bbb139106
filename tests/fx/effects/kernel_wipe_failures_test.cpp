// Every allocation the roll, dissolve, pixel zoom, clock, sun and star make
// in their set-up fails in turn (the allocation seam): the run ends with the
// code of what could not be had, in the order they are taken, and nothing
// leaks (the sanitizer's leak check).
#include <gtest/gtest.h>

#include "gfx/store/masks.h"
#include "kernel_wipe_model.h"
#include "quorvanta/error_codes.h"

namespace {

using kernel_wipe::Fixture;

enum class Planes { plain, masked, alpha };

class FxKernelWipeFailures : public Fixture {
 protected:
  qvTransition *make_with(int32_t effect, Planes planes) {
    qvTransition *t = make(effect, 37, 23, FX_NORMALSPEED, planes == Planes::masked);
    if (planes == Planes::alpha) {
      t->image.alpha = bmp_alloc_alpha(37, 23, 1, nullptr, 0);
      bmp_fill_plane_rect(t->image.alpha, 0, 0, 37, 23, 255);
      t->owns_alpha = 1;
    }
    return t;
  }
};

TEST_F(FxKernelWipeFailures, EachAllocationFailsWithItsCode) {
  const int32_t shape[] = {ERR_MEM, ERR_BITMAP, ERR_ALLOCMASK, ERR_MEM, ERR_MEM, ERR_MEM};
  struct Case {
    int32_t effect;
    Planes planes;
    std::vector<int32_t> codes;  // of the allocations in the order they are taken
  } cases[] = {
      {139, Planes::plain, {ERR_MEM, ERR_BITMAP, ERR_ALLOCMASK, ERR_MEM}},
      {132, Planes::plain, {ERR_MEM, ERR_BITMAP}},
      {132, Planes::masked, {ERR_MEM, ERR_BITMAP, ERR_BITMAP, ERR_ALLOCMASK}},
      {133, Planes::alpha, {ERR_MEM, ERR_BITMAP, ERR_BITMAP, ERR_ALLOCALPHA}},
      {84, Planes::plain, {ERR_MEM, ERR_BITMAP, ERR_BITMAP, ERR_MEM}},
      {85, Planes::masked, {ERR_MEM, ERR_BITMAP, ERR_BITMAP, ERR_ALLOCMASK, ERR_MEM}},
      {87, Planes::alpha, {ERR_MEM, ERR_BITMAP, ERR_BITMAP, ERR_ALLOCALPHA, ERR_MEM}},
      {97, Planes::plain, {std::begin(shape), std::end(shape)}},
      {98, Planes::masked, {std::begin(shape), std::end(shape)}},
      {114, Planes::plain, {std::begin(shape), std::end(shape)}},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.effect);
    fx_fail_allocation(0);
    ASSERT_EQ(fx.run(make_with(c.effect, c.planes)), 0);
    EXPECT_EQ(fx_alloc_count(), static_cast<int32_t>(c.codes.size()));
    for (size_t k = 1; k <= c.codes.size(); ++k) {
      fx_fail_allocation(static_cast<int32_t>(k));
      EXPECT_EQ(fx.run(make_with(c.effect, c.planes)), c.codes[k - 1]) << "allocation " << k;
    }
  }
  // An image with an alpha channel also takes the wipe's alpha channel.
  for (int32_t effect : {97, 98, 114}) {
    SCOPED_TRACE(effect);
    fx_fail_allocation(0);
    ASSERT_EQ(fx.run(make_with(effect, Planes::alpha)), 0);
    EXPECT_EQ(fx_alloc_count(), 7);
    fx_fail_allocation(7);
    EXPECT_EQ(fx.run(make_with(effect, Planes::alpha)), ERR_ALLOCALPHA);
  }
}

}  // namespace
