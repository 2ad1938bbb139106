// Text on the screen: the render core through Print, NPrint and TextOut
// on display 1 (640 x 480, black, not opened) in the default font (topaz
// 8), pixels read back from its picture buffer; the image a text object
// receives; the option readers' refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "display/layers/layer.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_content.h"
#include "display/layers/layer_style.h"
#include "display_satellite.h"
#include "gfx/image/draw_tags.h"
#include "gfx/kernels/blit.h"
#include "gfx/kernels/geometry.h"
#include "gfx/store/bitmap.h"
#include "libs/draw/lib_draw.h"
#include "libs/graphics/lib_graphics.h"
#include "libs/layers/lib_layers.h"
#include "quorvanta/error_codes.h"
#include "text/fonts/font.h"
#include "text/layout/text_tags.h"
#include "text/render/text_layer.h"
#include "text/render/text_print.h"
#include "text/render/text_render.h"
#include "text/text_fixture.h"
#include "vm/vm_api.h"

namespace {

constexpr int CENTER = -100000;
constexpr int RIGHT = -80000;
constexpr int JUSTIFIED = -110001;

qvCallTable numbers_from_zero(int n, int first = 100, int step = -1) {
  qvCallTable t;
  for (int i = 0; i < n; i++) t.entries.push_back({i, first + step * i});
  return t;
}

class TextRender : public qvTextTest {
 protected:
  // The draw tags' defaults, as the graphics library sets them up.
  void SetUp() override {
    qvTextTest::SetUp();
    gfx_reset_draw_tag_defaults();
  }
  void TearDown() override {
    text_set_direct_path(true);
    qvTextTest::TearDown();
  }
  using Pixels = std::vector<uint32_t>;
  Pixels picture() {
    Pixels p;
    for (int y = 0; y < d->pic.rgb->height; y++)
      for (int x = 0; x < d->pic.rgb->width; x++) p.push_back(bmp_read_pixel(d->pic.rgb, x, y, false) & 0xFFFFFF);
    return p;
  }
  void clear() { bmp_fill_rect(d->pic.rgb, 0, 0, d->pic.rgb->width, d->pic.rgb->height, 0); }
  // The leftmost and rightmost lit columns of the rows y0..y1.
  std::pair<int, int> lit_columns(int y0, int y1) {
    int lo = 1 << 20, hi = -1;
    for (int y = y0; y <= y1; y++)
      for (int x = 0; x < d->pic.rgb->width; x++)
        if ((bmp_read_pixel(d->pic.rgb, x, y, false) & 0xFFFFFF) != 0) lo = std::min(lo, x), hi = std::max(hi, x);
    return {lo, hi};
  }
  // The picture after TextOut of each (x, y, text) on a cleared picture.
  Pixels texts_out(std::initializer_list<std::tuple<int, int, const char *>> texts) {
    clear();
    for (const auto &[x, y, text] : texts) EXPECT_EQ(cc.call("TextOut", x, y, text).code, 0) << text;
    return picture();
  }
  // The picture after one TextOut on a cleared picture.
  template <class... A>
  Pixels text_out(A &&...args) {
    clear();
    EXPECT_EQ(cc.call("TextOut", std::forward<A>(args)...).code, 0);
    return picture();
  }
  qvTextImage render_object(const char *text, uint32_t style_bits = 1) {
    qvTextOptions o;
    text_init_options(&o);
    o.style = text_state()->s;
    o.style.style = style_bits;
    o.style.font = font_default();
    o.text = text;
    qvTextImage image{};
    EXPECT_EQ(text_render(cc.state(), nullptr, &o, TEXT_MODE_OBJECT, -1, nullptr, nullptr, 0, &image), 0);
    std::free(o.wraptable);
    std::free(o.tabtrace);
    return image;
  }
  static void free_image(qvTextImage &image) { img_free(&image.image); }
};

TEST_F(TextRender, RefusalsLeaveTheTargetUnchanged) {
  clear();
  const Pixels before = picture();
  qvCallTable tabs32 = numbers_from_zero(32), tabs31 = numbers_from_zero(31);
  struct Case {
    const char *what;
    std::vector<qvCallValue> args;
    int32_t code;
    const char *name;
  } cases[] = {
      {"frame 0", {0, 0, "x", qvCallTable{{"frame", 0}}}, ERR_ANIMFRAME, nullptr},
      {"encoding 2", {0, 0, "x", qvCallTable{{"encoding", 2}}}, ERR_WRONGUSAGE, nullptr},
      {"bad utf-8", {0, 0, "\xC3\x28", qvCallTable{{"encoding", 1}}}, ERR_INVALIDUTF8, nullptr},
      {"linespacing -9", {0, 0, "x", qvCallTable{{"linespacing", -9}}}, ERR_WRONGUSAGE, nullptr},
      {"list centred", {0, 0, "x", qvCallTable{{"listmode", 1}, {"align", CENTER}}}, ERR_WRONGUSAGE, nullptr},
      {"wordwrap -1", {0, 0, "x", qvCallTable{{"wordwrap", -1}}}, ERR_WRONGUSAGE, nullptr},
      {"tabs not a table", {0, 0, "x", qvCallTable{{"tabs", 5}}}, ERR_TABEXPECTED3, nullptr},
      {"tabs entry", {0, 0, "x", qvCallTable{{"tabs", qvCallTable{{0, 1}, {1, "x"}}}}}, ERR_NUMTABLEARG, "tabs"},
      {"32 tabs", {0, 0, "x", qvCallTable{{"tabs", tabs32}}}, ERR_INTERNAL, nullptr},
      {"deflistspacing -1", {0, 0, "x", qvCallTable{{"deflistspacing", -1}}}, ERR_WRONGUSAGE, nullptr},
      {"listindent -1", {0, 0, "x", qvCallTable{{"listindent", qvCallTable{{0, -1}}}}}, ERR_WRONGUSAGE, nullptr},
      {"wraptable not a table", {0, 0, "x", qvCallTable{{"wraptable", 5}}}, ERR_TABEXPECTED3, nullptr},
      {"wraptable entry",
       {0, 0, "x", qvCallTable{{"wraptable", qvCallTable{{0, 1}, {1, "x"}}}}},
       ERR_NUMTABLEARG,
       "wraptable"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const qvCallResult r = cc.call_values("TextOut", c.args);
    EXPECT_EQ(r.code, c.code);
    if (c.name != nullptr) {
      EXPECT_EQ(r.error_name, c.name);
    }
    EXPECT_EQ(picture(), before);
  }
  EXPECT_EQ(cc.call("SetFontStyle", 16).code, 0);
  EXPECT_EQ(cc.call("TextOut", 0, 0, "x").code, ERR_ANTIALIAS);
  EXPECT_EQ(picture(), before);
  EXPECT_EQ(cc.call("SetFontStyle", 1).code, 0);
  // The neighbours of the refusals are taken.
  EXPECT_EQ(cc.call("TextOut", 0, 0, "x", qvCallTable{{"linespacing", -8}}).code, 0);
  EXPECT_EQ(cc.call("TextOut", 0, 0, "x", qvCallTable{{"tabs", tabs31}}).code, 0);
  EXPECT_EQ(cc.call("TextOut", 0, 0, "x", qvCallTable{{"listspacing", qvCallTable{{0, -3}}}}).code, 0);
  EXPECT_EQ(cc.call("TextOut", 0, 0, "a]").code, ERR_TEXTSYNTAX);
}

// The direct path is for speed only: plain texts give the same pixels
// with it and with the full path.
TEST_F(TextRender, DirectPathDrawsWhatTheFullPathDraws) {
  struct Case {
    const char *text;
    bool vera;
  } cases[] = {
      {"Hello, world", false}, {"one\r\ntwo\nthree", false}, {"[[x]]", false}, {"a]]b", false},
      {"H I T", true},  // glyph boxes apart: no pixel is shared
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    if (c.vera) {
      ASSERT_EQ(cc.call("SetFont", ":::default_sans", 16).code, 0);
      ASSERT_EQ(cc.call("SetFontStyle", 16).code, 0);
    }
    const int64_t before = text_direct_path_count();
    const Pixels direct = text_out(20, 30, c.text);
    EXPECT_EQ(text_direct_path_count(), before + 1);
    text_set_direct_path(false);
    EXPECT_EQ(text_out(20, 30, c.text), direct);
    EXPECT_EQ(text_direct_path_count(), before + 1);
    text_set_direct_path(true);
  }
  for (bool allowed : {true, false}) {
    text_set_direct_path(allowed);
    EXPECT_EQ(cc.call("TextOut", 0, 0, "a]").code, ERR_TEXTSYNTAX);
  }
}

// The lit rows' first and last index in the picture (-1, -1 for none).
std::pair<int, int> lit_rows(qvBitmap *rgb) {
  int lo = -1, hi = -1;
  for (int y = 0; y < rgb->height; y++)
    for (int x = 0; x < rgb->width; x++)
      if ((bmp_read_pixel(rgb, x, y, false) & 0xFFFFFF) != 0) {
        if (lo < 0) lo = y;
        hi = y;
        break;
      }
  return {lo, hi};
}

// Whether an 8-bit plane is made of 2x2 blocks, as one enlarged by two
// without smoothing would be.
bool blocky_plane(qvBitmap *alpha, int width, int height) {
  qvScopedPlane plane(alpha, false);
  auto at = [&](int x, int y) { return plane.data[static_cast<size_t>(y) * plane.row_bytes + x]; };
  for (int y = 0; y + 1 < height; y += 2)
    for (int x = 0; x + 1 < width; x += 2)
      if (at(x + 1, y) != at(x, y) || at(x, y + 1) != at(x, y) || at(x + 1, y + 1) != at(x, y)) return false;
  return true;
}

// The same for pixels of the picture from (x0, y0) on.
bool blocky(qvBitmap *plane, int x0, int y0, int width, int height) {
  for (int y = y0; y + 1 < y0 + height; y += 2)
    for (int x = x0; x + 1 < x0 + width; x += 2) {
      const uint32_t v = bmp_read_pixel(plane, x, y, false);
      if (bmp_read_pixel(plane, x + 1, y, false) != v || bmp_read_pixel(plane, x, y + 1, false) != v ||
          bmp_read_pixel(plane, x + 1, y + 1, false) != v)
        return false;
    }
  return true;
}

// A scale factor scales the TrueType font, not the finished image; the
// shared font is back at scale 1 after every call, a failing one too.
TEST_F(TextRender, ScaledTextIsRenderedAtTheScaledFont) {
  ASSERT_EQ(cc.call("SetFont", ":::default_sans", 16).code, 0);
  ASSERT_EQ(cc.call("SetFontStyle", 16).code, 0);
  qvFont *font = text_current_font();
  ASSERT_NE(font, nullptr);
  text_out(0, 0, "Hg");
  const auto plain = lit_rows(d->pic.rgb);
  text_out(0, 0, "Hg", qvCallTable{{"scalex", 2}, {"scaley", 2}});
  const auto doubled = lit_rows(d->pic.rgb);
  EXPECT_EQ(font->scale_x, 1.0);
  EXPECT_EQ(font->scale_y, 1.0);
  EXPECT_EQ(font->height, font->base_height);
  const int h1 = plain.second - plain.first + 1, h2 = doubled.second - doubled.first + 1;
  EXPECT_NEAR(h2, 2 * h1, 2);
  EXPECT_FALSE(blocky(d->pic.rgb, 0, doubled.first, 40, h2));
  EXPECT_EQ(cc.call("TextOut", 0, 0, "a]", qvCallTable{{"scalex", 3}, {"scaley", 3}}).code, ERR_TEXTSYNTAX);
  EXPECT_EQ(font->scale_x, 1.0);
  EXPECT_EQ(font->height, font->base_height);
}

// A bitmap font cannot scale: its image is transformed as a whole, here
// mirrored into the same place.
TEST_F(TextRender, BitmapTextIsTransformedAsAnImage) {
  const Pixels plain = text_out(0, 0, "ab");
  const Pixels doubled = text_out(0, 0, "ab", qvCallTable{{"scalex", 2}, {"scaley", 2}});
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 32; x++)
      ASSERT_EQ(doubled[static_cast<size_t>(y) * 640 + x], plain[static_cast<size_t>(y / 2) * 640 + x / 2]);
  // Mirrored: the inked columns in reverse order.
  text_out(0, 0, "ab");
  const auto plain_cols = lit_columns(0, 7);
  const Pixels mirrored = text_out(100, 0, "ab", qvCallTable{{"scalex", -1}, {"scaley", 1}});
  const auto cols = lit_columns(0, 7);
  ASSERT_EQ(cols.second - cols.first, plain_cols.second - plain_cols.first);
  for (int y = 0; y < 8; y++)
    for (int k = 0; k <= cols.second - cols.first; k++)
      ASSERT_EQ(mirrored[static_cast<size_t>(y) * 640 + cols.first + k],
                plain[static_cast<size_t>(y) * 640 + plain_cols.second - k]);
}

TEST_F(TextRender, TabStopsAreSortedAndKeptInTheTextsRecord) {
  // Stops given in falling order are used in rising order: "a\tb" puts b
  // at the first stop after a.
  const Pixels tabbed = text_out(0, 0, "a\tb", qvCallTable{{"tabs", qvCallTable{{0, 64}, {1, 32}}}});
  const Pixels placed = [&] {
    clear();
    EXPECT_EQ(cc.call("TextOut", 0, 0, "a").code, 0);
    EXPECT_EQ(cc.call("TextOut", 32, 0, "b").code, 0);
    return picture();
  }();
  EXPECT_EQ(tabbed, placed);
}

TEST_F(TextRender, PositionsAndLines) {
  EXPECT_EQ(text_out(CENTER, CENTER, "abcd"), text_out(304, 236, "abcd"));
  EXPECT_EQ(text_out(10, CENTER, "abcd"), text_out(10, 236, "abcd"));
  const Pixels two_lines = text_out(10, 20, "A\nB");
  clear();
  EXPECT_EQ(cc.call("TextOut", 10, 20, "A").code, 0);
  EXPECT_EQ(cc.call("TextOut", 10, 28, "B").code, 0);
  EXPECT_EQ(two_lines, picture());
  EXPECT_EQ(text_out(10, 20, "A\r\nB"), two_lines);
  EXPECT_NE(text_out(0, 0, "[[x]]"), text_out(0, 0, "x"));
  EXPECT_NE(text_out(0, 0, "x"), text_out(0, 1, "x"));
}

TEST_F(TextRender, ImageOfATextObject) {
  qvTextImage plain = render_object("x");
  EXPECT_EQ(plain.image.width, 8);
  EXPECT_EQ(plain.image.height, 8);
  EXPECT_EQ(plain.offset_x, 0);
  EXPECT_EQ(plain.offset_y, 0);
  free_image(plain);
  text_state()->s.shadowdir = 7;
  text_state()->s.shadowsize = 4;
  qvTextImage shadowed = render_object("x", 1 | 32);
  EXPECT_EQ(shadowed.image.width, 12);
  EXPECT_EQ(shadowed.image.height, 12);
  EXPECT_EQ(shadowed.offset_x, -4);
  EXPECT_EQ(shadowed.offset_y, -4);
  free_image(shadowed);
}

TEST_F(TextRender, PrintMovesTheCursorAndWrapsAtTheMargin) {
  ASSERT_EQ(cc.call("SetMargins", 0, 79).code, 0);
  ASSERT_EQ(cc.call("Locate", 0, 0).code, 0);
  clear();
  ASSERT_EQ(cc.call("Print", "aaaa bbbb cccc").code, 0);
  EXPECT_EQ(d->text_x, 32);
  EXPECT_EQ(d->text_y, 8);
  EXPECT_EQ(picture(), texts_out({{0, 0, "aaaa bbbb"}, {0, 8, "cccc"}}));

  clear();
  ASSERT_EQ(cc.call("Print", "dd").code, 0);
  EXPECT_EQ(d->text_x, 48);
  EXPECT_EQ(d->text_y, 8);
  const Pixels dd = picture();
  EXPECT_EQ(dd, text_out(32, 8, "dd"));

  ASSERT_EQ(cc.call("Locate", 0, 0).code, 0);
  clear();
  ASSERT_EQ(cc.call("NPrint", 1, "a", nil).code, 0);
  EXPECT_EQ(d->text_x, 0);
  EXPECT_EQ(d->text_y, 8);
  EXPECT_EQ(picture(), text_out(0, 0, "1 a nil"));
}

// At the right margin (639 of a 640-wide display) a word that does not fit
// goes to the next line, even as the first word of a Print: the line is
// right margin - left margin + 1 wide. Blanks past the margin draw nothing.
TEST_F(TextRender, PrintPastTheRightMarginWrapsAtTheMargin) {
  ASSERT_EQ(cc.call("Locate", 630, 0).code, 0);
  clear();
  for (int i = 0; i < 3; i++) ASSERT_EQ(cc.call("Print", "k").code, 0) << i;
  EXPECT_EQ(d->text_x, 16);
  EXPECT_EQ(d->text_y, 8);
  const Pixels printed = picture();
  EXPECT_EQ(printed, texts_out({{630, 0, "k"}, {0, 8, "kk"}}));

  // The last cell of the line still takes a word.
  ASSERT_EQ(cc.call("Locate", 632, 16).code, 0);
  ASSERT_EQ(cc.call("Print", "k").code, 0);
  EXPECT_EQ(d->text_x, 640);
  EXPECT_EQ(d->text_y, 16);
  const Pixels blank = picture();
  ASSERT_EQ(cc.call("Print", " ").code, 0);
  EXPECT_EQ(d->text_x, 648);
  EXPECT_EQ(picture(), blank);
  ASSERT_EQ(cc.call("Print", "a b").code, 0);
  EXPECT_EQ(d->text_x, 24);
  EXPECT_EQ(d->text_y, 24);

  // The same through the full path.
  text_set_direct_path(false);
  ASSERT_EQ(cc.call("Locate", 630, 0).code, 0);
  clear();
  for (int i = 0; i < 3; i++) ASSERT_EQ(cc.call("Print", "k").code, 0) << i;
  EXPECT_EQ(printed, picture());
}

// A "tostring" of the script's that returns 100,000 characters: the text
// reaches the renderer whole (the one long word runs past its line).
TEST_F(TextRender, PrintTakesAnyLengthFromTostring) {
  cc.add("tostring", [](qvVmState *L) -> int32_t {
    const std::string long_text(100000, 'w');
    vm_push_string(L, long_text.c_str());
    return 1;
  });
  ASSERT_EQ(cc.call("SetMargins", 0, 79).code, 0);
  ASSERT_EQ(cc.call("Locate", 0, 0).code, 0);
  ASSERT_EQ(cc.call("Print", 1).code, 0);
  EXPECT_EQ(d->text_x, 800000);
  EXPECT_EQ(d->text_y, 0);
}

TEST_F(TextRender, AlignmentMovesLinesToTheRightEdge) {
  EXPECT_EQ(text_out(0, 0, "aaaa\nbb", qvCallTable{{"align", RIGHT}}), [&] {
    clear();
    EXPECT_EQ(cc.call("TextOut", 0, 0, "aaaa").code, 0);
    EXPECT_EQ(cc.call("TextOut", 16, 8, "bb").code, 0);
    return picture();
  }());
  EXPECT_EQ(text_out(0, 0, "aaaa\nbb", qvCallTable{{"align", CENTER}}), [&] {
    clear();
    EXPECT_EQ(cc.call("TextOut", 0, 0, "aaaa").code, 0);
    EXPECT_EQ(cc.call("TextOut", 8, 8, "bb").code, 0);
    return picture();
  }());
}

// Justified lines start at the left edge and end at one right column; the
// gaps take the stretch, never the line's start. The last line is
// stretched only within twice the space width per gap.
TEST_F(TextRender, JustifiedLinesShareTheRightColumn) {
  clear();
  ASSERT_EQ(cc.call("TextOut", 0, 0, "aa b cc ddd e ff gg h iii jj k l mm",
                    qvCallTable{{"align", JUSTIFIED}, {"wordwrap", 100}})
                .code,
            0);
  const auto first = lit_columns(0, 7), second = lit_columns(8, 15);
  const int left = [&] {
    text_out(0, 0, "a");
    return lit_columns(0, 7).first;
  }();
  EXPECT_EQ(first.first, left);
  EXPECT_EQ(second.first, left);
  EXPECT_EQ(first.second, second.second);

  // "a b" at width 100: the last line; the stretch of 100 - 24 would be
  // far more than twice the space width, so it stays as it is.
  EXPECT_EQ(text_out(0, 0, "aaaaaaaaaa b\na b", qvCallTable{{"align", JUSTIFIED}}), [&] {
    clear();
    EXPECT_EQ(cc.call("TextOut", 0, 0, "aaaaaaaaaa b", qvCallTable{{"align", JUSTIFIED}}).code, 0);
    EXPECT_EQ(cc.call("TextOut", 0, 8, "a b").code, 0);
    return picture();
  }());
  // Within it ("aaaa b" over "aa b": 16 pixels over one gap of 8 + 16),
  // the last line is stretched to the right column.
  clear();
  ASSERT_EQ(cc.call("TextOut", 0, 0, "aaaa b\naa b", qvCallTable{{"align", JUSTIFIED}}).code, 0);
  EXPECT_EQ(lit_columns(0, 7).second, lit_columns(8, 15).second);
}

TEST_F(TextRender, CollectUniqueKeepsAtMost256) {
  uint32_t table[256];
  int32_t count = 0, index = -1;
  for (uint32_t v = 0; v < 256; v++) text_collect_unique(v * 3, table, &count, &index);
  EXPECT_EQ(count, 256);
  EXPECT_EQ(index, 256);
  text_collect_unique(30, table, &count, &index);
  EXPECT_EQ(index, 11);
  EXPECT_EQ(count, 256);
  text_collect_unique(1, table, &count, &index);
  EXPECT_EQ(count, 257);
  EXPECT_EQ(index, 0);
  text_collect_unique(30, table, &count, &index);
  EXPECT_EQ(count, 257);
  EXPECT_EQ(index, 0);
}

// A wrap table of one entry is copied with its zeroed extra word; the
// replay reads nothing past it (ASan).
TEST_F(TextRender, WrapTableGivenByTheScript) {
  EXPECT_EQ(cc.call("TextOut", 0, 0, "aa bb", qvCallTable{{"wraptable", qvCallTable{{0, 1}}}}).code, 0);
}

}  // namespace

