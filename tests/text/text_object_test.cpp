// Text objects through their commands on display 1 (640 x 480, black, not
// opened) in the default font (topaz 8): the record and its attributes,
// scaling and rotation with their failures, copies, and objects shown by
// layers that the script frees or changes; pixels read back from the
// display's picture buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/window/display_object.h"
#include "gfx/image/draw_tags.h"
#include "gfx/kernels/blit.h"
#include "gfx/store/bitmap.h"
#include "gfx/store/masks.h"
#include "libs/brush/brush.h"
#include "libs/brush/lib_brush.h"
#include "libs/graphics/lib_graphics.h"
#include "libs/layers/lib_layers.h"
#include "libs/text/text_object.h"
#include "quorvanta/error_codes.h"
#include "run_process.h"
#include "runtime/errors/error_messages.h"
#include "runtime/registry/object_attributes.h"
#include "temp_dir.h"
#include "text/layout/text_state.h"
#include "text/render/text_render.h"
#include "text/text_fixture.h"

namespace {

constexpr int TEXTOBJECT = 8;
constexpr int KEEPASPRAT = 100000;
constexpr int ANTIALIAS = 16;
constexpr int SHADOW = 32;
constexpr int SHDWNORTHWEST = 7;

class TextObjects : public qvTextTest {
 protected:
  void SetUp() override {
    qvTextTest::SetUp();
    ASSERT_EQ(libs.add(cc, {"graphics", "brush"}), 0);
    gfx_reset_draw_tag_defaults();
  }
  void enable_layers() {
    ASSERT_EQ(libs.add(cc, {"layers"}), 0);
    ASSERT_EQ(cc.call("EnableLayers").code, 0);
  }
  qvTextObject *object(qvObjectRef ref, int32_t flags = 0) {
    qvTextObject *t = nullptr;
    EXPECT_EQ(text_get_object(cc.state(), ref, flags, &t), 0);
    return t;
  }
  qvCallResult attr(int id, int attribute) { return cc.call("GetAttribute", TEXTOBJECT, id, attribute); }

