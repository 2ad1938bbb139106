// The icon image services (scaled images, the application list, image
// lists of icons), GetAttribute of icons and the tray icon through the
// fake display adapter.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "display/window/display_route.h"
#include "gfx/store/adapter_view.h"
#include "icon_fixture.h"
#include "icons/icon_file.h"
#include "quorvanta/error_codes.h"
#include "support/display_satellite.h"

namespace {

// Checks the services that hand out icon images: one scaled image, lists of images, attributes,
// conversion to a brush and the tray icon. Icons from make_icon are filled with a colour equal to
// their size, so one pixel tells which entry a result came from. Images returned by the services
// belong to the caller and go back through icon_free_image or icon_free_images. Tray calls end in
// set_tray, which records them in tray_calls and answers with tray_answer.
class IconServices : public IconTest {
 protected:
  // Icon `id` of brushes of the given sizes (colour by size); the first
  // with the standard flag when asked.
  void make_icon(int32_t id, std::initializer_list<int> sizes, bool first_standard = true) {
    qvCallTable entries;
    int key = 0;
    for (int size : sizes) {
      // Size 16 becomes brush 116 with colour 0x000010, and size 32 becomes brush 132 with colour
      // 0x000020.
      make(100 + size, size, size, static_cast<uint32_t>(size));
      // At most the first entry gets the flag, since CreateIcon refuses a table with two standard
      // entries.
      entries.entries.push_back({key, brush_entry(100 + size, first_standard && key == 0)});
      ++key;
    }
    ASSERT_EQ(cc.call("CreateIcon", id, entries).code, 0);
  }
  static qvIconImage *scaled(int32_t id, double scale, uint32_t flags) {
    return icon_get_scaled_image(id, nullptr, &scale, flags, 0);
  }
};

TEST_F(IconServices, ScaledImageChoosesTheNearestSize) {
  make_icon(1, {16, 32});
  // The standard entry is 16 wide, so scale 2.0 asks for 32. An entry of that size exists and is
  // used as it is, hence the colour 0x20.
  qvIconImage *image = scaled(1, 2.0, 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 32);
  EXPECT_EQ(image->pixels[0], 0xFF000020u);
  EXPECT_EQ(image->flags, 8u | 4u);
  icon_free_image(image);

  make_icon(2, {16, 48});
  // Again 32 is wanted, but 16 and 48 are both 16 away from it. The colour 0x10 shows that the
  // smaller one was taken and enlarged, and flag 1 in the result now marks the scaling.
  image = scaled(2, 2.0, 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 32);
  EXPECT_EQ(image->height, 32);
  EXPECT_EQ(image->pixels[0], 0xFF000010u);
  EXPECT_EQ(image->flags, 8u | 4u | 1u);
  icon_free_image(image);
  // With flag 2 the chosen entry comes back at its own size, 16, instead of being enlarged to 32.
  image = scaled(2, 2.0, 2);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 16);
  icon_free_image(image);
  EXPECT_EQ(scaled(2, 2.0, 4), nullptr);
  EXPECT_EQ(scaled(2, 2.0, 1), nullptr);  // no selected image
  // Each of these has to be refused before it becomes a size: NaN compares false with everything,
  // 1e300 times 16 does not fit an int32_t, and 0.01 times 16 is less than one pixel.
  for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e300, 0.01})
    EXPECT_EQ(scaled(2, bad, 0), nullptr) << bad;
  EXPECT_EQ(scaled(9, 1.0, 0), nullptr);
}

