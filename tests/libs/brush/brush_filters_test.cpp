// Layer filters on brushes shown as layers: the "filters" tag of
// DisplayBrush (names, arguments, disabling, errors), the filtered copy the
// compositor draws (priorities, palette content) and that copy outliving a
// move of the layer.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brush_layers_fixture.h"
#include "display/display_services.h"
#include "display/layers/layer_compose.h"
#include "display/layers/layer_filters.h"
#include "gfx/filters/colour_filters.h"
#include "libs/layers/layer_effects.h"
#include "runtime/errors/error_messages.h"

namespace {

// Counts the filtered copies the compositor asks for.
int prepared = 0;
// Passes true for the last argument and returns the real function's result, so drawing goes on as
// usual while it is installed. The counter is shared by the whole file, so a test sets it to zero
// before showing anything.
int32_t counting_prepare(qvVmState *L, qvLayer *layer, qvLayerExtra *p) {
  ++prepared;
  return layer_prepare_filtered(L, layer, p, true);
}

class BrushFilters : public BrushLayerWindow {
 protected:
  // Shows brush 1, a solid w x h brush of the colour, at (x, y) with the
  // "filters" list; the DisplayBrush result.
  qvCallResult show(const qvCallTable &filters, uint32_t colour = 0x0000FF, int x = 10, int y = 10, int w = 20,
                    int h = 20) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns a result.
    EXPECT_EQ(cc.call("CreateBrush", 1, w, h, colour).code, 0);
    return cc.call("DisplayBrush", 1, x, y, qvCallTable{{"filters", filters}});
  }
  // Uses the layer count as the position: with one layer shown it asks for layer 1.
  static qvLayer *top() { return layer_get_nth(output(), layer_count(output())); }
  static qvCallTable named(const char *name) { return qvCallTable{{"name", name}}; }
};

TEST_F(BrushFilters, DisplayBrushReadsTheFilterListIntoTheNewLayer) {
  open_black("qv-filters-tags");
  // Entry 2 names the same filter as entry 1, so both write to one slot: the disable switches it
  // off, while the argument 3 from entry 1 stays in place. The upper-case name checks that case is
  // ignored.
  ASSERT_EQ(show(qvCallTable{{0, named("BLUR")},
                             {1, qvCallTable{{"name", "oilpaint"}, {"args", qvCallTable{{0, 3}}}}},
                             {2, qvCallTable{{"name", "oilpaint"}, {"disable", 1}}}})
                .code,
            0);
  const qvLayer *layer = top();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->filters[LAYER_FILTER_BLUR].enabled, 1);
  EXPECT_EQ(layer->filters[LAYER_FILTER_BLUR].priority, 0);
  // No arguments were given for this filter, so 5.0 is its default.
  EXPECT_EQ(layer->filters[LAYER_FILTER_BLUR].fargs[0], 5.0);
  EXPECT_EQ(layer->filters[LAYER_FILTER_OILPAINT].enabled, 0);
  EXPECT_EQ(layer->filters[LAYER_FILTER_OILPAINT].fargs[0], 3.0);
  // Blur alone is still enabled here, and it counts as a colour filter, not a geometry filter.
  EXPECT_EQ(layer->color_filter, 1);
  EXPECT_EQ(layer->geometry_filter, 0);
}

TEST_F(BrushFilters, BadElementsFailTheCommandNamingTheIndexOrTheName) {
  open_black("qv-filters-errors");
  // The first entry is valid, so the failure comes from key 1, and that key is the number the
  // message shows.
  qvCallResult r = show(qvCallTable{{0, named("blur")}, {1, qvCallTable{{"priority", 2}}}});
  EXPECT_EQ(r.code, ERR_NOFILTERNAME);
  char text[128];
  // Only the code is passed in, so the index or name in the text comes from what the failed
  // command left behind. Format it before making another call.
  rt_format_error(ERR_NOFILTERNAME, text, sizeof text);
  EXPECT_STREQ(text, "Missing filter name in table field 1!");
  r = show(qvCallTable{{0, named("fuzzy")}});
  EXPECT_EQ(r.code, ERR_UNKNOWNFILTER);
  rt_format_error(ERR_UNKNOWNFILTER, text, sizeof text);
  EXPECT_STREQ(text, "Filter \"fuzzy\" not recognized!");
  // Neither failed command leaves a layer, not even the one whose first entry was good.
  EXPECT_EQ(layer_count(output()), 0);
}

TEST_F(BrushFilters, ATintWithAPercentLevelMixesTheColourIn) {
  open_black("qv-filters-tint");
  ASSERT_EQ(
      show(qvCallTable{{0, qvCallTable{{"name", "tint"}, {"args", qvCallTable{{0, 0xFF0000}, {1, "50%"}}}}}}).code, 0);
  // 50% of 255 is 127.5, which is cut to 127.
  EXPECT_EQ(top()->filters[LAYER_FILTER_TINT].iargs[1], 127);
  // Blue filled with red at 127 of 255.
  qvBitmap *expected = bmp_alloc_rgb(1, 1, 0, nullptr);
  bmp_fill_rect(expected, 0, 0, 1, 1, 0x0000FF);
  gfx_fill_rect(expected, 0, 0, 1, 1, 0xFF0000, 127);
  const uint32_t want = bmp_read_pixel(expected, 0, 0, false) & 0xFFFFFF;
  bmp_free_rgb(expected);
  // Proves that the fill changed the blue, so the next check cannot pass with an untinted brush.
  EXPECT_NE(want, 0x0000FFu);
  EXPECT_EQ(buffer_at(15, 15), want);
}