namespace {

// With layers on, printed text becomes a layer that draws its own effects.
class TextRenderOnLayers : public TextRender {
 protected:
  void SetUp() override {
    TextRender::SetUp();
    ASSERT_EQ(libs.add(cc, {"layers"}), 0);
    ASSERT_EQ(cc.call("EnableLayers").code, 0);
    ASSERT_NE(d->layers_on, 0);
  }
  qvLayer *top() {
    qvLayer *last = nullptr;
    for (qvLayer &l : layer_walk(disp_globals().output)) last = &l;
    return last;
  }
};

TEST_F(TextRenderOnLayers, PrintWithShadowInsertsAPrintLayer) {
  ASSERT_EQ(cc.call("SetFontStyle", 32, 0x00FF00, 3, 4).code, 0);
  ASSERT_EQ(cc.call("Locate", 0, 0).code, 0);
  ASSERT_EQ(cc.call("Print", "abc").code, 0);
  qvLayer *layer = top();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->type, static_cast<uint32_t>(LAYER_PRINT));
  EXPECT_EQ(layer->shadow.shadow, 1);
  EXPECT_EQ(layer->shadow.shadowcolor, 0x00FF00u);
  EXPECT_EQ(layer->shadow.shadowsize, 3);
  EXPECT_EQ(layer->shadow.shadowdir, 4);
  // The layer's own image is the bare text: three cells of topaz.
  EXPECT_EQ(layer->base->width, 24);
  EXPECT_EQ(layer->base->height, 8);
  EXPECT_EQ(d->text_x, 24);
  // The text state keeps its shadow.
  EXPECT_NE(text_state()->s.style & TEXT_STYLE_SHADOW, 0u);
}

