// The compositor's two fast paths against its plain ones on random stacks:
// the single pass over bands of rows (with the cut under opaque layers)
// against every layer drawn over the whole rectangle in turn, and the box
// index of a large stack against the walk of a whole-picture compose, while
// layers are moved, removed, inserted and reordered; a stack of layers
// at one place, where nothing under an opaque layer that covers the
// rectangle is looked at; and the sprites on screen, the first of a
// rectangle drawn with the picture under it in one pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/pictures/screen_sprite.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/clip_region.h"
#include "gfx/store/masks.h"
#include "layer_fixture.h"
#include "quorvanta/error_codes.h"
#include "support/object_image_scope.h"

namespace {

struct qvRandom {
  uint32_t seed;
  uint32_t next() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  }
  int32_t in(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(next() % static_cast<uint32_t>(hi - lo + 1)); }
};

class qvLayerComposeTest : public qvLayerFixture {
 protected:
  void TearDown() override {
    layer_free_all(cc.state(), pic, false, false);
    for (qvClipRegion &r : regions_)
      if (r.mask != nullptr) bmp_free_mask(r.mask);
    qvLayerFixture::TearDown();
  }

  // A layer of blocks of random colours, with a random alpha channel
  // (levels that include 0 and 255) or mask when asked.
  qvLayer *random_layer(qvRandom &r, int32_t x, int32_t y, int32_t w, int32_t h, bool alpha, bool mask,
                        int32_t transparency) {
    qvBitmap *rgb = bmp_alloc_rgb(w, h, 0, nullptr);
    for (int32_t by = 0; by < h; by += 4)
      for (int32_t bx = 0; bx < w; bx += 4)
        bmp_fill_rect(rgb, bx, by, std::min(4, w - bx), std::min(4, h - by), r.next() & 0xFFFFFF);
    qvBitmap *a = nullptr, *m = nullptr;
    if (alpha) {
      static constexpr uint8_t kLevels[] = {0, 1, 100, 128, 254, 255};
      a = bmp_alloc_alpha(w, h, 0, nullptr, 0);
      for (int32_t by = 0; by < h; by += 2)
        for (int32_t bx = 0; bx < w; bx += 2) {
          const uint32_t v = r.next();
          bmp_fill_plane_rect(a, bx, by, std::min(2, w - bx), std::min(2, h - by),
                              v % 3 == 0 ? static_cast<uint8_t>(v >> 4) : kLevels[v % 6]);
        }
    }
    if (mask) {
      m = bmp_alloc_mask(nullptr, w, h, 1, nullptr, 0);
      for (int32_t py = 0; py < h; ++py)
        for (int32_t px = 0; px < w; ++px)
          if ((r.next() & 3) != 0) bmp_write_pixel(m, px, py, MASKVISIBLE, true);
    }
    qvDisplayStyle style{};
    gfx_default_display_style(&style);
    style.transparency = transparency;
    auto *p = static_cast<qvLayerExtra *>(std::calloc(1, sizeof(qvLayerExtra)));
    qvLayer *layer = nullptr;
    EXPECT_EQ(layer_new(cc.state(), LAYER_BRUSH, nullptr, x, y, w, h, nullptr, &style,
                        img_of_planes(rgb, nullptr, m, a), p, -1, 0, 0, -1, &layer),
              0);
    return layer;
  }

  // A clip region kept for the test's length: a plain rectangle, or one
  // with a random mask.
  qvClipRegion *region(qvRandom &r, bool masked) {
    qvClipRegion &c = regions_.emplace_back();
    c.x = r.in(-20, 200);
    c.y = r.in(-20, 150);
    c.width = r.in(20, 200);
    c.height = r.in(20, 150);
    if (masked) {
      c.mask = bmp_alloc_mask(nullptr, c.width, c.height, 1, nullptr, 0);
      for (int32_t py = 0; py < c.height; ++py)
        for (int32_t px = 0; px < c.width; ++px)
          if ((r.next() & 1) != 0) bmp_write_pixel(c.mask, px, py, MASKVISIBLE, true);
    }
    return &c;
  }