TEST_F(BrushFilters, TheHigherPriorityRunsFirstOnTheShownPixels) {
  open_black("qv-filters-order");
  ASSERT_EQ(
      show(qvCallTable{{0, named("grayscale")}, {1, qvCallTable{{"name", "invert"}, {"priority", 10}}}}, 0xC02010).code,
      0);
  qvBitmap *expected = bmp_alloc_rgb(1, 1, 0, nullptr);
  bmp_fill_rect(expected, 0, 0, 1, 1, 0xC02010);
  // Same order as the priorities: invert has 10 and runs first although it is listed second.
  // 0xC02010 becomes 0x3FDFEF, and that is then turned to grey.
  gfx_invert_colors(expected, 1, 1, nullptr);
  gfx_to_gray(expected, 1, 1, false, nullptr);
  EXPECT_EQ(buffer_at(15, 15), bmp_read_pixel(expected, 0, 0, false) & 0xFFFFFF);
  bmp_free_rgb(expected);
}

TEST_F(BrushFilters, AFilteredLayerMovedThroughTheCoreReusesItsCopy) {
  const Window window = open_black("qv-filters-move");
  // Held by value, so the last line of the test can put the original services back.
  const qvDisplayServices wired = *disp_services();
  qvDisplayServices counting = wired;
  counting.layers.prepare_filtered = counting_prepare;
  disp_install_services(&counting);
  prepared = 0;
  ASSERT_EQ(show(qvCallTable{{0, named("invert")}, {1, named("xflip")}}, 0x0000FF).code, 0);
  EXPECT_EQ(prepared, 1);
  // Blue 0x0000FF inverts to 0xFFFF00; the flip cannot be seen on a solid colour.
  EXPECT_EQ(buffer_at(15, 15), 0xFFFF00u);
  qvLayer *layer = top();
  const qvBitmap *copy = layer->shown->flt.rgb;
  ASSERT_NE(copy, nullptr);
  layer_place_at(layer, layer->shown, 100, 120);
  ASSERT_EQ(layer_refresh(cc.state(), layer, false), 0);
  // The counter is checked along with the pointer, since a freed and rebuilt copy could land at
  // the same address.
  EXPECT_EQ(prepared, 1);
  EXPECT_EQ(layer->shown->flt.rgb, copy);
  // The 20 x 20 layer now starts at (100, 120), so this point lies inside it.
  EXPECT_EQ(buffer_at(110, 130), 0xFFFF00u);
  EXPECT_TRUE(pump_until([&] { return pixel_at(window, 110, 130) == 0xFFFF00u; }));
  disp_install_services(&wired);
}

TEST_F(BrushFilters, OnPaletteContentGrayscaleChangesThePaletteAndBlurNothing) {
  open_black("qv-filters-palette");
  struct Case {
    int slot;
    bool grey;
  };
  for (const Case &c : {Case{LAYER_FILTER_GRAYSCALE, true}, Case{LAYER_FILTER_BLUR, false}}) {
    qvBitmap *pens = bmp_alloc_palette(4, 1, 1);
    {
      // The inner block closes the plane before the bitmap goes into the layer.
      qvScopedPlane plane(pens, true);
      for (int x = 0; x < 4; ++x) plane.data[x] = static_cast<uint8_t>(x);
    }
    auto *palette = static_cast<uint32_t *>(std::calloc(256, sizeof(uint32_t)));
    // Pen k gets red 0x40 times k, so pen 2 is 0x800000, the colour checked below.
    for (int k = 0; k < 4; ++k) palette[k] = 0x400000u * static_cast<uint32_t>(k);
    qvDisplayStyle style{};
    gfx_default_display_style(&style);
    style.filters.slots[c.slot].enabled = 1;
    // The style is filled in by hand without the filter list, so blur's radius has to be set here.
    style.filters.slots[c.slot].fargs[0] = 5.0;
    auto *p = static_cast<qvLayerExtra *>(std::calloc(1, sizeof(qvLayerExtra)));
    qvImage images = img_of_planes(nullptr, pens, nullptr, nullptr);
    images.palette = palette;
    qvLayer *layer = nullptr;
    ASSERT_EQ(layer_new(cc.state(), LAYER_BRUSH, nullptr, 0, 0, 4, 1, nullptr, &style, images, p, -1, 0, 8, -1, &layer),
              0);
    ASSERT_EQ(layer_prepare_filtered(cc.state(), layer, p, true), 0);
    ASSERT_NE(p->flt.pixels, nullptr);
    ASSERT_NE(p->flt.palette, nullptr);
    {
      qvScopedPlane plane(p->flt.pixels, false);
      // The pen numbers stay the same for both filters; only the palette may differ.
      EXPECT_EQ(std::vector<uint8_t>(plane.data, plane.data + 4), (std::vector<uint8_t>{0, 1, 2, 3}));
    }
    const uint32_t colour = p->flt.palette[2] & 0xFFFFFF;
    if (c.grey) {
      EXPECT_EQ(colour >> 16, colour & 0xFF);
      EXPECT_NE(colour, 0x800000u);
    } else {
      EXPECT_EQ(colour, 0x800000u);
    }
    EXPECT_EQ(palette[2], 0x800000u);  // the content's own palette stays
    // Pixel x holds pen x and the layer sits at (0, 0), so this point shows pen 2.
    EXPECT_EQ(buffer_at(2, 0), colour);
    // Takes the layer away before the next case puts its own in the same place.
    ASSERT_EQ(layer_remove(cc.state(), layer, true, nullptr, nullptr, false), 0);
  }
}

}  // namespace