// Printing with the flag that forbids drawing the new layer's image: the
// layer is there, the window shows it only when the caller refreshes it.
TEST_F(TextRenderOnLayers, PrintWithoutDirectDrawLeavesTheShowingToTheCaller) {
  ASSERT_EQ(cc.call("Locate", 0, 0).code, 0);
  qvRecordingSatellite window;
  ASSERT_TRUE(window.attach(d));
  ASSERT_EQ(text_print_string(cc.state(), "ab", 1), 0);
  qvLayer *layer = top();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->type, static_cast<uint32_t>(LAYER_PRINT));
  EXPECT_EQ(d->text_x, 16);
  EXPECT_TRUE(window.calls.empty());
  ASSERT_EQ(layer_refresh(cc.state(), layer, false), 0);
  ASSERT_EQ(window.calls.size(), 1u);
  const qvSatelliteCall refreshed = window.calls[0];
  EXPECT_EQ(refreshed.words, (std::vector<intptr_t>{1, 640, 480, 0, 0, 0, 0, 16, 8}));

  // Without the flag the image is shown at once, as the refresh shows it.
  ASSERT_EQ(layer_remove(cc.state(), layer, true, nullptr, nullptr, false), 0);
  window.calls.clear();
  ASSERT_EQ(cc.call("Locate", 0, 0).code, 0);
  ASSERT_EQ(text_print_string(cc.state(), "ab", 0), 0);
  ASSERT_EQ(window.calls.size(), 1u);
  EXPECT_EQ(window.calls[0].words, refreshed.words);
  EXPECT_EQ(window.calls[0].pixels, refreshed.pixels);
}