TEST_F(IconServices, ImageListsOfIconsAndTheApplication) {
  make_icon(1, {16, 32});
  make_palette(5, 8, 8, 3);
  ASSERT_EQ(cc.call("AddIconImage", 1, brush_entry(5)).code, 0);
  // Without tags the 8 x 8 palette entry is left out, so only 16 and 32 are listed.
  qvIconImage *images = icon_get_images(1, nullptr, nullptr);
  std::vector<int> widths;
  for (const qvIconImage *i = images; i != nullptr; i = i->next) widths.push_back(i->width);
  EXPECT_EQ(widths, (std::vector<int>{16, 32}));
  icon_free_images(images);
  // Tag 1 lets the palette entry through, and as the smallest it comes first. The pair of zeros
  // ends the tag list.
  const qvTagItem with_palette[] = {{1, 1}, {0, 0}};
  images = icon_get_images(1, nullptr, with_palette);
  ASSERT_NE(images, nullptr);
  EXPECT_EQ(images->width, 8);
  EXPECT_EQ(images->depth, 8);
  EXPECT_EQ(images->flags, 8u | 4u);
  // A palette image holds one byte per pixel behind the 32-bit pointer, so it has to be read
  // through a cast.
  EXPECT_EQ(reinterpret_cast<uint8_t *>(images->pixels)[0], 3);
  EXPECT_EQ(images->palette[3], 3u);
  icon_free_images(images);
  EXPECT_EQ(icon_get_images(9, nullptr, nullptr), nullptr);

  images = icon_copy_app_images();
  widths.clear();
  for (const qvIconImage *i = images; i != nullptr; i = i->next) widths.push_back(i->width);
  EXPECT_EQ(widths, (std::vector<int>{16, 24, 32, 48, 256}));
  icon_free_images(images);
}

TEST_F(IconServices, AttributesOfIconsAndEntries) {
  make_icon(1, {16, 32}, false);
  make_palette(5, 8, 8, 3);
  ASSERT_EQ(cc.call("AddIconImage", 1, brush_entry(5)).code, 0);
  // Entries are kept sorted by size, so the numbers are 1 for 8, 2 for 16 and 3 for 32, whatever
  // the order of adding. This marks the 16 x 16 entry.
  ASSERT_EQ(cc.call("SetStandardIconImage", 1, 2).code, 0);
  // Attribute 98 gives the number of entries, and 99 below gives the number of the standard one.
  EXPECT_EQ(cc.call("GetAttribute", 59, 1, 98).num(0), 3);
  EXPECT_EQ(cc.call("GetAttribute", 59, 1, 99).num(0), 2);
  EXPECT_EQ(cc.call("GetAttribute", 59, 1, 91).str(0), "inbuilt");
  EXPECT_EQ(cc.call("GetAttribute", 59, 1, 0, 3).num(0), 32);
  EXPECT_EQ(cc.call("GetAttribute", 59, 1, 11, 3).num(0), 1);
  EXPECT_EQ(cc.call("GetAttribute", 59, 1, 103, 1).num(0), 8);
  EXPECT_EQ(cc.call("GetAttribute", 59, 1, 104, 1)[0].tab()[3].num(), 3);
  EXPECT_EQ(cc.call("GetAttribute", 59, 1, 105, 1).num(0), -1);
  EXPECT_EQ(cc.call("GetAttribute", 59, 1, 0, 4).code, ERR_ICONENTRY);
  EXPECT_EQ(cc.call("GetAttribute", 59, 1, 0, 1, true).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("GetAttribute", 59, 7, 98).code, ERR_FINDICON);
}

struct TrayCall {
  void *window;
  std::vector<uint32_t> pixels;
  int32_t width, height;
  std::string tooltip;
};
// Globals, because the adapter record holds a plain function that cannot reach the fixture.
std::vector<TrayCall> tray_calls;
int32_t tray_answer = 1;

int32_t set_tray(void *window, const uint32_t *pixels, int32_t width, int32_t height, const qvTagItem *tags) {
  TrayCall c{window, {}, width, height, {}};
  // The pixels are copied because the test looks at them after the call has returned. A null
  // pointer leaves the vector empty, which is how removing the icon shows up.
  if (pixels != nullptr) c.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
  if (tags != nullptr && tags[0].tag == 1) c.tooltip = reinterpret_cast<const char *>(tags[0].value);
  tray_calls.push_back(c);
  return tray_answer;
}

