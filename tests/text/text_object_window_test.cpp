// A text object shown on an opened display, read back from the test X
// server's window: with layers off and as a layer that outlives the
// script's free.
#include "display/display_window_show.h"

#include "gfx/store/gfx_state.h"
#include "libs/graphics/lib_graphics.h"
#include "libs/layers/lib_layers.h"
#include "libs/string/lib_string.h"
#include "libs/text/lib_text.h"
#include "libs/text/text_object.h"
#include "runtime/registry/registry.h"
#include "runtime/text/charset.h"

namespace {

class TextObjectWindow : public qvDisplayWindowShowTest {
 protected:
  void SetUp() override {
    qvDisplayWindowShowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(libs.add(*cc, {"graphics", "string", "text"}), 0);
    ASSERT_EQ(text_init_font_engine(), 0);
    ASSERT_EQ(libs.add(*cc, {"layers"}), 0);
    libraries = true;
  }
  void TearDown() override {
    if (libraries) {
      libs.free_all();
      rt_reset_registries();
      rt_set_text_encoding(-1);
      rt_set_string_encoding(-1);
      strlib_reset_state();
      gfx_reset_state();
    }
    qvDisplayWindowShowTest::TearDown();
  }
  // The count of white pixels in the window's rectangle.
  static int white_in(const std::vector<uint32_t> &shown, int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h; y++)
      for (int x = x0; x < x0 + w; x++) n += shown[static_cast<size_t>(y) * 640 + x] == 0xFFFFFFu;
    return n;
  }
  bool libraries = false;
};

TEST_F(TextObjectWindow, ShownWithAndWithoutLayers) {
  ASSERT_EQ(cc->call("CreateDisplay", 1, qvCallTable{{"width", 640}, {"height", 480}}).code, 0);
  qvDisplay *d = open_and_show(40, 40);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(cc->call("SelectDisplay", 1).code, 0);
  ASSERT_EQ(cc->call("CreateTextObject", 1, "Hello").code, 0);
  ASSERT_EQ(cc->call("DisplayTextObject", 1, 10, 10).code, 0);
  std::vector<uint32_t> shown = window_pixels(d);
  ASSERT_EQ(shown.size(), 640u * 480u);
  const int lit = white_in(shown, 10, 10, 40, 8);
  EXPECT_GT(lit, 40);
  EXPECT_EQ(white_in(shown, 0, 0, 640, 480), lit);
  // As a layer at (100, 100): freed by the script, still on screen.
  ASSERT_EQ(cc->call("EnableLayers").code, 0);
  ASSERT_EQ(cc->call("DisplayTextObject", 1, 100, 100).code, 0);
  ASSERT_EQ(cc->call("FreeTextObject", 1).code, 0);
  ASSERT_EQ(cc->call("CreateTextObject", 1, "new").code, 0);
  shown = window_pixels(d);
  EXPECT_EQ(white_in(shown, 100, 100, 40, 8), lit);
  ASSERT_EQ(cc->call("RemoveLayer", 1).code, 0);
  shown = window_pixels(d);
  EXPECT_EQ(white_in(shown, 100, 100, 40, 8), 0);
  EXPECT_EQ(text_object_count(), 1);
}

// A text object inserted as a layer, and a TEXTOUT layer recoloured in
// place: what the window shows.
TEST_F(TextObjectWindow, TextLayersInTheWindow) {
  ASSERT_EQ(cc->call("CreateDisplay", 1, qvCallTable{{"width", 640}, {"height", 480}}).code, 0);
  qvDisplay *d = open_and_show(40, 40);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(cc->call("SelectDisplay", 1).code, 0);
  ASSERT_EQ(cc->call("EnableLayers").code, 0);
  ASSERT_EQ(cc->call("CreateTextObject", 1, "Hello").code, 0);
  ASSERT_EQ(cc->call("InsertLayer", 1, 8, 1, 20, 20).code, 0);  // a TEXTOBJECT layer
  std::vector<uint32_t> shown = window_pixels(d);
  ASSERT_EQ(shown.size(), 640u * 480u);
  const int lit = white_in(shown, 20, 20, 40, 8);
  EXPECT_GT(lit, 40);
  EXPECT_EQ(white_in(shown, 0, 0, 640, 480), lit);

  ASSERT_EQ(cc->call("TextOut", 100, 100, "Hello").code, 0);
  shown = window_pixels(d);
  EXPECT_EQ(white_in(shown, 100, 100, 40, 8), lit);
  ASSERT_EQ(cc->call("SetLayerStyle", 2, qvCallTable{{"color", 0xFF0000}}).code, 0);
  shown = window_pixels(d);
  EXPECT_EQ(white_in(shown, 100, 100, 40, 8), 0);
  int red = 0;
  for (int y = 100; y < 108; y++)
    for (int x = 100; x < 140; x++) red += shown[static_cast<size_t>(y) * 640 + x] == 0xFF0000u;
  EXPECT_EQ(red, lit);
  EXPECT_EQ(white_in(shown, 20, 20, 40, 8), lit);
}

}  // namespace