TEST_F(TextRenderOnLayers, TextOutLayerKeepsItsRecordAndGoesAway) {
  const Pixels before = picture();
  ASSERT_EQ(cc.call("TextOut", 10, 10, "aa bb", qvCallTable{{"wraptable", qvCallTable{{0, 1}}}}).code, 0);
  qvLayer *layer = top();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->type, static_cast<uint32_t>(LAYER_TEXTOUT));
  ASSERT_NE(layer->base->content, nullptr);
  const auto *record = reinterpret_cast<const qvTextLayerContent *>(layer->base->content);
  EXPECT_STREQ(record->options.text, "aa bb");
  EXPECT_EQ(record->options.wrapcount, 1u);
  EXPECT_EQ(record->options.wraptable[1], 0);  // the extra word
  EXPECT_NE(layer->base->image.alpha, nullptr);
  EXPECT_EQ(layer->base->height, 16);  // the wrap table breaks after "aa"
  // A copy of the placement copies the record (ASan: nothing read past the
  // wrap table), and removing the layer frees it once.
  qvLayerExtra *copy = layer_copy_content(layer->type, layer->base, false, false);
  ASSERT_NE(copy, nullptr);
  layer_free_content(copy);
  ASSERT_EQ(layer_remove(cc.state(), layer, false, nullptr, nullptr, false), 0);
  EXPECT_EQ(layer_count(disp_globals().output), 0);
  EXPECT_EQ(picture(), before);
}