  using Pixels = std::vector<uint32_t>;
  Pixels picture() {
    Pixels p;
    for (int y = 0; y < d->pic.rgb->height; y++)
      for (int x = 0; x < d->pic.rgb->width; x++) p.push_back(at(x, y));
    return p;
  }
  // With layers on the layers are composed into the second buffer.
  qvBitmap *shown_buffer() { return d->layers_on != 0 ? d->pic2.rgb : d->pic.rgb; }
  uint32_t at(int x, int y) { return bmp_read_pixel(shown_buffer(), x, y, false) & 0xFFFFFF; }
  static uint32_t alpha_at(qvBitmap *alpha, int x, int y) {
    if (alpha == nullptr) return 255;
    qvScopedPlane plane(alpha, false);
    return plane.data[static_cast<size_t>(y) * plane.row_bytes + x];
  }
  void clear() { bmp_fill_rect(shown_buffer(), 0, 0, d->pic.rgb->width, d->pic.rgb->height, 0); }
  // The object's opaque pixels stand at (x, y) on the black picture.
  void expect_shown_at(const qvTextObject *t, int x, int y) {
    int lit = 0;
    for (int j = 0; j < t->image.height; j++)
      for (int i = 0; i < t->image.width; i++) {
        const uint32_t a = alpha_at(t->image.alpha, i, j);
        const uint32_t want = a == 255 ? bmp_read_pixel(t->image.rgb, i, j, false) & 0xFFFFFF : 0;
        ASSERT_EQ(at(x + i, y + j), want) << i << "," << j;
        lit += want != 0;
      }
    EXPECT_GT(lit, 0);
  }
  // Objects 2 and 1: "Hamburg" in anti-aliased Vera Sans 40 and 20.
  void make_sans_pair() {
    ASSERT_EQ(cc.call("SetFont", ":::default_sans", 40).code, 0);
    ASSERT_EQ(cc.call("SetFontStyle", ANTIALIAS).code, 0);
    ASSERT_EQ(cc.call("CreateTextObject", 2, "Hamburg").code, 0);
    ASSERT_EQ(cc.call("SetFont", ":::default_sans", 20).code, 0);
    ASSERT_EQ(cc.call("SetFontStyle", ANTIALIAS).code, 0);
    ASSERT_EQ(cc.call("CreateTextObject", 1, "Hamburg").code, 0);
  }
  // Aligned 2x2 blocks of the alpha channel holding more than one value:
  // an image whose pixels were doubled has none.
  static int mixed_blocks(qvBitmap *alpha, int width, int height) {
    int mixed = 0;
    for (int j = 0; j + 1 < height; j += 2)
      for (int i = 0; i + 1 < width; i += 2) {
        const uint32_t a = alpha_at(alpha, i, j);
        mixed += a != alpha_at(alpha, i + 1, j) || a != alpha_at(alpha, i, j + 1) || a != alpha_at(alpha, i + 1, j + 1);
      }
    return mixed;
  }
  qvLayer *top() {
    qvLayer *last = nullptr;
    for (qvLayer &l : layer_walk(disp_globals().output)) last = &l;
    return last;
  }
};

TEST_F(TextObjects, HelloInTopazAndItsAttributes) {
  ASSERT_EQ(cc.call("CreateTextObject", 1, "Hello").code, 0);
  EXPECT_EQ(attr(1, ATTR_WIDTH).num(0), 40);
  EXPECT_EQ(attr(1, ATTR_HEIGHT).num(0), 8);
  EXPECT_EQ(attr(1, ATTR_TEXT).str(0), "Hello");
  EXPECT_EQ(attr(1, ATTR_FONTNAME).str(0), "topaz");
  EXPECT_EQ(attr(1, ATTR_DEPTH).num(0), 32);
  EXPECT_EQ(attr(1, ATTR_TRANSPARENTPEN).num(0), -1);
  EXPECT_EQ(attr(1, ATTR_COUNT).num(0), 1);
  EXPECT_EQ(attr(1, ATTR_XPOS).code, ERR_UNKNOWNATTR);
  // Nil asks for a handle, which names the object from then on.
  const qvCallResult made = cc.call("CreateTextObject", nil, "x");
  ASSERT_EQ(made.code, 0);
  ASSERT_NE(made.pointer(0), nullptr);
  EXPECT_EQ(cc.call("GetAttribute", TEXTOBJECT, made[0], ATTR_WIDTH).num(0), 8);
  EXPECT_EQ(cc.call("FreeTextObject", made[0]).code, 0);
  EXPECT_EQ(cc.call("FreeTextObject", made[0]).code, ERR_FINDARRAY);
}

TEST_F(TextObjects, CreateRefusesEncodingsAndReplacesUnlessLocked) {
  EXPECT_EQ(cc.call("CreateTextObject", 1, "a", qvCallTable{{"encoding", 2}}).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("CreateTextObject", 1, "a", -90000, 0, 2).code, ERR_WRONGUSAGE);
  EXPECT_EQ(text_object_count(), 0);
  ASSERT_EQ(cc.call("CreateTextObject", 1, "Hello").code, 0);
  ASSERT_EQ(cc.call("CreateTextObject", 1, "Bye").code, 0);
  EXPECT_EQ(attr(1, ATTR_COUNT).num(0), 1);
  EXPECT_EQ(attr(1, ATTR_TEXT).str(0), "Bye");
  ASSERT_EQ(rt_lock_object(TEXTOBJECT_TYPE, qvObjectRef{1, nullptr}), 0);
  EXPECT_EQ(cc.call("CreateTextObject", 1, "Other").code, ERR_LOCKEDOBJ);
  EXPECT_EQ(cc.call("ScaleTextObject", 1, 10, 10).code, ERR_LOCKEDOBJ);
  EXPECT_EQ(cc.call("RotateTextObject", 1, 10).code, ERR_LOCKEDOBJ);
  ASSERT_EQ(cc.call("CreateTextObject", 2, "two").code, 0);
  EXPECT_EQ(cc.call("CopyTextObject", 2, 1).code, ERR_LOCKEDOBJ);
  EXPECT_EQ(attr(1, ATTR_TEXT).str(0), "Bye");
  EXPECT_EQ(attr(1, ATTR_COUNT).num(0), 2);
  ASSERT_EQ(rt_unlock_object(TEXTOBJECT_TYPE, qvObjectRef{1, nullptr}), 0);
  // The options table: colour and alignment.
  ASSERT_EQ(cc.call("CreateTextObject", 3, "c", qvCallTable{{"color", 0x00FF00}}).code, 0);
  qvTextObject *t = object({3, nullptr});
  uint32_t green = 0;
  for (int j = 0; j < t->image.height; j++)
    for (int i = 0; i < t->image.width; i++)
      if (alpha_at(t->image.alpha, i, j) == 255) green = bmp_read_pixel(t->image.rgb, i, j, false) & 0xFFFFFF;
  EXPECT_EQ(green, 0x00FF00u);
}

TEST_F(TextObjects, ScalingMeasuresAgainstTheSizeAtCreation) {
  ASSERT_EQ(cc.call("CreateTextObject", 1, "Hello").code, 0);
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(cc.call("ScaleTextObject", 1, "200%", KEEPASPRAT).code, 0);
    EXPECT_EQ(attr(1, ATTR_WIDTH).num(0), 80);
    EXPECT_EQ(attr(1, ATTR_HEIGHT).num(0), 16);
  }
  ASSERT_EQ(cc.call("ScaleTextObject", 1, 20, 4).code, 0);
  // A text with tabs keeps its tab trace; scaling it again leaks nothing.
  ASSERT_EQ(cc.call("CreateTextObject", 2, "a\tb\nc").code, 0);
  ASSERT_EQ(cc.call("ScaleTextObject", 2, "50%", KEEPASPRAT).code, 0);
  ASSERT_EQ(cc.call("RotateTextObject", 2, 90).code, 0);
  EXPECT_EQ(attr(1, ATTR_WIDTH).num(0), 20);
  EXPECT_EQ(attr(1, ATTR_HEIGHT).num(0), 4);
  qvTextObject *t = object({1, nullptr});
  EXPECT_EQ(t->base_width, 40);
  EXPECT_DOUBLE_EQ(t->draw.scalex, 0.5);
  EXPECT_DOUBLE_EQ(t->draw.scaley, 0.5);
}

