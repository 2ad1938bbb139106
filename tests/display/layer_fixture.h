// A display with layers on over a numbered 320 x 240 picture, and layers
// that show their own solid images: the layer core alone, with the layer
// services' defaults unless a case installs its own. The layers library's
// tests (tests/libs/layers) add the library.
#pragma once

#include <cstdlib>
#include <optional>

#include "display/display_services.h"
#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/window/display_object.h"
#include "display/window/display_refresh.h"
#include "display_fixture.h"
#include "gfx/image/draw_tags.h"
#include "gfx/kernels/blit.h"
#include "quorvanta/error_codes.h"
#include "support/object_image_scope.h"

// Installs the layer services a case needs (start from qvLayerServices{},
// the defaults, or from layer_services(), the table in force, and set the
// case's slots) and puts the table in force before it back when it goes.
class qvLayerServicesScope {
 public:
  explicit qvLayerServicesScope(const qvLayerServices &layers) : saved_(*disp_services()) {
    qvDisplayServices services = saved_;
    services.layers = layers;
    disp_install_services(&services);
  }
  ~qvLayerServicesScope() { disp_install_services(&saved_); }
  qvLayerServicesScope(const qvLayerServicesScope &) = delete;
  qvLayerServicesScope &operator=(const qvLayerServicesScope &) = delete;

 private:
  qvDisplayServices saved_;
};

class qvLayerFixture : public qvDisplayCorePictureTest {
 protected:
  void SetUp() override {
    qvDisplayCorePictureTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(add_libraries(), 0);
    d->layers_on = 1;
    disp_globals().output = pic;
    gfx_reset_draw_tag_defaults();
  }
  // The command libraries the cases use, registered before the display's
  // layers are switched on: none for the core.
  virtual int32_t add_libraries() { return 0; }
  // A layer showing its own solid w x h image at (x, y) with the options
  // (identity when none), inserted at `pos`: NULL and *rc on failure.
  qvLayer *add_at(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, const qvDisplayOptions *options,
                  qvDisplayStyle *style, int32_t flags, int32_t pos, int32_t *rc) {
    qvBitmap *rgb = bmp_alloc_rgb(w, h, 0, nullptr);
    bmp_fill_rect(rgb, 0, 0, w, h, colour);
    auto *p = static_cast<qvLayerExtra *>(std::calloc(1, sizeof(qvLayerExtra)));
    qvLayer *layer = nullptr;
    const int32_t err = layer_new(cc.state(), LAYER_BRUSH, nullptr, x, y, w, h, options, style,
                                  img_of_planes(rgb, nullptr, nullptr, nullptr), p, pos, flags, 0, -1, &layer);
    if (rc != nullptr) *rc = err;
    return err == 0 ? layer : nullptr;
  }
  qvLayer *add(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, const qvDisplayOptions *options = nullptr,
               qvDisplayStyle *style = nullptr, int32_t flags = 0) {
    int32_t rc = 0;
    qvLayer *layer = add_at(x, y, w, h, colour, options, style, flags, -1, &rc);
    EXPECT_EQ(rc, 0);
    return layer;
  }
  static qvDisplayOptions matrix(double sx, double rx, double ry, double sy) {
    qvDisplayOptions o{};
    gfx_default_display_options(&o);
    o.matrix = qvTransform{sx, rx, ry, sy};
    return o;
  }
  uint32_t composed(int x, int y) {
    EXPECT_EQ(layer_compose_rect(cc.state(), d, pic, nullptr, 0, 0, 320, 240, 0), 0);
    return bmp_read_pixel(d->pic2.rgb, x, y, false) & 0xFFFFFF;
  }
  static uint32_t numbered(int x, int y) { return static_cast<uint32_t>((y << 12) | x); }
};

// The same with a stand-in brush lookup that knows one 8 x 6 cyan brush, 5.
class qvLayerBrushFixture : public qvLayerFixture {
 protected:
  static constexpr int32_t kBrush = 5;
  void SetUp() override {
    qvLayerFixture::SetUp();
    if (HasFatalFailure()) return;
    brush_pixels() = bmp_alloc_rgb(8, 6, 0, nullptr);
    bmp_fill_rect(brush_pixels(), 0, 0, 8, 6, 0x00FFFF);
    slot.emplace(DISPOBJ_BRUSH, lookup, ERR_FINDBRUSH);
  }
  void TearDown() override {
    qvLayerFixture::TearDown();
    slot.reset();
    bmp_free_rgb(brush_pixels());
    brush_pixels() = nullptr;
  }
  static qvBitmap *&brush_pixels() {
    static qvBitmap *pixels = nullptr;
    return pixels;
  }
  std::optional<qvObjectImageScope> slot;
  static int32_t lookup(qvObjectHeader *object, int32_t, int32_t, qvShownImage *out) {
    if (object->id != kBrush || object->handle != nullptr) return ERR_FINDBRUSH;
    out->image.rgb = brush_pixels();
    out->image.width = brush_pixels()->width;
    out->image.height = brush_pixels()->height;
    out->image.depth = 24;
    return 0;
  }
};
