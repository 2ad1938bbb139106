// Runs a transition renderer without a window: a record built by hand (the
// image, an old picture, speed, parameter, reverse) draws into a software
// RGB target through the draw-picture routine, which borrows the off-screen
// display the graphics library makes; the harness calls state 0 and then
// state 1 until the renderer says the frame was the last one, and hands
// every frame to a callback. Its layer variant, which runs the record in
// layer mode on a real picture's layer and reads the work set, is
// tests/fx/fx_layer_harness.h.
//
//     qvFxHarness fx;
//     ASSERT_EQ(fx.open(), 0);
//     qvTransition *t = fx.make(3, 320, 200);   // HSTRIPES8
//     fx.run(t, [&](const qvTransition &t) { ... fx.target_pixels() ... });
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "command_call.h"
#include "fx/effect_table.h"
#include "fx/finish_transition.h"
#include "fx/transition.h"
#include "gfx/image/image.h"
#include "support/library_stack.h"
#include "support/rgb_image.h"

class qvFxHarness {
 public:
  static constexpr uint32_t kOldColour = 0x204060;

  ~qvFxHarness() {
    img_free(&target_);
    libs_.free_all();
  }

  int32_t open() { return libs_.add(cc_, {"display", "graphics"}); }

  // A record for the effect over a width x height noise image at 0, 0 (the
  // record owns it), drawn into a target of the image's size filled with
  // the old colour.
  qvTransition *make(int32_t effect, int32_t width, int32_t height, int32_t speed = FX_NORMALSPEED,
                     int32_t parameter = FX_RANDOMPARAMETER, uint32_t seed = 1) {
    auto *t = static_cast<qvTransition *>(std::calloc(1, sizeof(qvTransition)));
    t->vm = cc_.state();
    t->effect = effect;
    t->step = t->speed = speed;
    t->parameter = parameter;
    t->renderer = fx_effect_renderer(effect);
    // The runner's choice: the table's free function goes with its renderer.
    const qvFxEffect *row = fx_effect(effect);
    t->free_private = row != nullptr ? row->free_private : nullptr;
    t->image = rgb_image(width, height, [&](int32_t x, int32_t y) { return noise(seed, x, y); });
    t->owns_source = 1;
    img_free(&target_);
    target_ = rgb_image(width, height, [](int32_t, int32_t) { return kOldColour; });
    t->target_bitmap = &target_;
    t->display_width = width;
    t->display_height = height;
    t->draw_flags = 0x13;
    return t;
  }

  // State 0, then state 1 until done; each frame after it is drawn goes to
  // `frame`. 0 or the renderer's error; the record is freed either way
  // (completed when it ran to its end). More frames than the renderer
  // announced is a test failure.
  int32_t run(qvTransition *t, const std::function<void(const qvTransition &)> &frame = nullptr) {
    t->state = 0;
    int32_t rc = t->renderer(t, nullptr);
    int32_t drawn = 0;
    while (rc == 0) {
      t->state = 1;
      int32_t done = 0;
      rc = t->renderer(t, &done);
      if (rc != 0) break;
      ++drawn;
      if (frame) frame(*t);
      if (done != 0) break;
      if (drawn > t->frames) {
        ADD_FAILURE() << "more frames than the " << t->frames << " announced";
        break;
      }
    }
    fx_free_transition(t, rc == 0 ? 1 : 0);
    return rc;
  }

  // The target's pixels, rows top to bottom, without the alpha byte.
  std::vector<uint32_t> target_pixels() const { return pixels_of(target_); }
  static std::vector<uint32_t> pixels_of(const qvImage &image) {
    uint32_t *values = nullptr;
    std::vector<uint32_t> out;
    if (img_read_argb(image, 0, 0, image.width, image.height, nullptr, &values) != 0) return out;
    out.assign(values, values + static_cast<size_t>(image.width) * image.height);
    std::free(values);
    for (uint32_t &v : out) v &= 0xFFFFFF;
    return out;
  }
  // The colour of the noise image at a pixel.
  static uint32_t noise(uint32_t seed, int32_t x, int32_t y) {
    uint32_t h = seed * 0x9E3779B1u ^ static_cast<uint32_t>(x) * 0x85EBCA77u ^ static_cast<uint32_t>(y) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h & 0xFFFFFF;
  }
  qvCommandCall &cc() { return cc_; }

  // A new RGB image (the caller frees it) of colour(x, y).
  template <class Colour>
  static qvImage rgb_image(int32_t width, int32_t height, Colour colour) {
    return qv_test_rgb_image(width, height, colour);
  }

 private:
  qvCommandCall cc_;
  qvLibraryStack libs_;
  qvImage target_{};
};