  // The target after composing (x, y, w, h) with the flags, over a target
  // filled with a colour no composition makes.
  std::vector<uint32_t> compose(int32_t x, int32_t y, int32_t w, int32_t h, int32_t flags) {
    bmp_fill_rect(d->pic2.rgb, 0, 0, 320, 240, 0x5A5A5A);
    EXPECT_EQ(layer_compose_rect(cc.state(), d, pic, nullptr, x, y, w, h, flags), 0);
    std::vector<uint32_t> out;
    out.reserve(320 * 240);
    for (int32_t py = 0; py < 240; ++py)
      for (int32_t px = 0; px < 320; ++px) out.push_back(bmp_read_pixel(d->pic2.rgb, px, py, false) & 0xFFFFFF);
    return out;
  }

  // A deque: layers point at its regions while more are made.
  std::deque<qvClipRegion> regions_;
};

TEST_F(qvLayerComposeTest, TheSinglePassMatchesEveryLayerDrawnInTurnOnRandomStacks) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    layer_free_all(cc.state(), pic, false, false);
    qvRandom r{seed};
    const int32_t count = r.in(3, 12);
    for (int32_t i = 0; i < count; ++i) {
      const int32_t kind = r.in(0, 9);
      int32_t x = r.in(-40, 300), y = r.in(-40, 220), w = r.in(1, 180), h = r.in(1, 140);
      // Now and then an opaque layer across the whole width, or over all
      // of the picture: the bands under it are cut.
      if (kind == 0) x = 0, w = 320;
      if (kind == 1) x = -3, y = -2, w = 330, h = 250;
      const bool alpha = kind >= 2 && kind <= 4, mask = kind == 5 || kind == 6;
      const int32_t transparency = kind == 7 || kind == 4 || kind == 6 ? r.in(1, 254) : 0;
      qvLayer *layer = random_layer(r, x, y, w, h, alpha, mask, transparency);
      ASSERT_NE(layer, nullptr);
      const int32_t extra = r.in(0, 9);
      if (extra == 0) layer->base->clipregion = region(r, false);
      if (extra == 1) layer->base->clipregion = region(r, true);
      if (extra == 2) layer->hidden = 1;
    }
    EXPECT_EQ(compose(0, 0, 320, 240, 0), compose(0, 0, 320, 240, LAYER_COMPOSE_PER_LAYER));
    for (int i = 0; i < 6; ++i) {
      const int32_t x = r.in(0, 300), y = r.in(0, 220), w = r.in(1, 320), h = r.in(1, 240);
      SCOPED_TRACE(testing::Message() << x << "," << y << " " << w << "x" << h);
      EXPECT_EQ(compose(x, y, w, h, 0), compose(x, y, w, h, LAYER_COMPOSE_PER_LAYER));
    }
  }
}

// The frames of sprites 1, 2, ... as the registry's image slot of sprites
// answers them.
std::vector<qvImage> compose_sprite_frames;

int32_t compose_sprite_image(qvObjectHeader *object, int32_t, int32_t, qvShownImage *out) {
  if (object->id < 1 || object->id > static_cast<int32_t>(compose_sprite_frames.size())) return ERR_FINDSPRITE;
  out->image = compose_sprite_frames[static_cast<size_t>(object->id - 1)];
  return 0;
}