TEST_F(IconServices, TrayIconChecksAndTheAdapter) {
  make(1, 8, 8, 0x123456);
  // Nothing has been set yet, so there is no tray icon to remove.
  EXPECT_EQ(cc.call("SetTrayIcon", -1).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SetTrayIcon", 1).code, ERR_UNSUPPORTEDFEAT);
  // The long tooltip gives ERR_WRONGUSAGE although no adapter is present, so the arguments are
  // checked before the adapter is.
  EXPECT_EQ(cc.call("SetTrayIcon", 1, std::string(200, 't')).code, ERR_WRONGUSAGE);
  EXPECT_EQ(cc.call("SetTrayIcon", 9).code, ERR_FINDBRUSH);
  EXPECT_EQ(cc.call("SetTrayIcon", 1, nil, 5).code, ERR_WRONGUSAGE);

  // The function is entered in the record in both rounds and only the feature word differs, so the
  // error in the first round comes from the missing feature.
  for (uint32_t features : {0u, 0x40000u}) {
    qvFakeDisplayAdapter adapter(features);
    adapter.record.w[QVPW_SetTrayIcon] = reinterpret_cast<uintptr_t>(&set_tray);
    ASSERT_EQ(adapter.register_with(features), 0);
    tray_calls.clear();
    tray_answer = 1;
    if (features == 0) {
      EXPECT_EQ(cc.call("SetTrayIcon", 1).code, ERR_DISPLAYADAPTERSUPPORT);
    } else {
      // Id -2 is the value of DEFAULTICON and needs no icon made by the test. Its 16 x 16 image
      // gives 256 pixels.
      ASSERT_EQ(cc.call("SetTrayIcon", -2, "tip").code, 0);
      ASSERT_EQ(tray_calls.size(), 1u);
      EXPECT_EQ(tray_calls[0].width, 16);
      EXPECT_EQ(tray_calls[0].pixels.size(), 256u);
      EXPECT_EQ(tray_calls[0].tooltip, "tip");
      make_icon(3, {16, 32});
      // Type 59 makes the id name an icon; without it, as in the next call, the id names a brush.
      ASSERT_EQ(cc.call("SetTrayIcon", 3, nil, 59).code, 0);
      EXPECT_EQ(tray_calls.back().width, 16);
      EXPECT_EQ(tray_calls.back().pixels[0], 0xFF000010u);
      ASSERT_EQ(cc.call("SetTrayIcon", 1).code, 0);
      EXPECT_EQ(tray_calls.back().pixels[0], 0xFF123456u);
      ASSERT_EQ(cc.call("SetTrayIcon", -1).code, 0);
      EXPECT_TRUE(tray_calls.back().pixels.empty());
      // The first removal cleared the state, so a second one is refused as at the start.
      EXPECT_EQ(cc.call("SetTrayIcon", -1).code, ERR_WRONGUSAGE);
      // An adapter that answers 0 has failed, and the command turns that into ERR_TRAYICON.
      tray_answer = 0;
      EXPECT_EQ(cc.call("SetTrayIcon", 1).code, ERR_TRAYICON);
    }
    // The adapter is local to this round, so the display has to let go of it before it is
    // destroyed.
    disp_set_adapter(static_cast<qvPluginBase *>(nullptr));
  }
}

}  // namespace

namespace {

TEST_F(IconServices, ConvertToBrushTakesAnEntry) {
  make_icon(1, {16, 32});
  make_palette(5, 8, 8, 3);
  ASSERT_EQ(cc.call("AddIconImage", 1, brush_entry(5)).code, 0);
  EXPECT_EQ(cc.call("ConvertToBrush", 59, 1, 7, 4).code, ERR_ICONENTRY);
  EXPECT_EQ(cc.call("ConvertToBrush", 59, 1, 7, 1, 1).code, ERR_WRONGUSAGE);
  ASSERT_EQ(cc.call("ConvertToBrush", 59, 1, 7, 1).code, 0);
  ASSERT_NE(brush(7), nullptr);
  EXPECT_EQ(brush(7)->image.depth, 8);
  ASSERT_NE(brush(7)->image.palette, nullptr);
  EXPECT_EQ(brush(7)->image.palette[3], 3u);
  {
    qvScopedPlane pens(brush(7)->image.pixels, false);
    ASSERT_TRUE(pens);
    // Row 2, column 2: rows are row_bytes apart, which need not equal the width of 8.
    EXPECT_EQ(pens.data[2 * pens.row_bytes + 2], 3);
  }
  ASSERT_EQ(cc.call("ConvertToBrush", 59, 1, 8, 3).code, 0);
  EXPECT_EQ(brush(8)->image.width, 32);
  // Entry 3 is the 32 x 32 one, whose colour is 32, or 0x20.
  EXPECT_EQ(pixel(8, 4, 4), 0x20u);
}

}  // namespace
