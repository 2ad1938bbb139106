// Text items of paths drawn through the text library's font seam: a fake
// font list with one DejaVu font. A text item is re-bound at every drawing
// to the handle of the drawing engine of the font that owns its key; a key
// no loaded font owns gives ERR_VFONT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "path_draw_fixture.h"
#include "quorvanta/error_codes.h"
#include "support/draw_style_values.h"
#include "text/fonts/font_tt.h"
#include "text/fonts/text_fonts.h"
#include "text/text_services.h"
#include "vector/vector_draw.h"
#include "vector/vector_engine.h"
#include "vector/vector_path.h"

namespace {

// The one loaded font; `open` false: it was closed.
struct FakeFont {
  FT_Face face = nullptr;
  qvVectorFontNode *nodes = nullptr;
  bool open = true;
};
FakeFont font;

bool owns(uint32_t key) {
  for (qvVectorFontNode *n = font.nodes; n != nullptr; n = n->next)
    if (n->key == key && key != 0) return true;
  return false;
}

void describe(qvVectorFontSource *out) { *out = {4, font.face, 20, &font.nodes}; }

const qvTextFontList kFonts = {
    [](qvVectorFontSource *out) {
      describe(out);
      return 0;
    },
    [](uint32_t key) { return font.open && owns(key) ? &font.nodes : nullptr; },
    [](void (*free_handle)(qvVectorFontNode *node)) {
      while (font.nodes != nullptr) {
        qvVectorFontNode *n = font.nodes;
        font.nodes = n->next;
        // Handles of the test's own engine record are plain values.
        if (vec_is_builtin_engine(static_cast<const qvPluginBase *>(n->engine))) {
          free_handle(n);
        } else {
          vec_font_key_remove(n->key);
        }
        std::free(n);
      }
    },
    [](uint32_t key, qvVectorFontSource *out) {
      *out = {};
      if (!font.open || !owns(key)) return ERR_VFONT;
      describe(out);
      return 0;
    },
};

class PathText : public qvPathDrawTest {
 protected:
  void SetUp() override {
    qvPathDrawTest::SetUp();
    font = FakeFont{};
    ASSERT_EQ(dynlib_freetype.FT_New_Face(font_tt_library(), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0,
                                          &font.face),
              0);
    qvTextServices services = *text_services();
    services.font_list = kFonts;
    text_install_services(&services);
  }
  void TearDown() override {
    libs.free_all();  // the vector library frees its handles through the list
    text_services_reset();
    dynlib_freetype.FT_Done_Face(font.face);
    qvPathDrawTest::TearDown();
  }
  static uint32_t item_key(int32_t id) {
    qvPath *p = nullptr;
    EXPECT_EQ(vec_get_path(qvObjectRef{id, nullptr}, &p), 0);
    return p != nullptr ? static_cast<uint32_t>(vec_read_int(p->stream + 4)) : 0;
  }
  // A handle of another engine, made by hand: that engine is never called.
  uint32_t foreign_key() {
    auto *node = static_cast<qvVectorFontNode *>(std::calloc(1, sizeof(qvVectorFontNode)));
    node->engine = &other_;
    node->handle = &other_;
    node->key = vec_font_key_add(&other_, node->handle);
    node->next = font.nodes;
    font.nodes = node;
    return node->key;
  }
  qvPluginBase other_{};
};

TEST_F(PathText, TextOfAnotherEngineIsReboundToTheDrawingEngine) {
  ASSERT_EQ(cc.call("AddTextToPath", 1, "Hg").code, 0);
  const uint32_t own = item_key(1);
  ASSERT_EQ(cc.call("DrawPath", 1, 50, 50, RED).code, 0);
  const std::vector<uint32_t> drawn_own = take(d);
  EXPECT_GT(std::count(drawn_own.begin(), drawn_own.end(), RED), 50);
  EXPECT_EQ(item_key(1), own);

  // The same text keyed by another engine's handle of the font.
  ASSERT_EQ(cc.call("StartPath", 2).code, 0);
  const uint32_t foreign = foreign_key();
  ASSERT_EQ(vec_add_item(qvObjectRef{2, nullptr}, VEC_ITEM_TEXT,
                         {qvPathField::of_int(static_cast<int32_t>(foreign)), qvPathField::of_int(20),
                          qvPathField::of_text("Hg", 2)}),
            0);
  ASSERT_EQ(cc.call("DrawPath", 2, 50, 50, RED).code, 0);
  EXPECT_EQ(take(d), drawn_own);
  EXPECT_EQ(item_key(2), own);
}

TEST_F(PathText, TextOfAClosedFontIsRefused) {
  ASSERT_EQ(cc.call("AddTextToPath", 1, "Hg").code, 0);
  font.open = false;
  EXPECT_EQ(cc.call("DrawPath", 1, 50, 50, RED).code, ERR_VFONT);
  EXPECT_EQ(drawn(), 0);
  // A key no font ever owned.
  font.open = true;
  ASSERT_EQ(cc.call("StartPath", 2).code, 0);
  ASSERT_EQ(vec_add_item(qvObjectRef{2, nullptr}, VEC_ITEM_TEXT,
                         {qvPathField::of_int(987654), qvPathField::of_int(20), qvPathField::of_text("Hg", 2)}),
            0);
  EXPECT_EQ(cc.call("DrawPath", 2, 50, 50, RED).code, ERR_VFONT);
}

}  // namespace