// A scalable font renders the text again at the scale: the result is the
// text at twice the size, not the small image's pixels doubled.
TEST_F(TextObjects, ScaledTrueTypeTextIsRenderedFromTheFont) {
  make_sans_pair();
  ASSERT_EQ(cc.call("ScaleTextObject", 1, "200%", KEEPASPRAT).code, 0);
  const qvTextObject *scaled = object({1, nullptr}), *big = object({2, nullptr});
  EXPECT_NEAR(scaled->image.width, big->image.width, 2);
  EXPECT_NEAR(scaled->image.height, big->image.height, 2);
  EXPECT_GT(mixed_blocks(scaled->image.alpha, scaled->image.width, scaled->image.height), 50);
  // The shared font is back at its own size.
  ASSERT_EQ(cc.call("CreateTextObject", 3, "Hamburg").code, 0);
  EXPECT_EQ(object({3, nullptr})->image.width, scaled->base_width);
}

// The same for a layer scaled by its style.
TEST_F(TextObjects, ScaledLayerOfTrueTypeTextIsRenderedFromTheFont) {
  enable_layers();
  make_sans_pair();
  ASSERT_EQ(cc.call("DisplayTextObject", 1, 10, 10).code, 0);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"scalex", 2}, {"scaley", 2}}).code, 0);
  const qvLayerExtra *p = top()->shown;
  ASSERT_NE(p->xf.alpha, nullptr);
  EXPECT_NEAR(p->draw_width, object({2, nullptr})->image.width, 2);
  EXPECT_EQ(p->left, 10 + object({1, nullptr})->offset_x);  // the scale keeps the corner
  EXPECT_GT(mixed_blocks(p->xf.alpha, p->draw_width, p->draw_height), 50);
  // A turn at that scale turns the larger text.
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"rotate", 90}}).code, 0);
  EXPECT_NEAR(top()->shown->draw_width, object({2, nullptr})->image.height, 3);
}