// Sprites on screen, masked ones and an unmasked one, overlapping and cut
// by the picture's edges, composed over the whole picture (many bands) and
// over rectangles that meet some of them, in two list orders: the target
// is the picture with each sprite drawn over it in list order, the first
// masked sprite of a rectangle drawn with the picture in one pass, an
// unmasked first one drawn over the copy.
TEST_F(qvLayerComposeTest, SpritesComposeAsEachDrawnInTurnOverThePicture) {
  qvObjectImageScope slot(SCREEN_SPRITE_TYPE, compose_sprite_image, ERR_FINDSPRITE);
  struct Box {
    int32_t x, y, w, h;
    bool masked;
  };
  const Box boxes[] = {{-7, -5, 70, 50, true},   {40, 20, 90, 61, true},   {250, 190, 100, 70, true},
                       {140, 90, 33, 41, false}, {150, 100, 64, 64, true}, {300, -10, 40, 30, true}};
  qvRandom r{4242};
  for (const Box &b : boxes) {
    qvImage im{};
    im.width = b.w;
    im.height = b.h;
    im.rgb = bmp_alloc_rgb(b.w, b.h, 0, nullptr);
    for (int32_t y = 0; y < b.h; ++y)
      for (int32_t x = 0; x < b.w; ++x) bmp_write_pixel(im.rgb, x, y, r.next() & 0xFFFFFF, false);
    if (b.masked) {
      im.mask = bmp_alloc_mask(nullptr, b.w, b.h, 1, nullptr, 0);
      for (int32_t y = 0; y < b.h; ++y)
        for (int32_t x = 0; x < b.w; ++x)
          if (r.next() % 5 != 0) bmp_write_pixel(im.mask, x, y, MASKVISIBLE, true);
    }
    compose_sprite_frames.push_back(im);
  }
  static int32_t sprite_record;  // the entries only need one
  auto show = [&](const std::vector<int32_t> &order) {
    sprite_free_screen_list(pic);
    qvScreenSprite **at = &pic->sprites;
    for (int32_t id : order) {
      const Box &b = boxes[id - 1];
      auto *e = static_cast<qvScreenSprite *>(std::calloc(1, sizeof(qvScreenSprite)));
      *e =
          qvScreenSprite{nullptr, qvObjectRef{id, nullptr}, b.x, b.y, b.w, b.h, 1, &sprite_record, nullptr, 1, 0, 0, 0};
      *at = e;
      at = &e->next;
    }
  };
  auto model = [&](const std::vector<int32_t> &order, int32_t x, int32_t y, int32_t w, int32_t h) {
    std::vector<uint32_t> out(320 * 240, 0x5A5A5A);
    for (int32_t py = std::max(y, 0); py < std::min(y + h, 240); ++py)
      for (int32_t px = std::max(x, 0); px < std::min(x + w, 320); ++px) {
        uint32_t v = bmp_read_pixel(d->pic.rgb, px, py, false);
        for (int32_t id : order) {
          const Box &b = boxes[id - 1];
          const qvImage &im = compose_sprite_frames[static_cast<size_t>(id - 1)];
          const int32_t sx = px - b.x, sy = py - b.y;
          if (sx < 0 || sy < 0 || sx >= b.w || sy >= b.h) continue;
          if (im.mask == nullptr || bmp_read_pixel(im.mask, sx, sy, true) != 0)
            v = bmp_read_pixel(im.rgb, sx, sy, false);
        }
        out[static_cast<size_t>(py) * 320 + px] = v & 0xFFFFFF;
      }
    return out;
  };
  struct Rect {
    int32_t x, y, w, h;
  };
  const Rect rects[] = {{0, 0, 320, 240},   {35, 15, 101, 70},  {0, 0, 64, 64},   {141, 91, 20, 20},
                        {260, 200, 60, 40}, {100, 0, 220, 240}, {301, 0, 19, 20}, {10, 10, 1, 1}};
  for (const std::vector<int32_t> &order :
       {std::vector<int32_t>{1, 2, 3, 4, 5, 6}, std::vector<int32_t>{4, 5, 2, 1, 6, 3}}) {
    show(order);
    for (const Rect &c : rects) {
      SCOPED_TRACE(testing::Message() << "first " << order[0] << " rectangle " << c.x << "," << c.y << " " << c.w << "x"
                                      << c.h);
      EXPECT_EQ(compose(c.x, c.y, c.w, c.h, 0), model(order, c.x, c.y, c.w, c.h));
    }
  }
  sprite_free_screen_list(pic);
  for (qvImage &im : compose_sprite_frames) img_free(&im);
  compose_sprite_frames.clear();
}

TEST_F(qvLayerComposeTest, AnOpaqueLayerOverThePictureLeavesNothingBelowItToCompose) {
  qvRandom r{5};
  // Below: a layer whose images fail (a brush kind with no image and no
  // lookup), whose error would show if it were composed.
  auto *p = static_cast<qvLayerExtra *>(std::calloc(1, sizeof(qvLayerExtra)));
  ASSERT_EQ(layer_new(cc.state(), LAYER_BGPICPART, nullptr, 0, 0, 50, 50, nullptr, nullptr, qvImage{}, p, -1, 0, 0, -1,
                      nullptr),
            0);
  EXPECT_NE(layer_compose_rect(cc.state(), d, pic, nullptr, 0, 0, 320, 240, 0), 0);
  random_layer(r, 0, 0, 320, 240, false, false, 0);
  EXPECT_EQ(layer_compose_rect(cc.state(), d, pic, nullptr, 0, 0, 320, 240, 0), 0);
  EXPECT_NE(layer_compose_rect(cc.state(), d, pic, nullptr, 0, 0, 320, 240, LAYER_COMPOSE_PER_LAYER), 0);
}