// On a display that scales its layers by 2, a PRINT layer of Vera Sans 16
// is shown from a second rendering at the scaled font: twice as high, and
// not the 2x2 blocks of an enlarged image.
TEST_F(TextRenderOnLayers, ALayerScaledDisplayRendersTextAgain) {
  d->scale_x = d->scale_y = 2;
  d->scale_width = 1280, d->scale_height = 960;
  d->scale_flags.layerscale = 1;
  ASSERT_EQ(cc.call("SetFont", ":::default_sans", 16).code, 0);
  ASSERT_EQ(cc.call("SetFontStyle", 16).code, 0);
  ASSERT_EQ(cc.call("Locate", 10, 10).code, 0);
  ASSERT_EQ(cc.call("Print", "Hg").code, 0);
  qvLayer *layer = top();
  ASSERT_NE(layer, nullptr);
  ASSERT_NE(layer->shown, layer->sized);
  const qvLayerExtra *shown = layer->shown;
  EXPECT_NEAR(shown->draw_height, 2 * layer->base->height, 2);
  EXPECT_EQ(shown->left, 2 * layer->base->left);
  ASSERT_NE(shown->image.alpha, nullptr);
  EXPECT_FALSE(blocky_plane(shown->image.alpha, shown->draw_width, shown->draw_height));
  EXPECT_EQ(text_current_font()->scale_x, 1.0);
  d->scale_x = d->scale_y = 1;
  d->scale_width = d->scale_height = 0;
  d->scale_flags.layerscale = 0;
}