// A TEXTOBJECT layer turned by 90 degrees at twice its size shows what the
// object scaled by 2 and rotated by 90 shows with layers off: rendered
// again from a scalable font and then turned, while a bitmap font's image
// is turned as an image (nothing is rendered again).
TEST_F(TextObjects, TurnedLayersShowTheObjectTurnedByItself) {
  struct Case {
    const char *font;
    int size;
    int style;
    bool from_font;
  };
  const Case cases[] = {{":::default_sans", 16, ANTIALIAS, true}, {"topaz", 8, 0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.font);
    ASSERT_EQ(cc.call("SetFont", c.font, c.size).code, 0);
    ASSERT_EQ(cc.call("SetFontStyle", c.style).code, 0);
    ASSERT_EQ(cc.call("CreateTextObject", 1, "Hg").code, 0);
    ASSERT_EQ(cc.call("CreateTextObject", 2, "Hg").code, 0);
    ASSERT_EQ(cc.call("ScaleTextObject", 2, "200%", "200%", true).code, 0);
    ASSERT_EQ(cc.call("RotateTextObject", 2, 90, true).code, 0);
    if (d->layers_on != 0) {
      ASSERT_EQ(cc.call("DisableLayers").code, 0);
    }
    clear();
    ASSERT_EQ(cc.call("DisplayTextObject", 2, 100, 50).code, 0);
    const Pixels direct = picture();
    clear();  // the picture under the layers
    if (!libs.has("layers")) {
      enable_layers();
    } else {
      ASSERT_EQ(cc.call("EnableLayers").code, 0);
      ASSERT_EQ(cc.call("RemoveLayers").code, 0);
    }
    clear();
    ASSERT_EQ(cc.call("DisplayTextObject", 1, 100, 50).code, 0);
    const int64_t renders = text_render_count();
    ASSERT_EQ(
        cc.call("SetLayerStyle", 1, qvCallTable{{"scalex", 2}, {"scaley", 2}, {"rotate", 90}, {"smoothscale", 1}}).code,
        0);
    EXPECT_EQ(text_render_count(), renders + (c.from_font ? 1 : 0));
    clear();
    ASSERT_EQ(layer_refresh_rect(cc.state(), 0, 0, 640, 480), 0);
    EXPECT_EQ(lit_part(picture()), lit_part(direct));
    // Untransformed again: the object's own image by reference.
    ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"scalex", 1}, {"scaley", 1}, {"rotate", 0}}).code, 0);
    EXPECT_EQ(top()->shown, top()->base);
  }
}

TEST_F(TextObjects, RotationKeepsOffsetsZeroAndGivesThemBack) {
  ASSERT_EQ(cc.call("SetFontStyle", SHADOW, 0x0000FF, 4, SHDWNORTHWEST).code, 0);
  ASSERT_EQ(cc.call("CreateTextObject", 1, "Hi").code, 0);
  qvTextObject *t = object({1, nullptr});
  EXPECT_EQ(t->offset_x, -4);
  EXPECT_EQ(t->offset_y, -4);
  ASSERT_EQ(cc.call("RotateTextObject", 1, 370).code, 0);
  EXPECT_DOUBLE_EQ(t->draw.rotate, 10);
  EXPECT_EQ(t->offset_x, 0);
  EXPECT_EQ(t->offset_y, 0);
  EXPECT_GT(t->image.height, t->base_height);
  ASSERT_EQ(cc.call("RotateTextObject", 1, -370).code, 0);
  EXPECT_DOUBLE_EQ(t->draw.rotate, -10);
  ASSERT_EQ(cc.call("RotateTextObject", 1, 0).code, 0);
  EXPECT_EQ(t->offset_x, -4);
  EXPECT_EQ(t->offset_y, -4);
  EXPECT_EQ(t->image.width, t->base_width);
}

// A failed scale leaves the object as it was: image and draw options.
TEST_F(TextObjects, FailedScaleChangesNothing) {
  ASSERT_EQ(cc.call("CreateTextObject", 1, "Hello").code, 0);
  ASSERT_EQ(cc.call("DisplayTextObject", 1, 10, 10).code, 0);
  const Pixels before = picture();
  qvTextObject *t = object({1, nullptr});
  const qvDisplayOptions draw = t->draw;
  // 4 bytes a pixel past the bitmap limit: no image can be made.
  EXPECT_EQ(cc.call("ScaleTextObject", 1, 40000, 40000).code, ERR_BITMAP);
  EXPECT_EQ(t->image.width, 40);
  EXPECT_EQ(t->draw.width, draw.width);
  EXPECT_DOUBLE_EQ(t->draw.scalex, draw.scalex);
  clear();
  ASSERT_EQ(cc.call("DisplayTextObject", 1, 10, 10).code, 0);
  EXPECT_EQ(picture(), before);
  enable_layers();
  clear();
  ASSERT_EQ(cc.call("DisplayTextObject", 1, 10, 10).code, 0);
  EXPECT_EQ(picture(), before);
  EXPECT_EQ(cc.call("ScaleTextObject", 1, 40000, 40000).code, ERR_BITMAP);
  ASSERT_EQ(layer_refresh_rect(cc.state(), 0, 0, 640, 480), 0);
  EXPECT_EQ(picture(), before);
}