TEST_F(qvLayerComposeTest, SmallRectanglesOfALargeStackComposeAsTheWholePictureDoes) {
  qvRandom r{99};
  std::vector<qvLayer *> layers;
  for (int i = 0; i < 300; ++i)
    layers.push_back(random_layer(r, r.in(-10, 320), r.in(-10, 240), r.in(1, 24), r.in(1, 24), (i & 3) == 0, false,
                                  (i % 7) == 0 ? 90 : 0));
  // Small rectangles first, while the index still holds what it was told
  // of the last change; then the whole picture, walked; then one small
  // rectangle, so that the index is built again before the next change.
  auto check = [&](const char *step) {
    SCOPED_TRACE(step);
    struct Part {
      int32_t x, y, w, h;
      std::vector<uint32_t> pixels;
    };
    std::vector<Part> parts;
    for (int i = 0; i < 40; ++i) {
      const int32_t x = r.in(0, 310), y = r.in(0, 230), w = r.in(1, 40), h = r.in(1, 40);
      parts.push_back(Part{x, y, w, h, compose(x, y, w, h, 0)});
    }
    const std::vector<uint32_t> whole = compose(0, 0, 320, 240, 0);
    for (const Part &p : parts)
      for (int32_t py = p.y; py < std::min(p.y + p.h, 240); ++py)
        for (int32_t px = p.x; px < std::min(p.x + p.w, 320); ++px) {
          const size_t at = static_cast<size_t>(py) * 320 + static_cast<size_t>(px);
          ASSERT_EQ(p.pixels[at], whole[at]) << px << "," << py;
        }
    compose(0, 0, 8, 8, 0);
  };
  check("built");
  for (int i = 0; i < 30; ++i) {
    qvLayer *l = layers[static_cast<size_t>(r.in(0, 299))];
    layer_place_at(l, l->base, r.in(0, 320), r.in(0, 240));
  }
  check("moved");
  for (int i = 0; i < 20; ++i) {
    const size_t at = static_cast<size_t>(r.in(0, static_cast<int32_t>(layers.size()) - 1));
    ASSERT_EQ(layer_remove(cc.state(), layers[at], true, nullptr, nullptr, false), 0);
    layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(at));
  }
  check("removed");
  for (int i = 0; i < 10; ++i) random_layer(r, r.in(0, 300), r.in(0, 220), 20, 20, false, false, 0);
  int32_t rc = 0;
  add_at(100, 100, 30, 30, 0xABCDEF, nullptr, nullptr, 0, 40, &rc);
  ASSERT_EQ(rc, 0);
  check("inserted");
  layer_move_in_stack(layer_get_nth(pic, 3), 200);
  layer_move_in_stack(layer_get_nth(pic, 250), 1);
  check("reordered");
  layers[5]->hidden = 1;
  layers[6]->base->clipregion = region(r, false);
  check("hidden and clipped");
}

// Layers of brush 5 at one place, as DisplayBrush stacks them: each
// added on top and its box composed. The brush lookup counts its calls, so
// that the case sees which layers the compose looked at.
struct qvCountedBrush {
  static qvBitmap *&pixels() {
    static qvBitmap *rgb = nullptr;
    return rgb;
  }
  static int32_t &calls() {
    static int32_t n = 0;
    return n;
  }
  static int32_t lookup(qvObjectHeader *object, int32_t, int32_t, qvShownImage *out) {
    if (object->id != 5) return ERR_FINDBRUSH;
    ++calls();
    out->image.rgb = pixels();
    out->image.width = 8;
    out->image.height = 8;
    out->image.depth = 24;
    return 0;
  }
};