// A scaled TEXTOUT layer is rendered from its record with the layer's
// draw pen; its border up to size 7 is the text's outline image.
TEST_F(TextRenderOnLayers, ScaledTextLayerAndItsBorder) {
  ASSERT_EQ(cc.call("SetFont", ":::default_sans", 16).code, 0);
  ASSERT_EQ(cc.call("SetFontStyle", 16).code, 0);
  ASSERT_EQ(cc.call("TextOut", 10, 10, "Hi").code, 0);
  qvLayer *layer = top();
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"scalex", 3}, {"scaley", 3}}).code, 0);
  ASSERT_NE(layer->sized, layer->base);
  EXPECT_NEAR(layer->sized->draw_height, 3 * layer->base->height, 3);
  EXPECT_EQ(layer->sized->left, layer->base->anchor_left);
  EXPECT_FALSE(blocky_plane(layer->sized->image.alpha, layer->sized->draw_width, layer->sized->draw_height));
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"border", 1}, {"bordersize", 2}}).code, 0);
  ASSERT_EQ(cc.call("ShowLayer", 1).code, 0);
  const qvLayerExtra *p = layer->shown;
  ASSERT_NE(p->border.alpha, nullptr);
  EXPECT_EQ(p->border_width, p->draw_width + 5);
  EXPECT_EQ(p->border_dx, 2);
}

// A new colour for a text layer in one colour goes into its pixels: no
// rendering, one redraw of the window, and the pixels of the text rendered
// in that colour (bold, italic and underline tags keep one colour). Text
// with a colour tag, and a transformed layer, are rendered again.
TEST_F(TextRenderOnLayers, AColourChangeRecoloursOneColourTextInPlace) {
  ASSERT_EQ(cc.call("SetFont", ":::default_sans", 16).code, 0);
  ASSERT_EQ(cc.call("SetFontStyle", 16).code, 0);
  const char *text = "Hello [b]you[/b] [ u ]all";
  ASSERT_EQ(cc.call("TextOut", 10, 10, text).code, 0);
  qvLayer *layer = top();
  ASSERT_NE(layer, nullptr);
  qvLayerExtra *b = layer->base;
  const qvBitmap *rgb = b->image.rgb, *alpha = b->image.alpha;
  ASSERT_TRUE(layer_is_recolourable(layer->type, layer->shown));
  qvRecordingSatellite window;
  ASSERT_TRUE(window.attach(d));
  const int64_t renders = text_render_count();
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"color", 0xFF0000}}).code, 0);
  EXPECT_EQ(text_render_count(), renders);
  EXPECT_EQ(b->image.rgb, rgb);
  EXPECT_EQ(b->image.alpha, alpha);
  EXPECT_EQ(window.count(DISP_NOTIFY_PRESENT), 1);
  qvCallResult r = cc.call("GetLayerStyle", 1);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r[0].tab()["color"].num(), 0xFF0000);

  ASSERT_EQ(cc.call("TextOut", 10, 40, text, qvCallTable{{"color", 0xFF0000}}).code, 0);
  const qvLayerExtra *red = top()->base;
  ASSERT_EQ(red->width, b->width);
  ASSERT_EQ(red->height, b->height);
  {
    qvScopedPlane recoloured(b->image.alpha, false), rendered(red->image.alpha, false);
    ASSERT_TRUE(recoloured && rendered);
    int covered = 0;
    for (int y = 0; y < b->height; y++)
      for (int x = 0; x < b->width; x++) {
        const uint8_t a = recoloured.data[static_cast<size_t>(y) * recoloured.row_bytes + x];
        ASSERT_EQ(a, rendered.data[static_cast<size_t>(y) * rendered.row_bytes + x]) << x << "," << y;
        if (a == 0) continue;  // no colour shows there
        ASSERT_EQ(bmp_read_pixel(b->image.rgb, x, y, false) & 0xFFFFFF,
                  bmp_read_pixel(red->image.rgb, x, y, false) & 0xFFFFFF)
            << x << "," << y;
        covered++;
      }
    EXPECT_GT(covered, 50);
  }

  // Which tags keep a text in one colour.
  const std::pair<const char *, bool> tags[] = {
      {"[b]x[/b][i]y[/ i][U]z", false}, {"[[color=1]] ]]", false}, {"[border]x", true}, {"x[ /color]", true},
      {"[bulletcolor=1]", true},        {"[shadow]", true},        {"[bx]", true},
  };
  for (const auto &[t, other] : tags) EXPECT_EQ(text_has_tags_beyond_style(t), other) << t;

  // A colour tag: rendered again.
  ASSERT_EQ(cc.call("TextOut", 10, 70, "a[color=$00FF00]b").code, 0);
  qvLayer *tagged = top();
  EXPECT_TRUE(layer_is_recolourable(tagged->type, tagged->shown));
  const int64_t before_tagged = text_render_count();
  ASSERT_EQ(cc.call("SetLayerStyle", 3, qvCallTable{{"color", 0x0000FF}}).code, 0);
  EXPECT_GT(text_render_count(), before_tagged);

  // A scaled layer: rendered again.
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"scalex", 2}}).code, 0);
  const int64_t before_scaled = text_render_count();
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"color", 0x00FF00}}).code, 0);
  EXPECT_GT(text_render_count(), before_scaled);
  EXPECT_EQ(bmp_read_pixel(layer->base->image.rgb, 1, 8, false) & 0xFFFFFF, 0x00FF00u);
}