TEST_F(TextObjects, CopiesAndLookupErrors) {
  ASSERT_EQ(cc.call("CreateTextObject", 1, "Hello").code, 0);
  EXPECT_EQ(cc.call("CopyTextObject", 1, 1).code, ERR_WRONGUSAGE);
  ASSERT_EQ(cc.call("CopyTextObject", 1, 2).code, 0);
  ASSERT_EQ(cc.call("FreeTextObject", 1).code, 0);
  ASSERT_EQ(cc.call("DisplayTextObject", 2, 0, 0).code, 0);
  expect_shown_at(object({2, nullptr}), 0, 0);
  const qvCallResult copy = cc.call("CopyTextObject", 2, nil);
  ASSERT_EQ(copy.code, 0);
  EXPECT_EQ(cc.call("GetAttribute", TEXTOBJECT, copy[0], ATTR_TEXT).str(0), "Hello");
  const qvCallResult missing = cc.call("FreeTextObject", 9);
  EXPECT_EQ(missing.code, ERR_FINDTEXTOBJECT);
  char message[128];
  rt_format_error(ERR_FINDTEXTOBJECT, message, sizeof message);
  EXPECT_STREQ(message, "Could not find text object 9!");
  EXPECT_EQ(cc.call("DisplayTextObject", 9, 0, 0).code, ERR_FINDTEXTOBJECT);
  EXPECT_EQ(cc.call("CopyTextObject", 9, 3).code, ERR_FINDTEXTOBJECT);
}

// A text object drawn in pens keeps its own rules, and a copy keeps them
// with pixels and a palette of its own: depth 8 and the transparent pen,
// where an RGB object reports depth 32 and no pen.
TEST_F(TextObjects, CopiesOfAPenObjectKeepTheirDepthPenAndPalette) {
  ASSERT_EQ(cc.call("CreateTextObject", 1, "Hi").code, 0);
  qvTextObject *t = object({1, nullptr});
  // The image a pen target would have given it: pen 5 on transparent pen 3.
  qvImage pens{};
  pens.pixels = bmp_alloc_palette(t->image.width, t->image.height, 1);
  ASSERT_NE(pens.pixels, nullptr);
  bmp_fill_plane_rect(pens.pixels, 0, 0, t->image.width, t->image.height, 3);
  bmp_fill_plane_rect(pens.pixels, 1, 1, 2, 2, 5);
  pens.palette = static_cast<uint32_t *>(std::calloc(256, sizeof(uint32_t)));
  ASSERT_NE(pens.palette, nullptr);
  pens.palette[5] = 0x123456;
  pens.owns_palette = true;
  pens.width = t->image.width, pens.height = t->image.height, pens.depth = 8;
  pens.has_transparent_pen = true, pens.transparent_pen = 3;
  img_move(&t->image, &pens);

  ASSERT_EQ(cc.call("CopyTextObject", 1, 2).code, 0);
  const qvTextObject *copy = object({2, nullptr});
  EXPECT_EQ(attr(2, ATTR_DEPTH).num(0), 8);
  EXPECT_EQ(attr(2, ATTR_TRANSPARENTPEN).num(0), 3);
  ASSERT_NE(copy->image.pixels, nullptr);
  EXPECT_NE(copy->image.pixels, t->image.pixels);
  ASSERT_NE(copy->image.palette, nullptr);
  EXPECT_NE(copy->image.palette, t->image.palette);
  EXPECT_EQ(copy->image.palette[5], 0x123456u);
  EXPECT_EQ(alpha_at(copy->image.pixels, 1, 1), 5u);
  EXPECT_EQ(alpha_at(copy->image.pixels, 0, 0), 3u);
  // Freeing the first leaves the copy whole.
  ASSERT_EQ(cc.call("FreeTextObject", 1).code, 0);
  EXPECT_EQ(object({2, nullptr})->image.palette[5], 0x123456u);

  ASSERT_EQ(cc.call("CreateTextObject", 3, "Hi").code, 0);
  EXPECT_EQ(attr(3, ATTR_DEPTH).num(0), 32);
  EXPECT_EQ(attr(3, ATTR_TRANSPARENTPEN).num(0), -1);
}

