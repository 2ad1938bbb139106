// The harness's layer variant: the record the harness makes, run in layer
// mode on a layer of a real picture (the layer core's fixture,
// tests/display/layer_fixture.h). The layer shows a noise image of its own;
// the record fetches it and installs the work set as the runner does for a
// layer-mode run, then state 0 and state 1 until done, each frame handed to
// a callback that reads the work set; the end is the runner's (the finish
// step, then the record freed).
//
//     qvTransition *t = make_layer_run(38, add_noise_layer(37, 23, false));  // RECTCENTER
//     run(t, [&](const qvTransition &t) { ... coverage(work()) ... });
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "../display/layer_fixture.h"
#include "fx/effect_table.h"
#include "fx/fetch_layer_image.h"
#include "fx/finish_transition.h"
#include "fx/fx_alloc.h"
#include "fx/layer_mode.h"
#include "fx/layer_work.h"
#include "fx/transition.h"
#include "gfx/store/gfx_formats.h"
#include "support/fx_harness.h"

class qvFxLayerHarness : public qvLayerFixture {
 protected:
  static constexpr int32_t kX = 12, kY = 9;
  struct Box {
    int32_t x, y, width, height;
  };

  void TearDown() override {
    fx_fail_allocation(0);
    qvLayerFixture::TearDown();
  }

  // A layer of a width x height noise image (seed 1) at kX, kY, shown, or
  // hidden while `reverse` is 0.
  qvLayer *add_noise_layer(int32_t width, int32_t height, bool shown) {
    qvImage image =
        qvFxHarness::rgb_image(width, height, [](int32_t x, int32_t y) { return qvFxHarness::noise(1, x, y); });
    auto *p = static_cast<qvLayerExtra *>(std::calloc(1, sizeof(qvLayerExtra)));
    qvLayer *made = nullptr;
    EXPECT_EQ(layer_new(cc.state(), LAYER_BRUSH, nullptr, kX, kY, width, height, nullptr, nullptr, image, p, -1, 0, 0,
                        -1, &made),
              0);
    if (made != nullptr) made->hidden = shown ? 0 : 1;
    return made;
  }

  // A record revealing the layer with the effect (hiding it with `reverse`,
  // which runs the effect's twin, as the runner swaps it), in layer mode
  // with its image fetched from the layer and the work set installed.
  // `crop` (when its width is not 0) cuts the image to that box of the
  // layer first, as the runner cuts a text shown up to a frame. NULL on a
  // failed preparation, its code in prepared.
  qvTransition *make_layer_run(int32_t effect, qvLayer *on, bool reverse = false, int32_t speed = FX_NORMALSPEED,
                               Box crop = {}) {
    auto *t = static_cast<qvTransition *>(std::calloc(1, sizeof(qvTransition)));
    t->vm = cc.state();
    t->kind = reverse ? FXKIND_HIDELAYER : FXKIND_LAYER;
    t->reverse = reverse ? 1 : 0;
    t->effect = reverse ? fx_twin_effect(effect) : effect;
    t->row = fx_effect(t->effect);
    t->step = t->speed = speed;
    t->parameter = FX_RANDOMPARAMETER;
    t->layer = on;
    t->layer_mode = 1;
    t->x = t->layer_x = on->shown->x;
    t->y = t->layer_y = on->shown->y;
    t->display_width = pic->shown->width;
    t->display_height = pic->shown->height;
    prepared = fx_fetch_layer_image(t, on);
    if (prepared == 0 && crop.width != 0) prepared = cut(t, crop);
    if (prepared == 0) prepared = fx_prepare_layer_mode(t);
    if (prepared != 0) {
      fx_free_transition(t, 0);
      return nullptr;
    }
    t->renderer = fx_effect_renderer(t->effect);
    t->free_private = fx_effect(t->effect)->free_private;
    return t;
  }

  // State 0, then state 1 until done, each frame handed to `frame`; then
  // the runner's end (the finish step when it ran to its end) and the
  // record freed. 0 or the renderer's error.
  int32_t run(qvTransition *t, const std::function<void(const qvTransition &)> &frame = nullptr) {
    t->state = 0;
    t->frame = 0;
    int32_t rc = t->renderer(t, nullptr);
    int32_t done = 0;
    for (int32_t drawn = 0; rc == 0 && done == 0; ++drawn) {
      t->state = 1;
      rc = t->renderer(t, &done);
      if (rc == 0 && frame) frame(*t);
      if (drawn > t->frames) {
        ADD_FAILURE() << "more frames than the " << t->frames << " announced";
        break;
      }
    }
    if (rc == 0 && done != 0) fx_finish_transition(t, 1);
    fx_free_transition(t, rc == 0 && done != 0 ? 1 : 0);
    return rc;
  }

  // The work coverage, row by row.
  static std::vector<bool> coverage(const qvImage &work) {
    std::vector<bool> out;
    for (int32_t y = 0; y < work.height; ++y)
      for (int32_t x = 0; x < work.width; ++x) out.push_back(bmp_read_pixel(work.mask, x, y, true) != 0);
    return out;
  }

  int32_t prepared = 0;

 private:
  // The text-frame cut of the runner's fetch: the image becomes the box,
  // the crop to take back recorded.
  static int32_t cut(qvTransition *t, Box box) {
    qvImage crop{};
    if (int32_t rc = fx_crop_image(t->image, box.x, box.y, box.width, box.height, &crop)) return rc;
    fx_free_sources(t);
    t->image = crop;
    t->image.depth = 24;
    t->owns_source = 1;
    t->cropped = 1;
    t->crop_undone = 1;
    t->crop_x = box.x;
    t->crop_y = box.y;
    return 0;
  }
};