// The whole-angle search: a matrix that turns a scale other than 1:1 by a
// whole angle gives the scale and the angle back; unscaled turns, mirrors,
// shears, broken angles and matrices without rotation terms give none.
TEST(TextLayerRotation, WholeAnglesOfScaledTurns) {
  struct Case {
    double sx, sy, angle;
    bool native;
  };
  const Case cases[] = {
      {2, 2, 90, true},   {2, 2, 30, true},   {1.5, 3, 270, true}, {0.5, 0.5, 315, true},
      {2, 2, 1, true},    {1, 1, 90, false},  {2, 2, 0, false},    {2, 2, 30.5, false},
      {-2, 2, 90, false}, {2, -2, 45, false}, {1, 1, 359, false},  {3, 1, 180, false},
  };
  for (const Case &c : cases) {
    qvTransform m{};
    gfx_make_transform(&m, 0, 0, 1, c.sx, c.sy, c.angle, 1);
    double sx = 0, sy = 0, angle = -1;
    ASSERT_EQ(layer_text_native_rotation(m, &sx, &sy, &angle), c.native) << c.sx << " " << c.sy << " " << c.angle;
    if (!c.native) continue;
    EXPECT_NEAR(sx, c.sx, 1e-6);
    EXPECT_NEAR(sy, c.sy, 1e-6);
    EXPECT_EQ(angle, c.angle);
  }
  EXPECT_FALSE(layer_text_native_rotation(qvTransform{2, 0.5, 0, 2}, nullptr, nullptr, nullptr));
}

// A TEXTOUT layer turned by 90 degrees at twice its size is rendered from
// the font at that size and then turned, as TextOut draws it with layers
// off (the same pixels, placed alike within a pixel).
TEST_F(TextRenderOnLayers, TurnedTextLayersAreRenderedFromTheFont) {
  ASSERT_EQ(cc.call("SetFont", ":::default_sans", 16).code, 0);
  ASSERT_EQ(cc.call("SetFontStyle", 16).code, 0);
  const qvCallTable turned{{"scalex", 2}, {"scaley", 2}, {"rotate", 90}};
  ASSERT_EQ(cc.call("DisableLayers").code, 0);
  clear();
  ASSERT_EQ(cc.call("TextOut", 100, 50, "Hg", turned).code, 0);
  const Pixels direct = picture();
  clear();
  ASSERT_EQ(cc.call("EnableLayers").code, 0);
  ASSERT_EQ(cc.call("TextOut", 100, 50, "Hg").code, 0);
  qvLayer *layer = top();
  ASSERT_NE(layer, nullptr);
  const int64_t renders = text_render_count();
  ASSERT_EQ(
      cc.call("SetLayerStyle", 1, qvCallTable{{"scalex", 2}, {"scaley", 2}, {"rotate", 90}, {"smoothscale", 1}}).code,
      0);
  EXPECT_EQ(text_render_count(), renders + 1);
  EXPECT_FALSE(blocky_plane(layer->sized->image.alpha, layer->sized->draw_width, layer->sized->draw_height));
  // What the window shows of the layer over the black picture.
  qvRecordingSatellite window;
  ASSERT_TRUE(window.attach(d));
  ASSERT_EQ(layer_refresh_rect(cc.state(), 0, 0, 640, 480), 0);
  ASSERT_EQ(window.calls.size(), 1u);
  Pixels shown = window.calls[0].pixels;
  for (uint32_t &p : shown) p &= 0xFFFFFF;
  EXPECT_EQ(lit_part(shown), lit_part(direct));
}

// The text keys of SetLayerStyle render the layer again from its record;
// SHADOW alone only switches the layer's shadow; GetLayerStyle reports the
// record.
TEST_F(TextRenderOnLayers, TextLayerStyleKeys) {
  ASSERT_EQ(cc.call("TextOut", 10, 10, "Hello").code, 0);
  qvLayer *layer = top();
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"text", "Bye!"}}).code, 0);
  EXPECT_EQ(layer->base->width, 32);
  const qvBitmap *image = layer->base->image.rgb;
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"fontstyle", 32}}).code, 0);
  EXPECT_EQ(layer->shadow.shadow, 1);
  EXPECT_EQ(layer->base->image.rgb, image);  // not rendered again
  EXPECT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"encoding", 2}}).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"wordwrap", -1}}).code, ERR_WRONGUSAGE);
  qvCallResult r = cc.call("GetLayerStyle", 1);
  ASSERT_EQ(r.code, 0);
  const qvCallTable &st = r[0].tab();
  EXPECT_EQ(st["text"].str(), "Bye!");
  EXPECT_EQ(st["font"].str(), "topaz");
  EXPECT_EQ(st["fontsize"].num(), 8);
  EXPECT_EQ(st["align"].num(), -90000);
  EXPECT_EQ(st["frame"].num(), 1);
  EXPECT_EQ(st["framemode"].num(), 0);
  EXPECT_EQ(st["listmode"].num(), 0);
  EXPECT_EQ(st["encoding"].num(), 1);
  EXPECT_EQ(st["color"].num(), 0xFFFFFF);
  // Converting a layer of another kind needs a text.
  EXPECT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"type", 3}}).code, ERR_MISSINGPARAMTR);
}