TEST_F(TextObjects, DisplayWithLayersOffDrawsAtThePosition) {
  ASSERT_EQ(cc.call("CreateTextObject", 1, "Hello").code, 0);
  ASSERT_EQ(cc.call("DisplayTextObject", 1, 10, 10).code, 0);
  expect_shown_at(object({1, nullptr}), 10, 10);
  // Special coordinates resolve against the object's size.
  clear();
  ASSERT_EQ(cc.call("DisplayTextObject", 1, -100000, -100000).code, 0);
  expect_shown_at(object({1, nullptr}), 300, 236);
}

// Shown by a layer: the free detaches it, the id is free at once, and the
// old object goes with its last layer.
TEST_F(TextObjects, FreedWhileShownStaysForItsLayer) {
  enable_layers();
  ASSERT_EQ(cc.call("CreateTextObject", 1, "Hello").code, 0);
  ASSERT_EQ(cc.call("DisplayTextObject", 1, 10, 10).code, 0);
  qvLayer *layer = top();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->type, static_cast<uint32_t>(LAYER_TEXTOBJECT));
  // Drawn at once.
  expect_shown_at(object({1, nullptr}), 10, 10);
  ASSERT_EQ(layer_refresh_rect(cc.state(), 0, 0, 640, 480), 0);
  const Pixels shown = picture();
  ASSERT_EQ(cc.call("FreeTextObject", 1).code, 0);
  EXPECT_EQ(cc.call("DisplayTextObject", 1, 0, 0).code, ERR_FINDTEXTOBJECT);
  ASSERT_EQ(layer_refresh_rect(cc.state(), 0, 0, 640, 480), 0);
  EXPECT_EQ(picture(), shown);
  ASSERT_EQ(cc.call("CreateTextObject", 1, "new").code, 0);
  EXPECT_EQ(text_object_count(), 2);
  ASSERT_EQ(cc.call("RemoveLayer", 1).code, 0);
  EXPECT_EQ(text_object_count(), 1);
  EXPECT_EQ(attr(1, ATTR_TEXT).str(0), "new");
}

// Changing a shown object gives its layers a private copy first.
TEST_F(TextObjects, ScalingAShownObjectLeavesTheLayerAlone) {
  enable_layers();
  ASSERT_EQ(cc.call("CreateTextObject", 1, "Hello").code, 0);
  ASSERT_EQ(cc.call("DisplayTextObject", 1, 10, 10).code, 0);
  ASSERT_EQ(layer_refresh_rect(cc.state(), 0, 0, 640, 480), 0);
  const Pixels shown = picture();
  ASSERT_EQ(cc.call("ScaleTextObject", 1, "200%", KEEPASPRAT).code, 0);
  EXPECT_EQ(attr(1, ATTR_WIDTH).num(0), 80);
  EXPECT_EQ(text_object_count(), 2);
  ASSERT_EQ(layer_refresh_rect(cc.state(), 0, 0, 640, 480), 0);
  EXPECT_EQ(picture(), shown);
  ASSERT_EQ(cc.call("RemoveLayer", 1).code, 0);
  EXPECT_EQ(text_object_count(), 1);
}

TEST_F(TextObjects, InsertLayerAndMoveListsShowTextObjects) {
  enable_layers();
  ASSERT_EQ(cc.call("CreateTextObject", 1, "Hello").code, 0);
  ASSERT_EQ(cc.call("InsertLayer", 1, TEXTOBJECT, 1, 20, 20).code, 0);
  ASSERT_EQ(layer_count(disp_globals().output), 1);
  EXPECT_EQ(top()->type, static_cast<uint32_t>(LAYER_TEXTOBJECT));
  expect_shown_at(object({1, nullptr}), 20, 20);
  EXPECT_EQ(cc.call("InsertLayer", 1, TEXTOBJECT, 7, 20, 20).code, ERR_FINDTEXTOBJECT);
  ASSERT_EQ(cc.call("RemoveLayer", 1).code, 0);
  clear();
  ASSERT_EQ(cc.call("AddMove", 1, TEXTOBJECT, 1, 100, 50).code, 0);
  ASSERT_EQ(cc.call("DoMove", 1).code, 0);
  ASSERT_EQ(layer_count(disp_globals().output), 1);
  ASSERT_EQ(layer_refresh_rect(cc.state(), 0, 0, 640, 480), 0);
  expect_shown_at(object({1, nullptr}), 100, 50);
  // A second pass moves the layer that shows it.
  ASSERT_EQ(cc.call("ClearMove", 1).code, 0);
  ASSERT_EQ(cc.call("AddMove", 1, TEXTOBJECT, 1, 200, 60).code, 0);
  ASSERT_EQ(cc.call("DoMove", 1).code, 0);
  EXPECT_EQ(layer_count(disp_globals().output), 1);
  EXPECT_EQ(top()->base->x, 200);
  ASSERT_EQ(cc.call("AddMove", 2, TEXTOBJECT, 5, 0, 0).code, 0);
  EXPECT_EQ(cc.call("DoMove", 2).code, ERR_FINDTEXTOBJECT);
}