TEST_F(qvLayerComposeTest, ALayerOnTopOfManyAtOnePlaceLooksAtNoneBelowIt) {
  qvCountedBrush::pixels() = bmp_alloc_rgb(8, 8, 0, nullptr);
  bmp_fill_rect(qvCountedBrush::pixels(), 0, 0, 8, 8, 0x00FFFF);
  qvObjectImageScope brushes(DISPOBJ_BRUSH, qvCountedBrush::lookup, ERR_FINDBRUSH);
  const qvObjectRef brush{5, nullptr};
  int32_t first = -1;
  for (int i = 0; i < 300; ++i) {
    auto *p = static_cast<qvLayerExtra *>(std::calloc(1, sizeof(qvLayerExtra)));
    ASSERT_EQ(layer_new(cc.state(), LAYER_BRUSH, &brush, 100, 80, 8, 8, nullptr, nullptr, qvImage{}, p, -1, 0, 0, -1,
                        nullptr),
              0);
    qvCountedBrush::calls() = 0;
    ASSERT_EQ(layer_compose_rect(cc.state(), d, pic, nullptr, 100, 80, 8, 8, 0), 0);
    // As many looks for the 300th layer as for the first.
    if (first < 0) first = qvCountedBrush::calls();
    ASSERT_EQ(qvCountedBrush::calls(), first) << "layer " << i + 1;
  }
  // Inside the place, and a rectangle that reaches past it (every layer
  // is composed there).
  EXPECT_EQ(compose(102, 81, 4, 4, 0), compose(102, 81, 4, 4, LAYER_COMPOSE_PER_LAYER));
  EXPECT_EQ(compose(96, 76, 16, 16, 0), compose(96, 76, 16, 16, LAYER_COMPOSE_PER_LAYER));
  layer_free_all(cc.state(), pic, false, false);
  bmp_free_rgb(qvCountedBrush::pixels());
  qvCountedBrush::pixels() = nullptr;
}

TEST_F(qvLayerComposeTest, AStackAtOnePlaceComposesAsEveryLayerDrawnInTurn) {
  qvRandom r{31};
  std::vector<qvLayer *> layers;
  // Around (150, 100): opaque layers over all of the 16x16 place or part
  // of it, layers with an alpha channel, translucent and hidden ones.
  for (int i = 0; i < 120; ++i) {
    const int32_t kind = r.in(0, 5);
    const bool whole = kind <= 1;
    const int32_t x = whole ? 150 - r.in(0, 2) : r.in(140, 160), y = whole ? 100 - r.in(0, 2) : r.in(92, 110);
    const int32_t w = whole ? 18 : r.in(2, 16), h = whole ? 18 : r.in(2, 16);
    qvLayer *l = random_layer(r, x, y, w, h, kind == 3, false, kind == 4 ? r.in(1, 254) : 0);
    ASSERT_NE(l, nullptr);
    if (kind == 5 && r.in(0, 1) == 0) l->hidden = 1;
    layers.push_back(l);
  }
  auto check = [&](const char *step) {
    SCOPED_TRACE(step);
    for (int i = 0; i < 12; ++i) {
      const int32_t x = r.in(140, 165), y = r.in(90, 115), w = r.in(1, 24), h = r.in(1, 24);
      SCOPED_TRACE(testing::Message() << x << "," << y << " " << w << "x" << h);
      EXPECT_EQ(compose(x, y, w, h, 0), compose(x, y, w, h, LAYER_COMPOSE_PER_LAYER));
    }
  };
  check("stacked");
  // Layers low in the stack moved away and back: boxed again, they keep
  // their place in the stack.
  for (int i = 0; i < 20; ++i) {
    qvLayer *l = layers[static_cast<size_t>(r.in(0, 59))];
    const int32_t x = l->base->x, y = l->base->y;
    layer_place_at(l, l->base, x + 40, y);
    compose(150, 100, 8, 8, 0);
    layer_place_at(l, l->base, x, y);
  }
  check("moved");
  // The opaque layers above the moved ones hidden: the moved ones show.
  for (size_t i = 60; i < layers.size(); ++i)
    if (r.in(0, 3) != 0) layers[i]->hidden = 1;
  check("uncovered");
}

}  // namespace