TEST_F(TextRenderOnLayers, PrintLayerCursorKeys) {
  ASSERT_EQ(cc.call("Locate", 0, 0).code, 0);
  ASSERT_EQ(cc.call("Print", "abc").code, 0);
  EXPECT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"cursorx", CENTER}}).code, ERR_NOCOORDCST);
  EXPECT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"leftmargin", -1}}).code, ERR_WRONGUSAGE);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"text", "abcdef"}}).code, 0);
  EXPECT_EQ(top()->base->width, 48);
}

// A TEXTOUT list in FRAMEMODE_SINGLE: one frame for the whole list and
// one per item; NextFrame steps through them and wraps after the last;
// GetAttribute answers the frames, the text and the font on text layers
// only.
TEST_F(TextRenderOnLayers, ListLayerFramesAndAttributes) {
  constexpr int LAYER = 22, ATTRNUMFRAMES = 11, ATTRCURFRAME = 12, ATTRFONTNAME = 32, ATTRTEXT = 36;
  ASSERT_EQ(libs.add(cc, {"graphics"}), 0);
  ASSERT_EQ(cc.call("TextOut", 0, 0, "a\nb\nc", qvCallTable{{"listmode", 1}, {"framemode", 1}, {"frame", 2}}).code, 0);
  auto attr = [&](int n, int attribute) {
    qvCallResult r = cc.call("GetAttribute", LAYER, n, attribute);
    EXPECT_EQ(r.code, 0);
    return r.size() == 1 ? r[0] : qvCallValue{};
  };
  EXPECT_EQ(attr(1, ATTRNUMFRAMES).num(), 4);
  EXPECT_EQ(attr(1, ATTRCURFRAME).num(), 2);
  EXPECT_EQ(attr(1, ATTRTEXT).str(), "a\nb\nc");
  EXPECT_EQ(attr(1, ATTRFONTNAME).str(), "topaz");
  const int32_t item_height = top()->base->height;
  for (int expected : {3, 4, 1, 2}) {
    ASSERT_EQ(cc.call("NextFrame", 1).code, 0);
    EXPECT_EQ(attr(1, ATTRCURFRAME).num(), expected);
  }
  EXPECT_EQ(top()->base->height, item_height);  // one item again
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"frame", -1}}).code, 0);
  EXPECT_EQ(attr(1, ATTRCURFRAME).num(), 4);
  EXPECT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"frame", 5}}).code, ERR_ANIMFRAME);
  // Switching to FRAMEMODE_FULL takes one frame away before the frame is
  // checked.
  EXPECT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"framemode", 0}, {"frame", 4}}).code, ERR_ANIMFRAME);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"framemode", 0}, {"frame", 3}}).code, 0);
  EXPECT_EQ(attr(1, ATTRNUMFRAMES).num(), 3);
  // A PRINT layer has a text but no frames.
  ASSERT_EQ(cc.call("Print", "z").code, 0);
  EXPECT_EQ(attr(2, ATTRTEXT).str(), "z");
  EXPECT_EQ(cc.call("GetAttribute", LAYER, 2, ATTRNUMFRAMES).code, ERR_BADLAYERTYPE);
}

// The font keys open the font again: a size alone under the font's own
// name, a name with the size kept.
TEST_F(TextRenderOnLayers, TextLayerFontKeys) {
  constexpr int LAYER = 22, ATTRFONTNAME = 32, ATTRFONTSIZE = 33;
  ASSERT_EQ(libs.add(cc, {"graphics"}), 0);
  ASSERT_EQ(cc.call("SetFont", ":::default_sans", 16).code, 0);
  ASSERT_EQ(cc.call("TextOut", 10, 10, "Hello").code, 0);
  const int32_t height = top()->base->height;
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"fontsize", 30}}).code, 0);
  EXPECT_GT(top()->base->height, height);
  EXPECT_EQ(cc.call("GetAttribute", LAYER, 1, ATTRFONTSIZE)[0].num(), 30);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"font", ":::default_serif"}}).code, 0);
  EXPECT_EQ(cc.call("GetAttribute", LAYER, 1, ATTRFONTNAME)[0].str(), "Bitstream Vera Serif");
  EXPECT_EQ(cc.call("GetAttribute", LAYER, 1, ATTRFONTSIZE)[0].num(), 30);
  EXPECT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"font", "no such font"}}).code, ERR_OPENFONT);
}

// A layer of another kind becomes a text layer with a text; TEXTOUT and
// PRINT turn into each other keeping their text.
TEST_F(TextRenderOnLayers, ConversionsIntoTextKinds) {
  ASSERT_EQ(libs.add(cc, {"draw"}), 0);
  ASSERT_EQ(cc.call("Box", 20, 30, 10, 10, 0xFF0000).code, 0);
  qvLayer *layer = top();
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->type, static_cast<uint32_t>(LAYER_BOX));
  EXPECT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"type", LAYER_TEXTOUT}}).code, ERR_MISSINGPARAMTR);
  EXPECT_EQ(layer->type, static_cast<uint32_t>(LAYER_BOX));
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"type", LAYER_TEXTOUT}, {"text", "Hi"}}).code, 0);
  EXPECT_EQ(layer->type, static_cast<uint32_t>(LAYER_TEXTOUT));
  EXPECT_EQ(layer->base->width, 16);
  EXPECT_EQ(layer->base->x, 20);
  EXPECT_EQ(layer->base->y, 30);
  ASSERT_EQ(cc.call("SetLayerStyle", 1, qvCallTable{{"type", LAYER_PRINT}}).code, 0);
  EXPECT_EQ(layer->type, static_cast<uint32_t>(LAYER_PRINT));
  ASSERT_NE(text_layer_content(layer->base), nullptr);
  EXPECT_STREQ(text_layer_content(layer->base)->options.text, "Hi");
}

}  // namespace