TEST_F(TextObjects, SetLayerStyleSwitchesTheShownObject) {
  enable_layers();
  ASSERT_EQ(cc.call("CreateTextObject", 1, "Hello").code, 0);
  ASSERT_EQ(cc.call("CreateTextObject", 2, "Hi").code, 0);
  ASSERT_EQ(cc.call("DisplayTextObject", 1, 10, 10).code, 0);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"id", 2}}).code, 0);
  EXPECT_EQ(top()->base->width, 16);
  qvCallResult style = cc.call("GetLayerStyle", 1);
  ASSERT_EQ(style.code, 0);
  EXPECT_EQ((*style[0].table)["id"].num(), 2);
  // A brush layer becomes a text-object layer only with an id.
  ASSERT_EQ(cc.call("CreateBrush", 5, 8, 8, 0xFF0000).code, 0);
  ASSERT_EQ(cc.call("DisplayBrush", 5, 100, 100).code, 0);
  EXPECT_EQ(cc.call("SetLayerStyle", 2, qvCallTable{{"type", TEXTOBJECT}}).code, ERR_MISSINGPARAMTR);
  ASSERT_EQ(cc.call("SetLayerStyle", 2, qvCallTable{{"type", TEXTOBJECT}, {"id", 1}}).code, 0);
  EXPECT_EQ(top()->type, static_cast<uint32_t>(LAYER_TEXTOBJECT));
  EXPECT_EQ(top()->base->width, 40);
  clear();
  ASSERT_EQ(layer_refresh_rect(cc.state(), 0, 0, 640, 480), 0);
  expect_shown_at(object({1, nullptr}), 100, 100);
}

TEST_F(TextObjects, ConvertToBrushCopiesTheImage) {
  ASSERT_EQ(cc.call("CreateTextObject", 1, "Hello").code, 0);
  ASSERT_EQ(cc.call("ConvertToBrush", TEXTOBJECT, 1, 5).code, 0);
  qvBrush *b = nullptr;
  ASSERT_EQ(brush_get(qvObjectRef{5, nullptr}, 0, &b), 0);
  ASSERT_EQ(b->image.width, 40);
  ASSERT_EQ(b->image.height, 8);
  const qvTextObject *t = object({1, nullptr});
  ASSERT_NE(b->image.rgb, t->image.rgb);
  for (int j = 0; j < 8; j++)
    for (int i = 0; i < 40; i++) {
      ASSERT_EQ(bmp_read_pixel(b->image.rgb, i, j, false) & 0xFFFFFF,
                bmp_read_pixel(t->image.rgb, i, j, false) & 0xFFFFFF);
      ASSERT_EQ(alpha_at(b->image.alpha, i, j), alpha_at(t->image.alpha, i, j));
    }
  EXPECT_EQ(cc.call("ConvertToBrush", TEXTOBJECT, 9, 6).code, ERR_FINDTEXTOBJECT);
}

// Every order of freeing, copying, scaling and removing layers frees each
// record once (AddressSanitizer) and leaves nothing (LeakSanitizer).
TEST_F(TextObjects, ShownObjectsInEveryOrder) {
  enable_layers();
  using Step = const char *;
  const std::vector<std::vector<Step>> orders = {
      {"free", "remove"},           {"remove", "free"},         {"scale", "free", "remove"},
      {"copy", "free", "remove"},   {"free", "copy", "remove"}, {"scale", "remove", "free"},
      {"remove", "scale", "free"},  {"copy", "scale", "free"},  {"rotate", "remove", "free"},
      {"scale", "scale", "remove"},
  };
  for (const auto &order : orders) {
    ASSERT_EQ(cc.call("CreateTextObject", 1, "Hello").code, 0);
    ASSERT_EQ(cc.call("DisplayTextObject", 1, 10, 10).code, 0);
    ASSERT_EQ(cc.call("DisplayTextObject", 1, 60, 10).code, 0);
    bool freed = false;
    for (Step s : order) {
      const std::string step = s;
      int32_t code = 0;
      if (step == "free") code = cc.call("FreeTextObject", 1).code;
      if (step == "copy") code = cc.call("CopyTextObject", 1, 2).code;
      if (step == "scale") code = cc.call("ScaleTextObject", 1, "150%", KEEPASPRAT).code;
      if (step == "rotate") code = cc.call("RotateTextObject", 1, 45).code;
      if (step == "remove") {
        code = cc.call("RemoveLayer", 1).code;
        if (code == 0) code = cc.call("RemoveLayer", 1).code;
      }
      // Once freed the script reaches it no longer.
      ASSERT_EQ(code, freed && step != "remove" ? ERR_FINDTEXTOBJECT : 0) << step;
      if (step == "free") freed = true;
    }
    while (layer_count(disp_globals().output) > 0) ASSERT_EQ(cc.call("RemoveLayer", 1).code, 0);
    cc.call("FreeTextObject", 1);
    cc.call("FreeTextObject", 2);
    EXPECT_EQ(text_object_count(), 0) << order.size();
  }
}

// Shutdown with many objects shown by layers, some freed, and fonts of
// three kinds open: the built-in bitmap font, TrueType faces and a bitmap
// font read from its files.
TEST_F(TextObjects, ShutdownAfterAThousandShownObjects) {
  enable_layers();
  qvTempDir fonts;
  const std::string spec = fonts.write("spec.json", R"({
    "contents": "d.font", "entries": [{"name": "d/7", "ysize": 7}], "text": "t1",
    "fonts": {"d/7": {"ysize": 7, "baseline": 5, "xsize": 4, "lochar": 48, "hichar": 57,
      "glyphs": {"1": [".#..", "##..", ".#..", ".#..", ".#..", "###.", "...."]},
      "fallback": ["###.", "#.#.", "#.#.", "#.#.", "###.", "....", "...."]}}})");
  const qvProcessResult made = qv_run_process({"python3", QV_MKAMIGAFONT, spec, fonts.path});
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_EQ(cc.call("AddFontPath", fonts.path).code, 0);
  ASSERT_EQ(cc.call("OpenFont", 1, "topaz", 8).code, 0);
  ASSERT_EQ(cc.call("OpenFont", 2, ":::default_sans", 12).code, 0);
  ASSERT_EQ(cc.call("OpenFont", 3, ":::default_serif", 14).code, 0);
  ASSERT_EQ(cc.call("OpenFont", 4, "d", 7).code, 0);
  for (int i = 1; i <= 1000; i++) {
    ASSERT_EQ(cc.call("UseFont", 1 + i % 4).code, 0);
    ASSERT_EQ(cc.call("CreateTextObject", i, "t" + std::to_string(i)).code, 0);
    ASSERT_EQ(cc.call("DisplayTextObject", i, i % 600, i % 400).code, 0);
    if (i % 3 == 0) {
      ASSERT_EQ(cc.call("FreeTextObject", i).code, 0);
    }
    if (i % 5 == 0) {
      // Object i - 1 was freed when it is a multiple of 3.
      ASSERT_EQ(cc.call("ScaleTextObject", i - 1, 20, KEEPASPRAT).code, i % 3 == 1 ? ERR_FINDTEXTOBJECT : 0);
    }
  }
  // Object 7 was made in the font from the files: "t7", two cells of 4.
  EXPECT_EQ(attr(7, ATTR_FONTNAME).str(0), "d");
  EXPECT_EQ(attr(7, ATTR_WIDTH).num(0), 8);
  for (int i = 0; i < 100; i++) ASSERT_EQ(cc.call("RemoveLayer", 1 + i * 3).code, 0);
  EXPECT_GT(text_object_count(), 1000);
}

}  // namespace
